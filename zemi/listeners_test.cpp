/*
 * Exercises the listener list through its public calls: firing order, removal, once-entries,
 * racing threads and changes made from inside a callback. Callbacks append letters or bump
 * counters, so each expectation shows both who ran and in what order. The last two tests pass
 * event records through a list by reference and check the text forms of two event types.
 */
#include "zemi/listeners.h"
#include "zemi/events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace zemi {
namespace {

TEST(Listeners, FireInOrderAndRemovingTheMiddleKeepsTheRest) {
  listeners<> list;
  fire(list);  // an empty list calls nothing and stays empty
  EXPECT_EQ(list.len(), 0u);

  std::string calls;
  list.add([&] { calls += "a"; });
  Remover middle = list.add([&] { calls += "b"; });
  list.add([&] { calls += "c"; });
  fire(list);
  EXPECT_EQ(calls, "abc");

  middle();
  calls.clear();
  fire(list);
  EXPECT_EQ(calls, "ac");
  EXPECT_EQ(list.len(), 2u);
}

TEST(Listeners, LateAndDoubleRemoversTouchNothingElse) {
  listeners<> list;
  int a = 0, b = 0;
  Remover removeOnce = list.add([&] { ++a; }, true);
  Remover removeB = list.add([&] { ++b; });
  EXPECT_EQ(list.len(), 2u);  // a once-entry counts until it fires
  fire(list);
  removeOnce();  // after the list fired it: nothing more
  removeB();
  removeB();
  // This entry gets id 3 while removeB still holds id 2, so the next call finds nothing to erase.
  list.add([&] { ++b; });
  removeB();  // ids are never reused: the new entry stays
  fire(list);
  EXPECT_EQ(a, 1);
  // One run comes from the first entry in the first firing, the other from its replacement in the
  // second.
  EXPECT_EQ(b, 2);
  EXPECT_EQ(list.len(), 1u);
}

TEST(Listeners, RemoverOutlivesItsList) {
  Remover remover;
  {
    listeners<int> list;
    remover = list.add([](int) {});
  }
  // The remover's weak pointer can no longer be locked, so it returns before touching any list
  // state.
  remover();  // the list is gone; nothing happens
  remover();
}

TEST(Listeners, OnceEntryRunsOnceUnderRacingFires) {
  for (int round = 0; round < 20; ++round) {
    listeners<> list;
    std::atomic<int> runs{0};
    list.add([&] { ++runs; }, true);
    // Holds the threads back until all eight exist, so that their firings overlap as much as
    // possible.
    std::atomic<bool> go{false};
    std::vector<std::thread> firers;
    for (int i = 0; i < 8; ++i) {
      firers.emplace_back([&] {
        while (!go) std::this_thread::yield();
        fire(list);
      });
    }
    go = true;
    // Every thread must end before the count is read and before the list they share goes out of
    // scope.
    for (std::thread& t : firers) t.join();
    ASSERT_EQ(runs.load(), 1) << "round " << round;
    EXPECT_EQ(list.len(), 0u);
  }
}

TEST(Listeners, SubscribingAndRemovingInsideACallback) {
  listeners<> list;
  std::string calls;
  // Declared before add so that the callback can capture it by reference; it is filled by the time
  // the list fires.
  Remover self;
  self = list.add([&] {
    calls += "s";
    self();                           // removes itself: still called this time
    list.add([&] { calls += "n"; });  // not called by this firing
  });
  list.add([&] { calls += "t"; });
  fire(list);
  EXPECT_EQ(calls, "st");
  calls.clear();
  fire(list);
  // The first callback is gone, and the one added during the first firing now follows "t" in list
  // order.
  EXPECT_EQ(calls, "tn");
}

TEST(Listeners, AVetoIsSeenByLaterListenersAndOnlyInItsFiring) {
  // The reference type makes fire1 hand the same record to every callback; by value, each would
  // get its own copy and the veto would be lost.
  listeners<QuitEvent&> list;
  std::vector<bool> seen;
  list.add([&](QuitEvent& e) { seen.push_back(e.DefaultPrevented()); });
  list.add([&](QuitEvent& e) { e.PreventDefault(); });
  list.add([&](QuitEvent& e) { seen.push_back(e.DefaultPrevented()); });
  QuitEvent first;
  fire1(list, first);
  EXPECT_TRUE(first.DefaultPrevented());
  QuitEvent second;
  fire1(list, second);
  // Each firing adds a false from before the veto and a true from after it; the second starts at
  // false because its record is new.
  EXPECT_EQ(seen, (std::vector<bool>{false, true, false, true}));
}

TEST(Events, RecordsInTheirWireAndErrorForms) {
  EXPECT_EQ(base::json::Encode(ToJSON(FileDropEvent{{"C:\\a b.txt"}, 12, -3})),
            R"({"paths":["C:\\a b.txt"],"x":12,"y":-3})");
  EXPECT_EQ(LoadError({"https://x.test/", -105, "name not resolved"}).ToError().Text(),
            "zemi: failed to load https://x.test/: name not resolved (-105)");
}

}  // namespace
}  // namespace zemi
