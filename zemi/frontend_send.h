#pragma once
// Sends a response made by the file server (status, header fields, a body
// of texts and file ranges) through a scheme handler's response writer.
// File ranges are read in chunks of at most 256 KiB, so a file of any size
// streams with one chunk in memory.
//
// Thread rule: runs on the handler's task, with that request's writer.

#include "base/httpserver/httpserver.h"
#include "zemi/schemes.h"

#include <cstddef>

namespace zemi {

inline constexpr size_t kFrontendChunk = 256 * 1024;

// Copies the header fields, sets the status and writes the body, which a
// HEAD request and the answers that carry none (1xx, 204, 304) leave out.
// Stops at the first write error, which the writer keeps. A file that
// cannot be read to the length the header announced throws: the answer has
// been promised and may not end as a success.
void writeResponse(const base::httpserver::Response& response, ResponseWriter& w, bool headOnly);

}  // namespace zemi
