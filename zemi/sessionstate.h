#pragma once
// The page session blob: what SessionState of a page exports and a new
// window restores from. "zemi-session", version 1, the platform's name and
// the address, each ended by a 0 byte, then the web view's own state
// (opaque, possibly empty, possibly holding 0 bytes).
//
// Thread rule: pure functions, any thread; loadPageFrom runs where its two
// steps may run (the UI thread for a window).

#include "base/result.h"
#include "zemi/internal/platform/records.h"

#include <functional>
#include <optional>
#include <string>

namespace zemi {

struct sessionState {
  std::string platform, address;
  platform::Bytes native;
};

// The blob of this platform ("windows") for the address and native state.
platform::Bytes encodeSessionState(const std::string& address, const platform::Bytes& native);
// None when the blob does not decode.
std::optional<sessionState> decodeSessionState(const platform::Bytes& blob);

// A page's first load: restore a blob of this platform with native state
// when the web view takes it; otherwise load the blob's address, or the
// given one when the blob has none (or does not decode). An empty blob is
// no blob. Answers the load's error; none when nothing is loaded.
base::Status loadPageFrom(const platform::Bytes& blob, const std::string& address,
                          const std::function<bool(const platform::Bytes& native)>& restore,
                          const std::function<base::Status(const std::string& address)>& loadURL);

}  // namespace zemi
