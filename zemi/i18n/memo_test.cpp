#include "zemi/i18n/memo.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace zemi::i18n {
namespace {

TEST(TextMemo, RemembersTheFirstInputsAndStaysRightBeyondThem) {
  textMemo<std::string, 4> memo;
  int calls = 0;
  auto upper = [&calls](std::string_view in) {
    calls++;
    std::string out(in);
    for (char& c : out) c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return out;
  };
  for (int round = 0; round < 2; round++) {
    for (const char* in : {"en", "fr", "", "de", "ja", "zh"}) EXPECT_EQ(memo.Get(in, upper), upper(in)) << in;
  }
  // Each input once on its own, the first four once through the memo, the
  // two past the limit on every round.
  EXPECT_EQ(calls, 12 + 4 + 2 * 2);
  EXPECT_EQ(memo.Find("fr"), "FR");
  EXPECT_EQ(memo.Find(""), "");
  EXPECT_EQ(memo.Find("ja"), std::nullopt);
  EXPECT_EQ(memo.Find("e"), std::nullopt);  // a prefix of a stored input is not it
}

TEST(TextMemo, ThreadsStoringAtOnceAllReadTheirOwnResults) {
  textMemo<std::string> memo;
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&memo, &wrong, t] {
      for (int round = 0; round < 50; round++) {
        for (int i = 0; i < 300; i++) {  // past the limit of 256, so some are never stored
          const std::string in = "tag" + std::to_string((i + t * 37) % 300);
          if (memo.Get(in, [](std::string_view s) { return std::string(s) + "!"; }) != in + "!") {
            wrong[size_t(t)]++;
          }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

}  // namespace
}  // namespace zemi::i18n
