/*
 * Checks the blob's exact bytes, the inputs the decoder turns down, and the choice between
 * restoring and loading. The load cases run from a table: two lambdas stand in for the web view
 * and record what they were handed, so each case compares both the calls made and their arguments.
 * A last call checks that a load error reaches the caller.
 */
#include "zemi/sessionstate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zemi {
namespace {

using namespace std::string_literals;

TEST(SessionState, RoundTripKeepsZeroBytesOfTheNativeState) {
  // The s suffix matters: it keeps all 6 bytes of the native state, where a plain literal
  // converted to a string would stop at the first 0 byte.
  const platform::Bytes blob = encodeSessionState("https://a.example/x?y", "ab\0cd\0"s);
  EXPECT_EQ(blob, "zemi-session\x01windows\0https://a.example/x?y\0ab\0cd\0"s);
  std::optional<sessionState> state = decodeSessionState(blob);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->platform, "windows");
  EXPECT_EQ(state->address, "https://a.example/x?y");
  EXPECT_EQ(state->native, "ab\0cd\0"s);
}

TEST(SessionState, Undecodable) {
  // Each entry breaks one step of the decoder, from the size test to the search for the address's
  // end.
  for (const platform::Bytes& blob : {
           ""s,
           "zemi-session"s,                      // no version
           "zemi-session\x01"s,                  // no platform end
           "zemi-session\x02windows\0a\0"s,      // another version
           "zemi-sessiom\x01windows\0a\0"s,      // another mark
           "zemi-session\x01windows"s,           // no end of the platform name
           "zemi-session\x01windows\0https://a"s,  // no end of the address
       }) {
    EXPECT_FALSE(decodeSessionState(blob)) << blob;
  }
  // The shortest blob that decodes is 15 bytes: the mark, the version and two terminators. Empty
  // fields are valid; only missing terminators are not.
  std::optional<sessionState> bare = decodeSessionState("zemi-session\x01\0\0"s);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->platform, "");
  EXPECT_EQ(bare->address, "");
  EXPECT_EQ(bare->native, "");
}

TEST(SessionState, LoadPage) {
  struct Case {
    const char* name;
    platform::Bytes blob;
    std::string address;
    // What the restore lambda answers if it is called; the linux case sets it to true to show that
    // the platform test comes before the call.
    bool restores;
    // The arguments expected in call order; an empty list means that the step must not run.
    std::vector<std::string> wantRestores, wantLoads;
  };
  const Case cases[] = {
      {"restored", encodeSessionState("https://a/", "state"), "https://own/", true, {"state"}, {}},
      {"refused restore loads the blob's address", encodeSessionState("https://a/", "state"), "https://own/",
       false, {"state"}, {"https://a/"}},
      {"another platform restores only its address", "zemi-session\x01linux\0https://a/\0state"s,
       "https://own/", true, {}, {"https://a/"}},
      {"no native state: nothing to restore", encodeSessionState("https://a/", ""), "https://own/", true, {},
       {"https://a/"}},
      {"empty address and refused restore load the window's own", encodeSessionState("", "state"),
       "https://own/", false, {"state"}, {"https://own/"}},
      {"undecodable blob is ignored", "garbage"s, "https://own/", true, {}, {"https://own/"}},
      {"nothing to load", ""s, "", true, {}, {}},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so calls cannot leak from one case into the next.
    std::vector<std::string> restores, loads;
    base::Status st = loadPageFrom(
        c.blob, c.address,
        [&](const platform::Bytes& native) {
          restores.push_back(native);
          return c.restores;
        },
        [&](const std::string& address) {
          loads.push_back(address);
          return base::Ok();
        });
    EXPECT_TRUE(st.ok()) << c.name;
    EXPECT_EQ(restores, c.wantRestores) << c.name;
    EXPECT_EQ(loads, c.wantLoads) << c.name;
  }

  // The empty blob skips the restore branch, so the null restore function is never called.
  base::Status failed = loadPageFrom("", "http://bad host/", nullptr,
                                     [](const std::string&) { return base::Status(base::Error("bad address")); });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Text(), "bad address");
}

}  // namespace
}  // namespace zemi
