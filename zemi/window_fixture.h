#pragma once
// Window tests run the application on the fake backend: `inApp` runs the
// body once the application is ready, then quits, which closes every
// window still open.

#include "testing/fakebackend/fakebackend.h"
#include "zemi/app_fixture.h"
#include "zemi/window.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zemi {

namespace fake = ::testing::fakebackend;

class WindowFixture : public AppFixture {
 protected:
  void inApp(const std::function<void()>& body) {
    ASSERT_TRUE(run([&] {
                  body();
                  App().Quit();
                }).ok());
  }
  // The fake's window behind the framework's.
  fake::FakeWindow& fakeOf(const std::shared_ptr<Window>& w) {
    return *std::dynamic_pointer_cast<fake::FakeWindow>(w->native());
  }
  // The fake's last window's contract options.
  const platform::WindowOptions& madeWith() { return *backend->LastWindow()->options; }
};

}  // namespace zemi
