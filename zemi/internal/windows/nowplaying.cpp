/*
 * Passes now-playing information to whatever function is installed in nowPlayingHook. The pointer
 * starts out null, and until it is set, Set drops the information without any effect.
 */
#include "zemi/internal/windows/services.h"

namespace zemi::windows {
namespace {

class nowPlaying : public platform::NowPlaying {
 public:
  explicit nowPlaying(Backend& b) : b_(b) {}
  void Set(std::shared_ptr<platform::NowPlayingInfo> info) override {
    if (nowPlayingHook) nowPlayingHook(b_, std::move(info));
  }

 private:
  Backend& b_;
};

}  // namespace

void (*nowPlayingHook)(Backend&, std::shared_ptr<platform::NowPlayingInfo>) = nullptr;

std::shared_ptr<platform::NowPlaying> newNowPlaying(Backend& b) { return std::make_shared<nowPlaying>(b); }

}  // namespace zemi::windows
