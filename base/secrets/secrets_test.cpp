/*
 * Runs one set of behaviour tests against both the memory store and the system's store, then
 * checks what is particular to each. The shared tests reach their store through the parameter's
 * function and take a service name from UniqueService, so they do not meet each other's entries.
 * They delete what they set as their last steps, because the system's store may outlive the
 * process. The Windows-only tests also call the Credential Manager directly, to compare what is
 * really stored with what the Store interface reports.
 */
#include "base/secrets/secrets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "base/secrets/secrets_internal.h"
#include "base/utf/utf.h"

#include <windows.h>

#include <wincred.h>
#endif

namespace base::secrets {
namespace {

// The Credential Manager keeps what a run leaves behind: each run uses
// services of its own.
std::string UniqueService(std::string_view stem) {
  // Made once per process: the same stem gives the same service throughout a run, so each test
  // needs a stem of its own.
  static const std::string run = [] {
    std::random_device rd;
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    return fmt::format("{:x}-{:08x}", now, rd());
  }();
  return fmt::format("tidebox-test-{}-{}", run, stem);
}

// Holds a function rather than a store, so a store is first created when a test asks for it, not
// while the parameters are being registered.
struct StoreCase {
  const char* name;
  Store& (*store)();
};

Store& Memory() {
  // Shared by all the tests of the process; entries left by one test are still there for the next.
  static const std::unique_ptr<Store> store = NewMemoryStore();
  return *store;
}

class StoreTest : public ::testing::TestWithParam<StoreCase> {
 protected:
  Store& store() { return GetParam().store(); }
};

void ExpectNotFound(const Result<std::string>& got) {
  // The message is evaluated only when the assertion fails, that is when there is a value, so
  // value() does not abort here. A failed ASSERT leaves this helper only; the calling test goes
  // on.
  ASSERT_FALSE(got.ok()) << "got " << got.value().size() << " bytes";
  EXPECT_TRUE(got.error().Is(ErrorKind::NotExist));
  EXPECT_EQ(got.error().Text(), "secret not found");
}

TEST_P(StoreTest, SetGetOverwriteDelete) {
  const std::string service = UniqueService("cycle");
  ExpectNotFound(store().Get(service, "alice"));

  ASSERT_TRUE(store().Set(service, "alice", "token-1").ok());
  EXPECT_EQ(store().Get(service, "alice").value(), "token-1");

  // The new value differs in length as well as in content, so a store that kept the old size would
  // be noticed.
  ASSERT_TRUE(store().Set(service, "alice", "token-2 longer than before").ok());
  EXPECT_EQ(store().Get(service, "alice").value(), "token-2 longer than before");

  // Another account of the same service and the same account of another
  // service are other secrets.
  ASSERT_TRUE(store().Set(service, "bob", "bob's").ok());
  ExpectNotFound(store().Get(service + "-other", "alice"));
  EXPECT_EQ(store().Get(service, "alice").value(), "token-2 longer than before");

  ASSERT_TRUE(store().Delete(service, "alice").ok());
  ExpectNotFound(store().Get(service, "alice"));
  EXPECT_EQ(store().Get(service, "bob").value(), "bob's");

  // Deleting what is not there is no error.
  EXPECT_TRUE(store().Delete(service, "alice").ok());
  // This name was never stored, while the call before it repeats a delete that had already
  // succeeded.
  EXPECT_TRUE(store().Delete(service + "-never", "nobody").ok());
  EXPECT_TRUE(store().Delete(service, "bob").ok());
}

TEST_P(StoreTest, EmptySecretIsStoredAndPresent) {
  const std::string service = UniqueService("empty");
  ASSERT_TRUE(store().Set(service, "alice", "").ok());
  // Kept in a variable so that a failure can print its error before the value is read.
  Result<std::string> got = store().Get(service, "alice");
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, "");
  // An empty secret replaces a stored one, and is replaced in turn.
  ASSERT_TRUE(store().Set(service, "alice", "x").ok());
  ASSERT_TRUE(store().Set(service, "alice", "").ok());
  EXPECT_EQ(store().Get(service, "alice").value(), "");
  EXPECT_TRUE(store().Delete(service, "alice").ok());
}

TEST_P(StoreTest, KeepsBinarySecretsAndNonAsciiAccounts) {
  const std::string service = UniqueService("bytes");
  // The explicit length is needed: built from the bare literal, the string would end at its first
  // byte, a NUL. The 7 leaves out the literal's own terminator.
  const std::string secret("\0a\xFF\0\x80z\0", 7);  // not text: NULs and invalid UTF-8
  // UTF-8 sequences of three, two and four bytes; the four-byte one becomes a surrogate pair in
  // UTF-16, so the conversion of names is tested there too.
  const std::string accounts[] = {"\xE5\xBC\xA0\xE4\xB8\x89", "J\xC3\xBCrgen \xF0\x9F\x8E\xB5"};
  for (const std::string& account : accounts) {
    ASSERT_TRUE(store().Set(service, account, secret).ok()) << account;
    EXPECT_EQ(store().Get(service, account).value(), secret) << account;
  }
  // All are deleted before any is looked up, so the second loop sees the final state.
  for (const std::string& account : accounts) EXPECT_TRUE(store().Delete(service, account).ok());
  for (const std::string& account : accounts) ExpectNotFound(store().Get(service, account));
}

TEST_P(StoreTest, ConcurrentUseKeepsEachSecret) {
  const std::string service = UniqueService("threads");
  std::vector<std::thread> threads;
  // One slot per thread: each thread writes only its own, so the counts need no lock, and they are
  // read only after every join.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is copied because the loop changes it while the threads run; the captured references stay
    // valid until the joins below.
    threads.emplace_back([&, t] {
      const std::string account = fmt::format("user{}", t);
      for (int i = 0; i < 25; ++i) {
        // Names both thread and round, as in "2:7", so a value from another thread or from an
        // earlier round shows up as a mismatch.
        const std::string secret = fmt::format("{}:{}", t, i);
        if (!store().Set(service, account, secret).ok()) ++failures[t];
        Result<std::string> got = store().Get(service, account);
        if (!got.ok() || *got != secret) ++failures[t];
      }
      if (!store().Delete(service, account).ok()) ++failures[t];
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// The last argument makes the case's name the test's suffix, as in
// Stores/StoreTest.SetGetOverwriteDelete/Memory; names must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Stores, StoreTest,
                         ::testing::Values(StoreCase{"Memory", Memory}, StoreCase{"System", System}),
                         [](const ::testing::TestParamInfo<StoreCase>& info) { return info.param.name; });

TEST(MemoryStore, StoresAreSeparate) {
  std::unique_ptr<Store> a = NewMemoryStore(), b = NewMemoryStore();
  ASSERT_TRUE(a->Set("svc", "acct", "s").ok());
  ExpectNotFound(b->Get("svc", "acct"));
}

// Other programs and later versions find the token by the credential's name,
// so its layout is part of the format.
TEST(SystemStore, IsAGenericCredentialNamedServiceSlashAccount) {
#ifndef _WIN32
  GTEST_SKIP() << "the system store is the Credential Manager only on Windows";
#else
  const std::string service = UniqueService("layout");
  const std::string account = "\xE5\xBC\xA0\xE4\xB8\x89";
  ASSERT_TRUE(System().Set(service, account, "s3cret").ok());
  PCREDENTIALW cred = nullptr;
  // Reads past the Store interface to see the credential itself. It must be an ASSERT, since cred
  // stays null on failure and is dereferenced next.
  ASSERT_TRUE(CredReadW(utf::Widen(service + "/" + account).c_str(), CRED_TYPE_GENERIC, 0, &cred))
      << GetLastError();
  EXPECT_EQ(utf::Narrow(cred->UserName), account);
  EXPECT_EQ(cred->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
  // The blob is counted, not NUL-terminated, so its size has to be passed.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize),
            "s3cret");
  CredFree(cred);

  // A credential written by another program under that name is read back.
  std::wstring target = utf::Widen(service + "/other"), user = L"other";
  BYTE blob[] = {'o', 'k'};
  CREDENTIALW other{};
  other.Type = CRED_TYPE_GENERIC;
  other.TargetName = target.data();
  other.CredentialBlobSize = sizeof blob;
  other.CredentialBlob = blob;
  // Differs from the persistence Set uses: reading goes by name and type alone.
  other.Persist = CRED_PERSIST_LOCAL_MACHINE;
  other.UserName = user.data();
  ASSERT_TRUE(CredWriteW(&other, 0)) << GetLastError();
  EXPECT_EQ(System().Get(service, "other").value(), "ok");

  EXPECT_TRUE(System().Delete(service, account).ok());
  EXPECT_TRUE(System().Delete(service, "other").ok());
#endif
}

TEST(SystemStore, FailuresNameTheOperation) {
#ifndef _WIN32
  GTEST_SKIP() << "the memory store does not fail";
#else
  // The Credential Manager here cannot be made to fail other than by a
  // missing credential, so the error is built from the codes directly.
  const Error denied = internal::CredError("write", ERROR_ACCESS_DENIED);
  // Stops the test here when there is no cause, because the next checks dereference it.
  ASSERT_NE(denied.Cause(), nullptr);
  EXPECT_FALSE(denied.Cause()->Text().empty());
  EXPECT_EQ(denied.Text(), "credential manager: write: " + denied.Cause()->Text());
  EXPECT_EQ(denied.Code(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(denied.Is(ErrorKind::NotExist));

  // Whatever the operation, a missing credential gives the same text as the memory store, without
  // the operation's name.
  for (const char* op : {"read", "write", "delete"}) {
    const Error missing = internal::CredError(op, ERROR_NOT_FOUND);
    EXPECT_EQ(missing.Text(), "secret not found");
    EXPECT_TRUE(missing.Is(ErrorKind::NotExist));
  }

  // A NUL would end the credential's name early and reach another secret.
  const std::string service = UniqueService("nul");
  ASSERT_TRUE(System().Set(service, "a", "keep").ok());
  // The length 3 keeps the NUL and the "b" in the account; without it the account would be plain
  // "a".
  Status st = System().Set(service, std::string("a\0b", 3), "x");
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().Is(ErrorKind::Invalid)) << st.error().Text();
  // The refused write must have left the neighbouring secret as it was.
  EXPECT_EQ(System().Get(service, "a").value(), "keep");
  EXPECT_TRUE(System().Delete(service, "a").ok());
#endif
}

}  // namespace
}  // namespace base::secrets
