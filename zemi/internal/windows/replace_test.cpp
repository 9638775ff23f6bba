// Replacing files on the real system, with the system's replace counted so
// a test can let go of the target at a chosen attempt.
#include "zemi/internal/windows/watch.h"

#include "base/fs/fs.h"
#include "testing/support/temp_dir.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"

#include <gmock/gmock.h>

namespace zemi::windows {
namespace {

// Opens the file the way another program might: reading, without delete
// sharing, so it cannot be replaced while open.
HANDLE hold(const std::string& path) {
  return CreateFileW(u16(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

int attemptsMade = 0;
int releaseAfter = 0;  // attempts after which the holder lets go; 0: never
HANDLE held = INVALID_HANDLE_VALUE;
DWORD forcedError = 0;  // answered instead of the system's replace, once

BOOL WINAPI countingReplace(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID excl,
                            LPVOID reserved) {
  EXPECT_EQ(backup, nullptr);
  EXPECT_EQ(flags, static_cast<DWORD>(REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS));
  ++attemptsMade;
  if (forcedError) {
    SetLastError(std::exchange(forcedError, 0));
    return FALSE;
  }
  const BOOL done = ::ReplaceFileW(replaced, replacement, backup, flags, excl, reserved);
  const DWORD err = GetLastError();
  if (attemptsMade == releaseAfter && held != INVALID_HANDLE_VALUE) {
    CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
  }
  SetLastError(err);
  return done;
}

class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    attemptsMade = 0;
    releaseAfter = 0;
    forcedError = 0;
  }
  void TearDown() override {
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
  }
  std::string read(const std::string& path) { return base::fs::ReadFile(path).value_or("(missing)"); }
  sysHook<decltype(sys::ReplaceFileW)> hook{sys::ReplaceFileW, &countingReplace};
  testing_support::TempDir dir;
};

TEST_F(ReplaceFile, PutsTheReplacementInPlace) {
  const std::string target = dir.Join("state.json");
  const std::string first = dir.WriteFile("first.tmp", "one");
  ASSERT_TRUE(replaceFile(target, first).ok());  // no target yet: a rename
  EXPECT_EQ(attemptsMade, 0);
  EXPECT_EQ(read(target), "one");
  EXPECT_FALSE(base::fs::Exists(first));

  const std::string second = dir.WriteFile("second.tmp", "two");
  ASSERT_TRUE(replaceFile(target, second).ok());
  EXPECT_EQ(attemptsMade, 1);
  EXPECT_EQ(read(target), "two");
  EXPECT_FALSE(base::fs::Exists(second));

  // The system replaced the target but could not move the replacement:
  // it is renamed into place.
  const std::string third = dir.WriteFile("third.tmp", "three");
  forcedError = ERROR_UNABLE_TO_MOVE_REPLACEMENT;
  ASSERT_TRUE(replaceFile(target, third).ok());
  EXPECT_EQ(read(target), "three");

  base::Status nul = replaceFile(target, std::string("x\0y", 3));
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error().Code(), ERROR_INVALID_PARAMETER);
}

TEST_F(ReplaceFile, WaitsForAHolderToLetGo) {
  const std::string target = dir.WriteFile("state.json", "old");
  const std::string next = dir.WriteFile("next.tmp", "new");
  held = hold(target);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  releaseAfter = 3;
  ASSERT_TRUE(replaceFile(target, next).ok());
  EXPECT_EQ(attemptsMade, 4);
  EXPECT_EQ(read(target), "new");
}

TEST_F(ReplaceFile, GivesUpAfterTenAttemptsOnAHeldTarget) {
  const std::string target = dir.WriteFile("state.json", "old");
  const std::string next = dir.WriteFile("next.tmp", "new");
  held = hold(target);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  base::Status got = replaceFile(target, next);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(attemptsMade, 10);
  EXPECT_EQ(got.error().Code(), ERROR_SHARING_VIOLATION);  // as Wine answers; Windows the same
  EXPECT_THAT(got.error().Text(), ::testing::StartsWith("replace " + next + " " + target + ": "));
  EXPECT_EQ(read(target), "old");
  EXPECT_EQ(read(next), "new");

  // An error that waiting cannot cure is not retried.
  attemptsMade = 0;
  forcedError = ERROR_FILE_CORRUPT;
  got = replaceFile(target, next);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(attemptsMade, 1);
  EXPECT_EQ(got.error().Code(), ERROR_FILE_CORRUPT);
}

}  // namespace
}  // namespace zemi::windows
