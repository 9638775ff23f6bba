// Response bodies read as the runtime reads them: not at put_Response, but
// later, when a test asks, in reads of the size it sets, on the thread
// that asks or on a worker of the stand-in's own.
#pragma once

#include <objidl.h>
#include <windows.h>

#include <cstddef>
#include <string>

namespace standin {

// Keeps the content of the response put on event `record` for later
// reads; takes a reference of its own to the stream.
void keepBody(int record, IStream* content);
// Starts or goes on reading; E_INVALIDARG when no body is kept for the
// event or a worker still reads it.
HRESULT readBody(int record, const std::string& how);
// The reading's state, as StandinBodyState gives it.
std::string bodyState(int record);
// Lets go of every kept body (the reset): a worker still reading is
// waited for.
void resetBodies();

// A request's content of `size` bytes: byte i is 'a' + i % 23, or the
// text given; reads journaled and checked to come on the creating thread.
IStream* newContentStream(std::string bytes);

}  // namespace standin
