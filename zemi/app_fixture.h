#pragma once
// Tests of the framework core run on the fake backend in a fresh process
// holder: the test's thread is the UI thread, the at-load steps have run,
// the forced stop is off and ending the process is caught.

#include "base/osinfo/osinfo.h"
#include "testing/fakebackend/fixture.h"
#include "zemi/process.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zemi {

class AppFixture : public ::testing::fakebackend::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    p = replaceProcess([b = backend] { return b; }, settings());
    p->forceStopDelay = std::chrono::nanoseconds::zero();
    p->exitProcess = [this](int code) { exits.push_back(code); };
    App();
  }
  void TearDown() override {
    Fixture::TearDown();
    p.reset();
  }
  virtual buildSettings settings() { return {}; }

  // Runs the application; `ready` runs once it is ready. The test quits it.
  base::Status run(std::function<void()> ready = {}) {
    if (ready) App().WhenReady(std::move(ready));
    return App().Run();
  }

  std::shared_ptr<process> p;
  std::vector<int> exits;
};

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value)
      : name_(std::move(name)), old_(base::osinfo::Getenv(name_)) {
    apply(value);
  }
  ~ScopedEnv() { apply(old_); }

 private:
  void apply(const std::optional<std::string>& value) {
    if (value) {
      base::osinfo::Setenv(name_, *value);
    } else {
      base::osinfo::Unsetenv(name_);
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace zemi
