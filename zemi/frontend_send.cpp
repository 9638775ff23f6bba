/*
 * Turns a file server response into calls on a ResponseWriter. Header fields and status go first,
 * then the body's segments in order, texts whole and file ranges through writeFileRange. A refused
 * write ends the sending quietly, while a failed or short read throws.
 */
#include "zemi/frontend_send.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <variant>

namespace zemi {
namespace {

namespace http = base::httpserver;

bool carriesBody(int status) { return status >= 200 && status != 204 && status != 304; }

// False when the writer refused more bytes.
bool writeFileRange(const http::Body::FileRange& range, ResponseWriter& w, std::string& chunk) {
  int64_t offset = range.offset;
  const int64_t end = range.offset + range.length;
  while (offset < end) {
    // A range of 600 KiB goes out as 256, 256 and 88 KiB.
    const size_t want = static_cast<size_t>(std::min<int64_t>(end - offset, kFrontendChunk));
    chunk.resize(want);
    size_t got = 0;
    // A read may return less than asked, so the chunk is filled before it is written.
    while (got < want) {
      base::Result<size_t> n =
          range.file->ReadAt(chunk.data() + got, want - got, offset + static_cast<int64_t>(got));
      if (!n.ok())
        throw std::runtime_error(fmt::format("reading {}: {}", range.file->Path(), n.error().Text()));
      // Without this check, a read of zero bytes would repeat forever.
      if (*n == 0)
        throw std::runtime_error(fmt::format("reading {}: the file ended early", range.file->Path()));
      got += *n;
    }
    if (!w.Write(chunk).Err.ok()) return false;
    offset += static_cast<int64_t>(want);
  }
  return true;
}

}  // namespace

void writeResponse(const http::Response& response, ResponseWriter& w, bool headOnly) {
  // Add instead of Set keeps a field that occurs more than once.
  for (const auto& [name, value] : response.headers.All()) w.Header().Add(name, value);
  w.WriteHeader(response.status);
  if (headOnly || !carriesBody(response.status)) return;
  std::string chunk;
  for (const http::Body::Segment& segment : response.body.Segments()) {
    if (const auto* text = std::get_if<std::string>(&segment)) {
      if (!w.Write(*text).Err.ok()) return;
    } else if (!writeFileRange(std::get<http::Body::FileRange>(segment), w, chunk)) {
      return;
    }
  }
}

}  // namespace zemi
