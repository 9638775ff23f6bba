#pragma once
// The bytes of a shared file that a phone's stream request asks for.

#include "base/result.h"

#include <cstdint>

namespace desktop::tunnel {

struct ByteRange {
  int64_t offset = 0;  // where reading starts
  int64_t length = 0;  // how many bytes at most; 0 sends none
};

// `range_end` is inclusive and counts when it is above 0 and below `size`;
// otherwise the range runs to the file's last byte. A `range_start` above 0
// is where reading starts; one of 0 or less reads from the beginning, and
// the length is still the end less the start, plus one. A range whose length
// does not fit in 64 bits is refused.
base::Result<ByteRange> StreamRange(int64_t range_start, int64_t range_end, int64_t size);

}  // namespace desktop::tunnel
