#include "desktop/tunnel/stream_range.h"

namespace desktop::tunnel {

base::Result<ByteRange> StreamRange(int64_t range_start, int64_t range_end, int64_t size) {
  const int64_t end = (range_end > 0 && range_end < size) ? range_end : size - 1;
  // The length is end - start + 1; a start near the lowest number would
  // take it past the highest.
  int64_t length = 0;
  if (__builtin_sub_overflow(end, range_start, &length) || __builtin_add_overflow(length, 1, &length)) {
    return base::Error("range out of bounds", base::ErrorKind::Invalid);
  }
  ByteRange range;
  range.offset = range_start > 0 ? range_start : 0;
  range.length = length > 0 ? length : 0;
  return range;
}

}  // namespace desktop::tunnel
