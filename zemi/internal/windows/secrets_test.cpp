#include "zemi/internal/windows/services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace zemi::windows {
namespace {

// The Credential Manager keeps what a run leaves behind: each run uses a
// service of its own.
std::string uniqueService() {
  return "tidebox-backend-test-" +
         std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
}

TEST(RealSecrets, EmptyMissingAndDeletedCredentials) {
  std::shared_ptr<platform::Secrets> secrets = newSecrets();
  const std::string service = uniqueService();

  ASSERT_TRUE(secrets->SetSecret(service, "alice", "").ok());
  base::Result<platform::Bytes> got = secrets->Secret(service, "alice");
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, "");  // stored, and empty
  ASSERT_TRUE(secrets->SetSecret(service, "alice", std::string("t\0k", 3)).ok());
  EXPECT_EQ(secrets->Secret(service, "alice").value(), std::string("t\0k", 3));
  ASSERT_TRUE(secrets->DeleteSecret(service, "alice").ok());

  got = secrets->Secret(service, "alice");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "zemi: secret not found");
  EXPECT_TRUE(platform::IsSecretNotFound(got.error()));
  EXPECT_TRUE(secrets->DeleteSecret(service, "alice").ok());  // already gone

  // A NUL would cut the credential's name short and reach another one.
  ASSERT_TRUE(secrets->SetSecret(service, "a", "keep").ok());
  base::Status st = secrets->SetSecret(service, std::string("a\0b", 3), "x");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().Text(), "credential manager: write: name contains a NUL byte");
  EXPECT_FALSE(platform::IsSecretNotFound(st.error()));
  EXPECT_EQ(secrets->Secret(service, "a").value(), "keep");
  EXPECT_TRUE(secrets->DeleteSecret(service, "a").ok());
}

}  // namespace
}  // namespace zemi::windows
