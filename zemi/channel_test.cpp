/*
 * Checks how a stream starts, carries data and ends, by running a bound method against a window on
 * the fake backend. Each test creates the window inside the application, sets the body the method
 * will run, then calls it by name with JSON argument texts. The call runs on the test's own stack,
 * so the body can look up its stream, close it or navigate while the stream is registered.
 * Afterwards the test compares the call's result and the scripts the page was sent.
 */
#include "zemi/channel.h"

#include "zemi/bind.h"
#include "zemi/window_fixture.h"

namespace zemi {

namespace {

// A method that streams numbers; each test says what it does meanwhile.
struct Feed {
  std::function<void(const pageContext&, Channel<int64_t>&)> body;
  // The copy of the channel shares its record, so the body sees the very stream the binding
  // registered.
  void Stream(const pageContext& ctx, Channel<int64_t> ch) { body(ctx, ch); }
};

}  // namespace

// A specialization must stand in a namespace enclosing its template, so the unnamed namespace is
// closed around it.
template <>
struct bindable<Feed> {
  static constexpr std::string_view typeName = "Feed";
  static std::vector<methodOf<Feed>> methods() { return {{"Stream", &Feed::Stream}}; }
};

namespace {

using Texts = std::vector<std::string>;

class ChannelTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ASSERT_TRUE(zemi::bind("", feed, false).ok());
  }
  // Calls Feed.Stream from the window's page with the arguments' texts.
  std::string stream(const Texts& texts, const std::string& token = "tok") {
    // The views point into texts, which the caller keeps alive until the call returns.
    std::vector<std::string_view> args(texts.begin(), texts.end());
    base::Result<base::json::Value> r = call(*lookupMethod("Feed.Stream"), *w, w->pageContext(), token, args);
    return r.ok() ? base::json::Encode(*r) : "error: " + r.error().Text();
  }
  // What the page was sent since the last look.
  Texts sent() {
    // Messages wait in a queue; without the flush, evals could miss those enqueued last.
    w->flush();
    Texts out = fakeOf(w).page.evals;
    fakeOf(w).page.evals.clear();
    return out;
  }
  // Messages flushed together travel in one script, as a comma-separated array.
  static std::string receive(const std::string& messages) { return "__zemi.receive([" + messages + "])"; }

  std::shared_ptr<Feed> feed = std::make_shared<Feed>();
  std::shared_ptr<Window> w;
};

TEST_F(ChannelTest, IdsBelowOneAreNoChannel) {
  inApp([&] {
    w = NewWindow({});
    int ran = 0;
    feed->body = [&](const pageContext&, Channel<int64_t>&) { ++ran; };
    EXPECT_EQ(stream({"0"}), "error: invalid argument 1: not a Channel");
    EXPECT_EQ(stream({"-3"}), "error: invalid argument 1: not a Channel");
    EXPECT_EQ(stream({}), "error: invalid argument 1: not a Channel");
    // The argument is decoded as an integer before its range is checked, hence a different error
    // from that for 0.
    EXPECT_EQ(stream({"\"5\""}), "error: invalid argument 1: cannot decode a string into int64_t");
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(sent().empty());
  });
}

TEST_F(ChannelTest, DataThenOneEndWhenTheMethodReturns) {
  inApp([&] {
    w = NewWindow({});
    std::shared_ptr<channel> record;
    feed->body = [&](const pageContext& ctx, Channel<int64_t>& ch) {
      record = ch.record();
      ASSERT_TRUE(record);
      EXPECT_EQ(w->channel(5, "tok"), record);
      EXPECT_EQ(w->channel(5, "other"), nullptr);
      EXPECT_FALSE(ctx.ctx.Done());
      // Prefix, value and closing brace are joined into one message, here
      // {"t":"chan","c":5,"k":"tok","p":1}.
      w->enqueue(false, message{record->head, "1", "}", record->generation});
      w->enqueue(false, message{record->ackHead, "2", "}", record->generation});
    };
    EXPECT_EQ(stream({"5"}), "null");
    EXPECT_TRUE(record->ctx.Done());  // the call's own context ends with it
    EXPECT_EQ(w->channel(5, "tok"), nullptr);
    record->close(channel::nativeEnd);  // a second close sends nothing
    EXPECT_EQ(sent(), (Texts{receive(R"({"t":"chan","c":5,"k":"tok","p":1},)"
                                     R"({"t":"chan","c":5,"k":"tok","a":1,"p":2},)"
                                     R"({"t":"chan","c":5,"k":"tok","end":true})")}));
  });
}

TEST_F(ChannelTest, PageClosesBeforeTheCallRegisters) {
  inApp([&] {
    w = NewWindow({});
    w->pageClosedChannel(9, "other");  // another load's stream of the same number
    // No stream 9 exists yet, so the notice is kept and the call that registers it with this token
    // starts out cancelled.
    w->pageClosedChannel(9, "tok");
    bool cancelled = false, closed = false;
    feed->body = [&](const pageContext& ctx, Channel<int64_t>& ch) {
      cancelled = ctx.ctx.Done();
      std::lock_guard lock(ch.record()->mu);
      closed = ch.record()->closed;
    };
    EXPECT_EQ(stream({"9"}), "null");
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(sent().empty());  // the page closed it: no end
    // The early notice was used up; the next stream of that id runs.
    feed->body = [&](const pageContext& ctx, Channel<int64_t>&) { cancelled = ctx.ctx.Done(); };
    EXPECT_EQ(stream({"9"}), "null");
    EXPECT_FALSE(cancelled);
  });
}

TEST_F(ChannelTest, PageClosesWhileTheMethodRuns) {
  inApp([&] {
    w = NewWindow({});
    bool cancelled = false;
    feed->body = [&](const pageContext& ctx, Channel<int64_t>&) {
      w->pageClosedChannel(4, "stale");  // a different token is ignored
      EXPECT_FALSE(ctx.ctx.Done());
      w->pageClosedChannel(4, "tok");
      // Read inside the body, since the context is cancelled after the return in any case.
      cancelled = ctx.ctx.Done();
      EXPECT_EQ(w->channel(4, "tok"), nullptr);
    };
    EXPECT_EQ(stream({"4"}), "null");
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(sent().empty());
  });
}

TEST_F(ChannelTest, AcknowledgementsWithTheRightToken) {
  inApp([&] {
    w = NewWindow({});
    feed->body = [&](const pageContext&, Channel<int64_t>& ch) {
      const std::shared_ptr<channel>& rec = ch.record();
      {
        std::lock_guard lock(rec->mu);
        // Pairs of message number and amount sent up to it. ack(2) drops the first two and sets
        // taken to 20, the amount of the second, not the sum 30; {3, 30} stays.
        rec->asks = {{1, 10}, {2, 20}, {3, 30}};
      }
      // The notice handler finds the stream by id and token.
      if (std::shared_ptr<channel> found = w->channel(2, "wrong")) found->ack(3);
      EXPECT_EQ(rec->taken, 0);
      w->channel(2, "tok")->ack(2);
      EXPECT_EQ(rec->taken, 20);
      EXPECT_EQ(rec->asks.size(), 1u);
      rec->ack(1);  // an older number changes nothing
      EXPECT_EQ(rec->taken, 20);
    };
    EXPECT_EQ(stream({"2"}), "null");
  });
}

TEST_F(ChannelTest, EarlyClosesAreKeptUpToALimit) {
  inApp([&] {
    w = NewWindow({});
    // The first 1024 notices are kept and those for 1025 to 1030 dropped. Using up 1024 below
    // makes room but does not bring 1025 back.
    for (int64_t id = 1; id <= 1030; ++id) w->pageClosedChannel(id, "tok");
    bool cancelled = false;
    feed->body = [&](const pageContext& ctx, Channel<int64_t>&) { cancelled = ctx.ctx.Done(); };
    EXPECT_EQ(stream({"1024"}), "null");
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(stream({"1025"}), "null");  // past the limit: not noted
    EXPECT_FALSE(cancelled);
  });
}

TEST_F(ChannelTest, ANewPageEndsStreamsSilentlyAndForgetsEarlyCloses) {
  inApp([&] {
    w = NewWindow({});
    w->pageClosedChannel(1, "tok");
    bool ended = false;
    feed->body = [&](const pageContext& ctx, Channel<int64_t>& ch) {
      // Navigating in mid-call replaces the page while its stream is still registered.
      ASSERT_TRUE(fakeOf(w).Navigate("http://localhost:1/next"));
      ended = ctx.ctx.Done();
      EXPECT_EQ(w->channel(2, "tok"), nullptr);
      // Taken only after the window lookup above, because a channel's lock must not be held while
      // the window's is taken.
      std::lock_guard lock(ch.record()->mu);
      EXPECT_TRUE(ch.record()->closed);
    };
    EXPECT_EQ(stream({"2"}), "null");
    EXPECT_TRUE(ended);
    EXPECT_TRUE(sent().empty());  // the old page gets no end, the new one nothing of it
    // The new page's stream 1 is not the one the old page closed.
    feed->body = [&](const pageContext& ctx, Channel<int64_t>&) { ended = ctx.ctx.Done(); };
    EXPECT_EQ(stream({"1"}), "null");
    EXPECT_FALSE(ended);
  });
}

TEST_F(ChannelTest, ACallOfAnEarlierPageRegistersNothing) {
  inApp([&] {
    w = NewWindow({});
    // A copy taken before navigating, so it still describes the page being left.
    const pageContext before = w->pageContext();
    ASSERT_TRUE(fakeOf(w).Navigate("http://localhost:1/next"));
    bool closed = false;
    feed->body = [&](const pageContext& ctx, Channel<int64_t>& ch) {
      EXPECT_TRUE(ctx.ctx.Done());
      EXPECT_EQ(w->channel(3, "tok"), nullptr);
      std::lock_guard lock(ch.record()->mu);
      closed = ch.record()->closed;
    };
    std::vector<std::string_view> args{"3"};
    // Uses call directly, since stream() would pass the current page's context. The method still
    // runs and the call succeeds, but its context is already done and its record closed.
    ASSERT_TRUE(call(*lookupMethod("Feed.Stream"), *w, before, "tok", args).ok());
    EXPECT_TRUE(closed);
    EXPECT_TRUE(sent().empty());
  });
}

}  // namespace
}  // namespace zemi
