/*
 * Drives the stream through its COM interface as a reader would, while the tests write into the
 * pipe from the other side. They cover a whole body read on either kind of thread, the interfaces
 * and refusals, a release in mid-body, and a UI-thread read that finds nothing. Tests that depend
 * on the thread replace onUIThread for their own length, and two of them end by checking that the
 * registry is empty.
 */
#include "zemi/internal/windows/body_stream.h"

#include "base/log/log.h"
#include "zemi/internal/windows/com.h"

#include <gmock/gmock.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

namespace zemi::windows {
namespace {

using schemestream::Pipe;

constexpr HRESULT kReadFault = static_cast<HRESULT>(0x8003001E);

// The runtime's side: the stream's thread test answers `ui` while alive.
struct threadAs {
  explicit threadAs(bool ui) : saved(onUIThread) {
    onUIThread = [ui] { return ui; };
  }
  // Puts the former test back even when an assertion leaves the test early.
  ~threadAs() { onUIThread = saved; }
  std::function<bool()> saved;
};

std::string pattern(size_t n) {
  std::string s(n, '\0');
  // The period of 23 does not divide the chunk sizes, so pieces start on different letters: 4096 %
  // 23 is 2, and the second chunk begins with 'c'. Swapped or repeated chunks therefore show.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 23);
  return s;
}

// Reads the stream to its end as the runtime does, in reads of `chunk`.
std::string drain(IStream* s, ULONG chunk, HRESULT& last) {
  std::string out, buf(chunk, '\0');
  for (;;) {
    ULONG n = 0;
    last = s->Read(buf.data(), chunk, &n);
    out.append(buf.data(), n);
    // Stopping at 0 bytes as well keeps a stream that answers S_OK without data from looping
    // forever.
    if (last != S_OK || n == 0) return out;
  }
}

TEST(BodyStream, RuntimeReadsTheHandlersBytesInChunksOnEitherThread) {
  for (bool ui : {false, true}) {
    SCOPED_TRACE(ui ? "UI thread" : "runtime's thread");
    threadAs as(ui);
    // The pipe holds far less than the 300000-byte body, so the writer depends on the reads below
    // to make room and needs its own thread.
    auto pipe = std::make_shared<Pipe>(64 * 1024);
    const std::string body = pattern(300 * 1000);
    std::atomic<int> cancels{0};
    IStream* s = newBodyStream(pipe, static_cast<std::int64_t>(body.size()), [&] { ++cancels; });
    std::thread writer([&] {
      // Makes 43 writes, the last of 6000 bytes, none of which lines up with the 4096-byte reads.
      for (size_t at = 0; at < body.size(); at += 7000) ASSERT_TRUE(pipe->Write(body.substr(at, 7000)).ok());
      pipe->Close();
    });
    HRESULT last = S_OK;
    std::string got = drain(s, 4096, last);
    writer.join();
    EXPECT_EQ(last, S_FALSE);
    EXPECT_EQ(got.size(), body.size());
    EXPECT_TRUE(got == body);

    ULARGE_INTEGER pos{};
    EXPECT_EQ(s->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, body.size());
    LARGE_INTEGER here{};
    here.QuadPart = static_cast<LONGLONG>(body.size());
    EXPECT_EQ(s->Seek(here, STREAM_SEEK_SET, nullptr), S_OK);
    // The position is now 300000, so even a return to the start is refused.
    EXPECT_EQ(s->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), static_cast<HRESULT>(0x80030001));
    EXPECT_EQ(s->Seek(LARGE_INTEGER{}, STREAM_SEEK_END, nullptr), static_cast<HRESULT>(0x80030001));
    STATSTG stat;
    stat.pwcsName = reinterpret_cast<LPOLESTR>(1);  // zeroed by Stat
    ASSERT_EQ(s->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
    EXPECT_EQ(stat.cbSize.QuadPart, body.size());
    EXPECT_EQ(stat.pwcsName, nullptr);
    EXPECT_EQ(s->Stat(nullptr, 0), static_cast<HRESULT>(0x8000FFFF));
    EXPECT_EQ(s->Write("x", 1, nullptr), static_cast<HRESULT>(0x80030005));
    EXPECT_EQ(s->Commit(0), S_OK);
    EXPECT_EQ(s->Revert(), static_cast<HRESULT>(0x80004001));
    // Reading to the end does not cancel the request; the last release does.
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(s->Release(), 0u);
    EXPECT_EQ(cancels, 1);  // the request ends with the stream
  }
  EXPECT_EQ(liveBodyStreams(), 0u);
}

TEST(BodyStream, AnswersItsInterfacesAndTheMarshalersAndRefusesStrangers) {
  auto pipe = std::make_shared<Pipe>(16);
  IStream* s = newBodyStream(pipe, -1, nullptr);
  for (const GUID& iid :
       {iidIUnknown, guid("0c733a30-2a1c-11ce-ade5-00aa0044773d"),
        guid("0000000c-0000-0000-C000-000000000046"), guid("94EA2B94-E9CC-49E0-C0FF-EE64CA8F5B90")}) {
    void* out = nullptr;
    ASSERT_EQ(s->QueryInterface(iid, &out), S_OK);
    EXPECT_EQ(out, s);
    static_cast<IUnknown*>(out)->Release();
  }
  IUnknown* marshal = queryInterface<IUnknown>(s, guid("00000003-0000-0000-C000-000000000046"));
  ASSERT_NE(marshal, nullptr);  // the free-threaded marshaler, answering for the stream
  // This release lands on the stream's own count, which is why the final s->Release() can answer
  // 0.
  marshal->Release();
  // A value that is not null shows that a refused query clears the pointer.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(s->QueryInterface(guid("00000109-0000-0000-C000-000000000046"), &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  STATSTG stat{};
  EXPECT_EQ(s->Stat(&stat, 0), static_cast<HRESULT>(0x80004001));  // no length given

  // An address that is no live stream, though it has the stream's methods.
  struct {
    // One word long and holding the real method table, so calls reach the stream's functions with
    // a foreign self. A function that read another field before the registry check would read past
    // this struct.
    const void* vtbl;
  } stranger{*reinterpret_cast<const void* const*>(s)};
  auto* fake = reinterpret_cast<IStream*>(&stranger);
  char c;
  ULONG n = 7;
  EXPECT_EQ(fake->Read(&c, 1, &n), static_cast<HRESULT>(0x8000FFFF));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(fake->Release(), 0u);
  EXPECT_EQ(s->Release(), 0u);
  EXPECT_EQ(liveBodyStreams(), 0u);
}

TEST(BodyStream, ReleasedMidBodyFailsTheWaitingWriterAndCancelsTheRequest) {
  threadAs as(false);
  std::promise<void> full;
  auto pipe = std::make_shared<Pipe>(1024, [&] { full.set_value(); });
  std::promise<void> cancelled;
  IStream* s = newBodyStream(pipe, -1, [&] { cancelled.set_value(); });
  char buf[100];
  ULONG n = 0;
  ASSERT_TRUE(pipe->Write(std::string(1024, 'x')).ok());
  // Frees 100 bytes of the 1024, too little for the 4096 that follow.
  ASSERT_EQ(s->Read(buf, sizeof buf, &n), S_OK);
  ASSERT_EQ(n, sizeof buf);
  auto blocked = std::async(std::launch::async, [&] {
    base::Status first = pipe->Write(std::string(4096, 'y'));  // waits for room
    if (!first.ok()) return first;
    // Covers a first write that succeeded all the same: the second one then meets the released
    // pipe.
    return pipe->Write(std::string(4096, 'y'));
  });
  full.get_future().wait();  // the writer found no room
  EXPECT_EQ(s->Release(), 0u);
  // Bounded waits turn a missing signal into a failed test instead of a hang.
  EXPECT_EQ(cancelled.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // A writer left waiting is the fault; free it so the test can end.
  if (blocked.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the writer still waits";
    pipe->Release();
  }
  base::Status result = blocked.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().Text(), "zemi: the webview no longer reads the response");
}

TEST(BodyStream, UIThreadReadOfAnEmptyPipeBreaksOffAfterASecondLoggedOnce) {
  threadAs as(true);
  base::log::Capture log;
  int cancels = 0;
  auto pipe = std::make_shared<Pipe>(1024);
  IStream* s = newBodyStream(pipe, 10, [&] { ++cancels; });
  char buf[10];
  ULONG n = 3;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s->Read(buf, sizeof buf, &n), kReadFault);
  // The limit is one second; the 10 ms below it allow for clock rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(990));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(cancels, 1);
  base::Status next = pipe->Write("late");
  ASSERT_FALSE(next.ok());
  EXPECT_EQ(next.error().Text(), kUIWaitText);
  // Another stream that waits in vain breaks off too, and logs nothing more.
  auto other = std::make_shared<Pipe>(1024);
  IStream* s2 = newBodyStream(other, -1, nullptr);
  EXPECT_EQ(s2->Read(buf, sizeof buf, &n), kReadFault);
  // The logged flag belongs to the process and is not reset between tests, so this test has to be
  // the first in which a UI-thread read waits in vain.
  EXPECT_THAT(log.Lines(), testing::ElementsAre(std::string(kUIWaitLog)));
  s2->Release();
  // Cancels once more, through a lambda that refers to the local counter, so it has to happen
  // before the test returns.
  s->Release();
}

}  // namespace
}  // namespace zemi::windows
