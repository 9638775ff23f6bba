/*
 * Puts an outbox in front of a fake window and compares the scripts the window was asked to
 * evaluate. Each flush request is counted and posted to the fake's loop, so nothing is sent until
 * Pump runs it. After release() the tests call flush() themselves, because release only moves held
 * messages and requests nothing. The last test checks the event encoding that supplies the
 * messages.
 */
#include "zemi/outbox.h"

#include "testing/fakebackend/fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace zemi {
namespace {

namespace fb = ::testing::fakebackend;

// An outbox in front of a fake window, its flushes posted to the fake's loop.
class OutboxTest : public fb::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    window = std::static_pointer_cast<fb::FakeWindow>(
        *backend->NewWindow(nullptr, std::make_shared<fb::RecordingWindowHandler>()));
    box = std::make_unique<outbox>(outbox::target{
        [this]() -> std::shared_ptr<platform::Page> { return native; },
        [this] {
          ++posted;
          backend->Post([this] { box->flush(); });
        },
    });
    // Kept apart from window so that a test can take the page away from the outbox and still read
    // the recorded scripts.
    native = window;
  }

  // Messages of one event: {"t":"event","n":"e","p":N}.
  message event(int n) const {
    message m = *encodeEvent("e", n);
    // Stamped with the generation at the time of the call, so an event for a new page must be
    // built after its commit or enqueue drops it.
    m.generation = box->generation();
    return m;
  }
  static std::string reply(int id) { return "{\"t\":\"reply\",\"id\":" + std::to_string(id) + "}"; }
  void queueReply(int id, uint64_t generation) {
    box->enqueue(false, message{reply(id), "", "", generation});
  }
  const std::vector<std::string>& evals() const { return window->page.evals; }

  std::shared_ptr<fb::FakeWindow> window;
  std::shared_ptr<platform::Page> native;
  std::unique_ptr<outbox> box;
  int posted = 0;
};

TEST_F(OutboxTest, ABurstFromThreeThreadsIsOneEvaluationInQueueOrder) {
  for (int id = 1; id <= 3; ++id) {
    // Joined at once: the messages come from other threads, yet their order is fixed and the
    // script can be compared exactly.
    std::thread([&, id] { queueReply(id, 0); }).join();
  }
  EXPECT_EQ(posted, 1);
  EXPECT_TRUE(evals().empty());
  backend->Pump();
  ASSERT_EQ(evals().size(), 1u);
  EXPECT_EQ(evals()[0], "__zemi.receive([" + reply(1) + "," + reply(2) + "," + reply(3) + "])");

  queueReply(4, 0);  // the next burst posts again
  EXPECT_EQ(posted, 2);
  backend->Pump();
  EXPECT_EQ(evals().back(), "__zemi.receive([" + reply(4) + "])");
}

TEST_F(OutboxTest, EventsWaitForTheDOMRepliesDoNot) {
  box->enqueue(true, event(1));
  queueReply(7, 0);
  backend->Pump();
  ASSERT_EQ(evals().size(), 1u);
  EXPECT_EQ(evals()[0], "__zemi.receive([" + reply(7) + "])");

  queueReply(8, 0);
  box->release();  // held events go behind what is queued
  box->flush();
  ASSERT_EQ(evals().size(), 2u);
  EXPECT_EQ(evals()[1], "__zemi.receive([" + reply(8) + ",{\"t\":\"event\",\"n\":\"e\",\"p\":1}])");

  box->enqueue(true, event(2));  // ready: no longer held
  // Two flushes run here: the one reply 8 posted, overtaken by the direct flush above, and the one
  // for event 2. Whichever finds the queue empty evaluates nothing, so the count is 3.
  backend->Pump();
  EXPECT_EQ(evals().back(), "__zemi.receive([{\"t\":\"event\",\"n\":\"e\",\"p\":2}])");
  EXPECT_EQ(evals().size(), 3u);
}

TEST_F(OutboxTest, HoldsTheNewest1024Events) {
  // That is 1,025 events, one more than fits, so event 0 is dropped. Held events request no flush,
  // which keeps posted at 0.
  for (int n = 0; n <= 1024; ++n) box->enqueue(true, event(n));
  EXPECT_EQ(posted, 0);
  box->release();
  box->flush();
  ASSERT_EQ(evals().size(), 1u);
  std::string want = "__zemi.receive([";
  for (int n = 1; n <= 1024; ++n) {
    if (n > 1) want += ",";
    want += "{\"t\":\"event\",\"n\":\"e\",\"p\":" + std::to_string(n) + "}";
  }
  EXPECT_EQ(evals()[0], want + "])");
}

TEST_F(OutboxTest, NothingMadeForOnePageReachesTheNext) {
  const uint64_t pageA = box->commit();
  box->enqueue(true, event(1));  // a file drop meant for page A, held for its DOM
  queueReply(1, pageA);          // a reply queued for A, not yet flushed

  const uint64_t pageB = box->commit();
  EXPECT_GT(pageB, pageA);
  EXPECT_FALSE(box->ready());
  queueReply(2, pageA);  // a call of page A finishing after the commit
  box->enqueue(true, event(2));
  // Posts nothing itself: the flush requested for reply 1 is still pending, since commit drops
  // messages but leaves the flushing flag set. Reply 3 goes out with that flush.
  queueReply(3, pageB);
  backend->Pump();
  box->release();
  box->flush();

  std::string all;
  for (const std::string& e : evals()) all += e + "\n";
  EXPECT_EQ(all, "__zemi.receive([" + reply(3) + "])\n__zemi.receive([{\"t\":\"event\",\"n\":\"e\",\"p\":2}])\n");
}

TEST_F(OutboxTest, ACommitHoldsEventsAgain) {
  box->release();
  box->commit();
  box->enqueue(true, event(1));
  backend->Pump();
  EXPECT_TRUE(evals().empty());
  box->release();
  box->flush();
  EXPECT_EQ(evals().size(), 1u);
}

TEST_F(OutboxTest, AFlushWithoutTheNativeWindowDropsItsMessages) {
  queueReply(1, 0);
  native.reset();
  // The flush empties the queue and clears its flag before it asks for the page, so reply 1 is
  // lost but reply 2 can post again.
  backend->Pump();
  native = window;
  queueReply(2, 0);
  backend->Pump();
  ASSERT_EQ(evals().size(), 1u);
  EXPECT_EQ(evals()[0], "__zemi.receive([" + reply(2) + "])");
}

TEST(PageMessage, EncodeEvent) {
  base::json::Value payload = {{"paths", {"C:\\a \"b\"", "\xe2\x80\xa8"}}, {"x", 1.5}, {"y", 2}};
  base::Result<message> m = encodeEvent("zemi:file-drop", payload);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->head + m->value + m->tail,
            "{\"t\":\"event\",\"n\":\"zemi:file-drop\",\"p\":{\"paths\":[\"C:\\\\a \\\"b\\\"\",\"\\u2028\"],"
            "\"x\":1.5,\"y\":2}}");
  // writeScript reserves its buffer from len(), so it has to match the real length.
  EXPECT_EQ(m->len(), (m->head + m->value + m->tail).size());

  base::Result<message> bad = encodeEvent("zemi:x", base::json::Value(base::json::Value::value_t::discarded));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "zemi: cannot encode event \"zemi:x\": the value has no JSON form");
}

}  // namespace
}  // namespace zemi
