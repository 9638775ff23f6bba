/*
 * Packs a page's address and its web view state into one blob, reads such a blob back, and picks
 * how a page first loads. The encoder and decoder must agree byte for byte, so a layout change
 * needs a new version byte. loadPageFrom decodes first, then tries the restore step, and calls the
 * load step at most once, last.
 */
#include "zemi/sessionstate.h"

#include <string_view>

namespace zemi {
namespace {

constexpr std::string_view kMagic = "zemi-session";
constexpr char kVersion = 1;
constexpr std::string_view kPlatform = "windows";

}  // namespace

platform::Bytes encodeSessionState(const std::string& address, const platform::Bytes& native) {
  platform::Bytes blob;
  blob.reserve(kMagic.size() + 1 + kPlatform.size() + 1 + address.size() + 1 + native.size());
  blob += kMagic;
  blob += kVersion;
  blob += kPlatform;
  blob += '\0';
  blob += address;
  blob += '\0';
  // Goes last without a terminator: it may hold 0 bytes, so the decoder takes everything that
  // remains.
  blob += native;
  return blob;
}

std::optional<sessionState> decodeSessionState(const platform::Bytes& blob) {
  std::string_view rest(blob);
  // The size test comes first because it guards the index of the version byte: 12 bytes of mark
  // plus 1.
  if (rest.size() < kMagic.size() + 1 || !rest.starts_with(kMagic) || rest[kMagic.size()] != kVersion) {
    return std::nullopt;
  }
  rest.remove_prefix(kMagic.size() + 1);
  const size_t platformEnd = rest.find('\0');
  if (platformEnd == std::string_view::npos) return std::nullopt;
  sessionState state;
  state.platform = std::string(rest.substr(0, platformEnd));
  rest.remove_prefix(platformEnd + 1);
  const size_t addressEnd = rest.find('\0');
  if (addressEnd == std::string_view::npos) return std::nullopt;
  state.address = std::string(rest.substr(0, addressEnd));
  state.native = platform::Bytes(rest.substr(addressEnd + 1));
  return state;
}

base::Status loadPageFrom(const platform::Bytes& blob, const std::string& address,
                          const std::function<bool(const platform::Bytes& native)>& restore,
                          const std::function<base::Status(const std::string& address)>& loadURL) {
  std::string target = address;
  if (!blob.empty()) {
    if (std::optional<sessionState> state = decodeSessionState(blob)) {
      if (state->platform == kPlatform && !state->native.empty() && restore(state->native)) return base::Ok();
      // Also reached when restore refused; an empty address keeps the caller's.
      if (!state->address.empty()) target = state->address;
    }
  }
  if (target.empty()) return base::Ok();
  return loadURL(target);
}

}  // namespace zemi
