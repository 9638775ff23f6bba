/*
 * Tests the backend's COM helpers together with the text conversion and procedure lookup beneath
 * them. Handlers are driven through an ordinary C++ interface, as a COM caller would do it, and
 * liveHandlers is compared before and after to show that none is left over. Stream reading runs
 * against a scripted stream whose answers are fixed in advance, and the DPI fallbacks run with
 * system procedures replaced by hooks that last for a scope.
 */
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"

#include <gmock/gmock.h>

#include <deque>

namespace zemi::windows {
namespace {

TEST(Strings, TextCrossesAsTerminatedUtf16) {
  struct Case {
    std::string in;
    std::wstring units;
  } const cases[] = {
      {std::string("a\0b", 3), L"ab"},                   // NUL dropped
      {"\xF0\x9F\x98\x80", {wchar_t(0xD83D), wchar_t(0xDE00)}},  // U+1F600 as a pair
      {"x\xFFy", {L'x', wchar_t(0xFFFD), L'y'}},          // bad UTF-8
      {"", L""},
  };
  for (const auto& c : cases) {
    std::wstring got = u16(c.in);
    EXPECT_EQ(got, c.units) << c.in;
    // The terminator has to sit directly behind the counted units, since Win32 calls read up to
    // it.
    EXPECT_EQ(got.c_str()[got.size()], L'\0');
  }
  EXPECT_EQ(utf16Units("").size(), 0u);
}

// The input holds a high surrogate without its partner, then a low one without its partner; each
// becomes U+FFFD, bytes EF BF BD. The z behind the NUL must not appear.
TEST(Strings, TextFromWin32EndsAtNulAndMendsLoneSurrogates) {
  EXPECT_EQ(wstr(nullptr), "");
  const wchar_t text[] = {L'a', wchar_t(0xD800), L'b', wchar_t(0xDC00), 0, L'z', 0};
  EXPECT_EQ(wstr(text), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  const wchar_t pair[] = {wchar_t(0xD83D), wchar_t(0xDE00), 0};
  EXPECT_EQ(wstr(pair), "\xF0\x9F\x98\x80");
  EXPECT_EQ(takeWstr(nullptr), "");
}

TEST(Com, GuidsParseFromTheirText) {
  // The static_asserts make a parsing mistake fail the build; only the comparisons with the
  // system's own constants wait until the test runs.
  constexpr GUID lower = guid("00000000-0000-0000-c000-000000000046");
  static_assert(lower.Data1 == 0 && lower.Data2 == 0 && lower.Data3 == 0);
  static_assert(lower.Data4[0] == 0xC0 && lower.Data4[7] == 0x46);
  static_assert(sameGUID(lower, guid("00000000-0000-0000-C000-000000000046")));
  constexpr GUID agile = guid("94EA2B94-E9CC-49E0-C0FF-EE64CA8F5B90");
  static_assert(agile.Data1 == 0x94EA2B94 && agile.Data2 == 0xE9CC && agile.Data3 == 0x49E0);
  static_assert(agile.Data4[0] == 0xC0 && agile.Data4[1] == 0xFF && agile.Data4[2] == 0xEE && agile.Data4[7] == 0x90);
  EXPECT_TRUE(sameGUID(iidIUnknown, IID_IUnknown));
  EXPECT_TRUE(sameGUID(guid("0c733a30-2a1c-11ce-ade5-00aa0044773d"), IID_ISequentialStream));
  // Differs from the true id in the last digit alone, so the comparison has to reach the final
  // byte of Data4.
  EXPECT_FALSE(sameGUID(guid("0c733a30-2a1c-11ce-ade5-00aa0044773a"), IID_ISequentialStream));
}

TEST(Com, HresultTextHasEightLowercaseDigits) {
  EXPECT_EQ(hresultError("OleSetClipboard", static_cast<HRESULT>(0x800401D0)).Text(),
            "zemi: OleSetClipboard failed (HRESULT 0x800401d0)");
  // A small success code shows the padding: 1 is written with seven leading zeros.
  EXPECT_EQ(hresultError("Put", 1).Text(), "zemi: Put failed (HRESULT 0x00000001)");
  EXPECT_TRUE(failed(static_cast<HRESULT>(0x80004002)));
  EXPECT_FALSE(failed(S_FALSE));
}

// A handler interface as a caller sees it: IUnknown, then Invoke.
struct ICallback : IUnknown {
  // Being the first virtual after IUnknown's three, this takes the fourth slot, which is where
  // handlerTable keeps handlerInvoke.
  virtual HRESULT STDMETHODCALLTYPE Invoke(std::uintptr_t a, std::uintptr_t b) = 0;
};
constexpr GUID iidCallback = guid("4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d");
constexpr GUID iidAgile = guid("94EA2B94-E9CC-49E0-C0FF-EE64CA8F5B90");

TEST(Handler, AnswersForItsOwnIdAndIUnknownOnly) {
  size_t before = liveHandlers();
  withHandler(iidCallback, nullptr, [&](handler* h) {
    auto* cb = as<ICallback>(h);
    // Starts out non-null, so the null seen below proves that a refused query clears the pointer.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(cb->QueryInterface(iidAgile, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(cb->QueryInterface(iidCallback, &out), S_OK);
    EXPECT_EQ(out, cb);
    // The count starts at 1 from withHandler and the successful query makes it 2, so this call
    // answers 3. The refused query above added nothing.
    EXPECT_EQ(cb->AddRef(), 3u);  // ours, the query's, this one
    EXPECT_EQ(cb->Release(), 2u);
    // Raises the count from 2 to 3, which is why the next Release answers 2 again. The one after
    // leaves 1, the reference withHandler drops on return.
    EXPECT_EQ(cb->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(cb->Release(), 2u);
    EXPECT_EQ(cb->Release(), 1u);  // the query's
    return 0;
  });
  EXPECT_EQ(liveHandlers(), before);
}

TEST(Handler, LivesAsLongAsTheCalleeHoldsIt) {
  size_t before = liveHandlers();
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> calls;
  ICallback* kept = nullptr;
  int answer = withHandler(iidCallback, [&](std::uintptr_t a, std::uintptr_t b) { calls.emplace_back(a, b); },
                           [&](handler* h) {
                             kept = as<ICallback>(h);
                             // Count 2 here; withHandler drops its own on return, which leaves the
                             // 1 that the kept pointer stands for.
                             kept->AddRef();  // an asynchronous call keeps it
                             return 7;
                           });
  EXPECT_EQ(answer, 7);
  EXPECT_EQ(liveHandlers(), before + 1);
  // Both arguments must reach the function unchanged; the first has the bit pattern of a failure
  // code, but Invoke itself still answers S_OK.
  EXPECT_EQ(kept->Invoke(0x80004005, 42), S_OK);
  EXPECT_THAT(calls, ::testing::ElementsAre(std::make_pair(std::uintptr_t(0x80004005), std::uintptr_t(42))));
  EXPECT_EQ(kept->Release(), 0u);
  EXPECT_EQ(liveHandlers(), before);

  // Not kept by the callee: gone when withHandler returns.
  withHandler(iidCallback, nullptr, [](handler*) { return 0; });
  EXPECT_EQ(liveHandlers(), before);
}

// Follows the count through a self-release: 1 at creation, 2 inside Invoke, 1 after the function's
// own Release, and 0 once Invoke lets go. Only then is the function destroyed.
TEST(Handler, MayReleaseItselfWhileItRuns) {
  size_t before = liveHandlers();
  ICallback* cb = nullptr;
  std::string seen;
  std::string captured = "still here";
  // cb is captured by reference because it is assigned after the handler exists, while captured is
  // a copy stored in the function, so reading it late shows that the function's state survived.
  handler* h = newHandler(iidCallback, [&, captured](std::uintptr_t, std::uintptr_t) {
    cb->Release();      // the last reference but the one Invoke holds
    seen = captured;    // the function's own state is still alive
  });
  cb = as<ICallback>(h);
  cb->Invoke(0, 0);
  EXPECT_EQ(seen, "still here");
  EXPECT_EQ(liveHandlers(), before);
  // h is dangling here and serves only as a key for the registry lookup.
  EXPECT_EQ(handlerRef(h, +1), 0);  // no longer registered
}

// A stream that answers the reads it was given.
class scriptedStream : public ISequentialStream {
 public:
  struct read {
    HRESULT hr;
    ULONG count;
  };
  explicit scriptedStream(std::deque<read> reads) : reads_(std::move(reads)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constants because the stream lives on the test's stack and is not destroyed
  // through COM.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Read(void* buf, ULONG size, ULONG* count) override {
    ++calls;
    // An exhausted script answers like the end of the data, so a reader that goes on too long
    // still ends and is caught by the call count.
    if (reads_.empty()) {
      *count = 0;
      return S_OK;
    }
    read r = reads_.front();
    reads_.pop_front();
    // Writes no more than the buffer holds even when the script claims more: for 70000 it fills
    // 65536 bytes and still reports 70000.
    std::memset(buf, 'x', std::min(r.count, size));
    *count = r.count;
    return r.hr;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  int calls = 0;

 private:
  std::deque<read> reads_;
};

// Checks both the bytes kept and the number of reads. The first case gives 65536 + 3 + 0 = 65539
// bytes in three reads; in the last, the 70000 claim is dropped whole, leaving the 2 bytes from
// before.
TEST(Streams, ReadStopsWhereTheStreamSays) {
  struct Case {
    const char* name;
    std::deque<scriptedStream::read> reads;
    size_t bytes;
    int calls;
  } cases[] = {
      {"end of data", {{S_OK, 65536}, {S_OK, 3}, {S_OK, 0}}, 65539, 3},
      {"S_FALSE with its bytes", {{S_FALSE, 10}, {S_OK, 5}}, 10, 1},
      {"failure keeps what came before", {{S_OK, 4}, {E_FAIL, 0}}, 4, 2},
      {"a count beyond the buffer", {{S_OK, 2}, {S_OK, 70000}}, 2, 2},
  };
  for (auto& c : cases) {
    // The script is copied into the stream, which uses it up as it is read.
    scriptedStream s(c.reads);
    EXPECT_EQ(readStream(&s).size(), c.bytes) << c.name;
    EXPECT_EQ(s.calls, c.calls) << c.name;
  }
  EXPECT_EQ(readStream(nullptr), "");
}

TEST(Streams, MemoryStreamsHoldACopy) {
  std::string data = "hello";
  IStream* s = memStream(data);
  ASSERT_NE(s, nullptr);
  // Overwrites the source in place, so a stream that merely pointed at it would now read the
  // capitals.
  data = "HELLO";
  EXPECT_EQ(readStream(s), "hello");
  s->Release();

  // Empty data must still give a real stream, one that ends at once, and not null.
  IStream* empty = memStream("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(readStream(empty), "");
  empty->Release();
}

int windowDpiCalls = 0;
// The fakes answer 144 for a window and 120 for the system, both different from the 96 fallback,
// so each result tells which step produced it.
UINT WINAPI fakeDpiForWindow(HWND) {
  ++windowDpiCalls;
  return 144;
}
UINT WINAPI fakeDpiForSystem() { return 120; }
UINT WINAPI noWindowDpi(HWND) { return 0; }

TEST(Dpi, WindowThenSystemThen96) {
  sysHook w(sys::GetDpiForWindow, &fakeDpiForWindow);
  {
    sysHook s(sys::GetDpiForSystem, &fakeDpiForSystem);
    EXPECT_EQ(dpiOf(nullptr), 120);
    EXPECT_EQ(windowDpiCalls, 0);  // no window: never asked
    EXPECT_EQ(dpiOf(reinterpret_cast<HWND>(1)), 144);
    EXPECT_EQ(windowDpiCalls, 1);
  }
  // The window procedure now exists but answers 0, which must count as no answer and move on to
  // the next step.
  sysHook noWindow(sys::GetDpiForWindow, &noWindowDpi);
  {
    // Hooking in null makes the procedure count as missing, so with the window's 0 nothing but the
    // constant is left.
    sysHook s(sys::GetDpiForSystem, nullptr);  // an older system
    EXPECT_EQ(dpiOf(reinterpret_cast<HWND>(1)), 96);
  }
}

TEST(SystemCalls, ProceduresComeFromTheSystemFolderAndMissingOnesAnswerZero) {
  wchar_t path[MAX_PATH];
  HMODULE user32 = dllModule(dll::user32);
  ASSERT_NE(user32, nullptr);
  ASSERT_GT(::GetModuleFileNameW(user32, path, MAX_PATH), 0u);
  std::wstring file(path);
  // Compares only the leading part of the path: the module has to come from the system directory,
  // whatever its file name.
  EXPECT_EQ(file.substr(0, systemDirectory().size()), systemDirectory());
  EXPECT_TRUE(sys::GetSystemMetrics.exists());
  EXPECT_NE(commonControl("InitCommonControlsEx"), nullptr);
  EXPECT_EQ(commonControl("NoSuchProcedure"), nullptr);

  static procedure<int (*)(int)> missing{dll::user32, "NoSuchProcedureAnywhere"};
  EXPECT_FALSE(missing.exists());
  // Calling a missing procedure must answer a zero of its return type and not jump through a null
  // pointer.
  EXPECT_EQ(missing(5), 0);
}

}  // namespace
}  // namespace zemi::windows
