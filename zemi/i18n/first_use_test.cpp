// Eight threads that reach the data at the same moment, before anything has
// loaded it: the block inflates once, each record and formatter is published
// once, and every thread sees the same results.
#include "zemi/i18n/number.h"
#include "zemi/i18n/region.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zemi::i18n {
namespace {

TEST(FirstUse, EightThreadsAtOnce) {
  constexpr int kThreads = 8;
  const char* locales[] = {"de-CH", "ar-EG", "fr", "hi", "zh-TW", "en-XA"};
  std::atomic<int> ready{0};
  std::vector<std::vector<std::string>> results(kThreads);
  std::vector<std::vector<const void*>> records(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int k = 0; k < 6; k++) {
        const char* locale = locales[(t + k) % 6];
        auto f = NewNumberFormatter(locale, {});
        results[size_t(t)].push_back(std::string(locale) + " " + f->formatDecimal("-1234567.5") + " " +
                                     std::to_string(FirstWeekday(locale)) + " " + std::to_string(HourCycle(locale)));
        records[size_t(t)].push_back(&dataAt(keyOf(locale).data));
        records[size_t(t)].push_back(&numbers(dataAt(keyOf(locale).data)));
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 1; t < kThreads; t++) {
    std::vector<std::string> a = results[0], b = results[size_t(t)];
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
    std::vector<const void*> ra = records[0], rb = records[size_t(t)];
    std::sort(ra.begin(), ra.end());
    std::sort(rb.begin(), rb.end());
    EXPECT_EQ(ra, rb);  // one record and one set of number systems per locale
  }
  EXPECT_NE(std::find(results[0].begin(), results[0].end(), "de-CH -1'234'567.5 1 24"), results[0].end());
}

}  // namespace
}  // namespace zemi::i18n
