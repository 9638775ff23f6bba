// The clipboard for real: the test program writes and reads through the
// backend, and clipboard_helper stands for every other program.
#include "base/png/png.h"
#include "base/process/process.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/dataobject.h"
#include "zemi/internal/windows/pure/clipformats.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"

#include <gmock/gmock.h>

#include <atomic>
#include <thread>

namespace zemi::windows {
namespace {

using ::testing::ElementsAre;
using transfer::Bytes;
using transfer::NewData;
using transfer::NewItem;

// Keeps the directory of the running test, backslash included, and puts the helper's name after
// it, so both executables must lie side by side: C:\t\a.exe gives C:\t\clipboard_helper.exe.
std::string helperPath() {
  wchar_t buf[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::string self = wstrN(buf, n);
  return self.substr(0, self.find_last_of('\\') + 1) + "clipboard_helper.exe";
}

// Turns each pair of hex digits into one byte: "6c61" gives "la". The helper's "-" for a format it
// could not get holds no pair, so it comes back empty, just as an empty block does.
std::string unhex(const std::string& line) {
  std::string out;
  for (size_t i = 0; i + 1 < line.size(); i += 2) out.push_back(static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
  return out;
}

// Handles this thread's messages until done() holds: the helper's reads
// reach our data object as sent messages. Fails the test after 20 s.
template <typename Done>
void pumpUntil(Done&& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    // A fatal assertion returns from this function only; the caller runs on, with the failure
    // recorded.
    ASSERT_LT(std::chrono::steady_clock::now(), limit) << "gave up waiting";
    // The 50 ms limit makes done() be asked again even when no message arrives, and
    // MWMO_INPUTAVAILABLE wakes the wait for messages that were already queued.
    sys::MsgWaitForMultipleObjectsEx(0, nullptr, 50, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG m;
    // PeekMessageW also delivers pending sent messages while it looks for posted ones, and that is
    // how the calls on our data object get served.
    while (sys::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      sys::TranslateMessage(&m);
      sys::DispatchMessageW(&m);
    }
  }
}

// The helper, run while this thread keeps handling its messages.
class helper {
 public:
  explicit helper(std::vector<std::string> args) {
    // Taken here because the lambda below runs on the new thread, where the same call would give
    // that thread's own id.
    const DWORD ui = ::GetCurrentThreadId();
    thread_ = std::thread([this, args = std::move(args), ui] {
      base::process::Options options;
      options.capture_output = true;
      options.timeout = std::chrono::seconds(30);
      base::Result<base::process::Exit> r = base::process::Run(helperPath(), args, options);
      if (r.ok()) {
        // When the process cannot be run, code_ keeps its -1, so a test that expects 0 fails.
        code_ = r->code;
        out_ = r->out;
      }
      // Stored last: once wait() sees done_ set, code_ and out_ are complete and can be read
      // without a lock.
      done_.store(true);
      ::PostThreadMessageW(ui, WM_NULL, 0, 0);  // ends the wait at once
    });
  }
  // The thread uses this object's members, and destroying a std::thread that is still joinable
  // ends the program, so the destructor has to wait.
  ~helper() { wait(); }

  // The exit status and the lines written, once the helper has ended.
  int wait() {
    pumpUntil([this] { return done_.load(); });
    // Only the first call joins. Later ones, from lines() or the destructor, find done_ set and
    // the thread no longer joinable, and just return the status.
    if (thread_.joinable()) thread_.join();
    return code_;
  }
  std::vector<std::string> lines() {
    wait();
    std::vector<std::string> out;
    size_t at = 0;
    // Only text ended by a newline counts as a line, so "a\r\nb\r\n" gives "a" and "b". An empty
    // line is kept, which holds each answer of the helper at the place of its format.
    for (size_t nl; (nl = out_.find('\n', at)) != std::string::npos; at = nl + 1) {
      std::string line = out_.substr(at, nl - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(line);
    }
    return out;
  }

 private:
  std::thread thread_;
  std::atomic<bool> done_{false};
  int code_ = -1;
  std::string out_;
};

// Each format's whole block as another program reads it.
std::vector<std::string> readElsewhere(std::vector<std::string> formats) {
  // The helper's command comes first in its arguments; the results then follow the order of the
  // formats.
  formats.insert(formats.begin(), "read");
  helper h(formats);
  EXPECT_EQ(h.wait(), 0);
  std::vector<std::string> out;
  for (const std::string& line : h.lines()) out.push_back(unhex(line));
  return out;
}

// Starts each test from an empty clipboard and shares one backend among them. Tests play the other
// program in two ways: putForeign fills the clipboard from this process without OLE, and helper
// does it from a second process.
class Clipboard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    backend = new Backend;  // one application window for the whole run
    ASSERT_TRUE(backend->Init(nullptr, {"ClipboardTest", "", ""}).ok());
  }
  void SetUp() override {
    clip = backend->Clipboard();
    clip->Clear();
  }
  // Close runs a released callback that is still pending. By now the test's locals are gone, so a
  // callback that captures them must have run, or have been refused, before the test body ends.
  void TearDown() override { clip->Close(); }

  // Puts formats on the clipboard as another program would.
  void putForeign(const std::vector<std::pair<UINT, std::string>>& formats) {
    ASSERT_TRUE(sys::OpenClipboard(backend->appHwnd));
    // Emptying makes our window the owner, which SetClipboardData needs. It also displaces a data
    // object of ours, so later reads convert the system's formats instead of answering from our
    // own data.
    sys::EmptyClipboard();
    for (const auto& [number, bytes] : formats) EXPECT_TRUE(sys::SetClipboardData(number, dataGlobal(bytes)));
    sys::CloseClipboard();
  }
  static UINT named(const std::string& name) { return registerClipboardFormat(name); }

  static Backend* backend;
  std::shared_ptr<platform::Clipboard> clip;
};
Backend* Clipboard::backend = nullptr;

// Joins the names in order, each with a semicolon, so a single string comparison checks which
// formats there are, their order and their number.
std::string formatsOf(const transfer::Data& data) {
  std::string out;
  for (const auto& f : data.Formats()) out += f + ";";
  return out;
}

TEST_F(Clipboard, HtmlOfOneByteReadsBackFromItsOffsets) {
  clip->WriteHTML("x");
  EXPECT_THAT(clip->Formats(), ElementsAre("text/html", "text/plain"));
  // #13 is CF_UNICODETEXT, which has no registered name and so is asked for by number.
  std::vector<std::string> got = readElsewhere({"HTML Format", "text/plain", "#13"});
  ASSERT_EQ(got.size(), 3u);
  // The offsets count bytes from the start of the block; they differ by one because the fragment
  // is the single byte x.
  EXPECT_NE(got[0].find("StartFragment:0000000137\r\nEndFragment:0000000138\r\n"), std::string::npos) << got[0];
  EXPECT_EQ(pure::htmlFragment(got[0]), "x");
  // The helper prints the whole global block, which may be longer than the data, so only the start
  // is compared.
  EXPECT_EQ(got[1].substr(0, 1), "x");
  EXPECT_EQ(pure::oleText(got[2]), "x");
  // ReadHTML goes through the system clipboard even for our own data and so parses the CF_HTML
  // block, while ReadData below answers from the stored source.
  EXPECT_EQ(clip->ReadHTML(), "x");
  base::Result<transfer::Data> own = clip->ReadData({"text/html"});
  ASSERT_TRUE(own.ok());
  EXPECT_EQ(own->Read("text/html").value(), "x");
}

TEST_F(Clipboard, RepresentationsAreMadeWhenReadAndReleasedOnTakeover) {
  int made = 0, released = 0;
  transfer::Data data = NewData({NewItem({transfer::Representation("text/plain", [&]() -> base::Result<std::string> {
    ++made;
    return std::string("lazy");
  })})});
  ASSERT_TRUE(clip->WriteData(data, false, [&] { ++released; }).ok());
  // Writing only offers the format; the provider has not been called yet.
  EXPECT_EQ(made, 0);
  std::vector<std::string> got = readElsewhere({"#13", "text/plain", "Zemi.Transfer.Length:text/plain"});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(pure::oleText(got[0]), "lazy");
  EXPECT_EQ(got[1].substr(0, 4), "lazy");
  EXPECT_EQ(pure::readLengthMarker(got[2]), 4u);
  // The UTF-16 text, the plain bytes and the length marker were all read, yet they share one call
  // of the provider.
  EXPECT_EQ(made, 1);
  EXPECT_EQ(released, 0);

  helper take({"take", "taken"});
  EXPECT_EQ(take.wait(), 0);
  // The helper's exit does not prove that our object has been released, so the callback is awaited
  // on its own while messages are handled.
  pumpUntil([&] { return released > 0; });
  EXPECT_EQ(clip->ReadText(), "taken");
  EXPECT_EQ(formatsOf(clip->ReadData({}).value()), "text/plain;");
  clip->Close();
  // The takeover already used up the callback, so Close finds none left to run.
  EXPECT_EQ(released, 1);
}

TEST_F(Clipboard, ReleasedRunsOnceOnRewriteClearFlushAndClose) {
  int rewritten = 0, cleared = 0, flushed = 0, closed = 0;
  ASSERT_TRUE(clip->WriteData(transfer::TextData("a"), false, [&] { ++rewritten; }).ok());
  clip->WriteText("b");
  // No pumping is needed here: replacing our own object releases it before WriteText returns.
  EXPECT_EQ(rewritten, 1);
  EXPECT_EQ(clip->ReadText(), "b");

  ASSERT_TRUE(clip->WriteData(transfer::TextData("c"), true, [&] { ++cleared; }).ok());
  clip->Clear();
  EXPECT_EQ(cleared, 1);
  EXPECT_THAT(clip->Formats(), ElementsAre());

  ASSERT_TRUE(clip->WriteData(transfer::TextData("d"), false, [&] { ++flushed; }).ok());
  ASSERT_TRUE(clip->Flush().ok());
  // Flush detaches the object's release hook and then releases the source itself, so the callback
  // runs once, not twice.
  EXPECT_EQ(flushed, 1);
  EXPECT_EQ(clip->ReadText(), "d");  // now the system's, no longer ours
  EXPECT_EQ(clip->ReadData({"text/plain"}).value().Read("text/plain").value(), "d");

  ASSERT_TRUE(clip->WriteData(transfer::TextData("e"), false, [&] { ++closed; }).ok());
  clip->Close();
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(clip->ReadText(), "");
  EXPECT_TRUE(clip->Flush().ok());  // nothing of ours to flush
  clip->WriteText("f");
  clip->Clear();
  // A last look after further writes: each of the four callbacks ran once and none ran again.
  EXPECT_EQ(rewritten + cleared + flushed + closed, 4);
}

TEST_F(Clipboard, FlushedDataOutlivesItsWriter) {
  helper writer({"write-flush", "gone"});
  // The writer has exited by now, so everything read below comes from blocks rendered by its Flush
  // and not from a live object.
  ASSERT_EQ(writer.wait(), 0);
  std::vector<std::string> formats = clip->Formats();
  for (const char* f : {"text/plain", "text/html", "image/png"}) {
    EXPECT_THAT(formats, ::testing::Contains(f));
  }
  EXPECT_EQ(clip->ReadText(), "gone");
  EXPECT_EQ(clip->ReadHTML(), "<i>gone</i>");
  base::Result<base::png::Image> img = base::png::Decode(clip->ReadImage());
  ASSERT_TRUE(img.ok());
  EXPECT_EQ(img->Pixels, std::string("\x11\x22\x33\xFF", 4));
  base::Result<transfer::Data> all = clip->ReadData({});
  ASSERT_TRUE(all.ok()) << all.error().Text();
  EXPECT_EQ(all->Read("text/plain").value(), "gone");  // cut by its length marker
  EXPECT_EQ(all->Read("text/html").value(), "<i>gone</i>");
  EXPECT_EQ(base::png::Decode(all->Read("image/png").value()).value(), *img);
}

TEST_F(Clipboard, AHolderDelaysTheWriteOrItFails) {
  // The process id keeps test runs at the same time from sharing events.
  const std::string tag = std::to_string(::GetCurrentProcessId());
  const std::string heldName = "zemi-clip-held-" + tag, releaseName = "zemi-clip-release-" + tag;
  // Both events must exist before the helper starts, since it only opens them and exits with 1 if
  // it can't. They are manual-reset, hence the ResetEvent between the two halves.
  HANDLE held = ::CreateEventW(nullptr, TRUE, FALSE, u16(heldName).c_str());
  HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, u16(releaseName).c_str());
  ASSERT_TRUE(held && release);

  {
    // Nobody sets the release event here, so the helper lets go after 300 ms, well within the
    // second for which WriteData retries.
    helper brief({"hold", heldName, releaseName, "300"});
    ASSERT_EQ(::WaitForSingleObject(held, 20000), WAIT_OBJECT_0);
    base::Status st = clip->WriteData(transfer::TextData("after"), false, nullptr);
    EXPECT_TRUE(st.ok()) << st.error().Text();
    EXPECT_EQ(brief.wait(), 0);
    EXPECT_EQ(clip->ReadText(), "after");
  }
  clip->Clear();  // nothing of ours: reads go to the system from here
  ::ResetEvent(held);
  {
    // The four calls below each retry for about a second, some four seconds together, so a 20 s
    // hold outlasts them all.
    helper holder({"hold", heldName, releaseName, "20000"});
    ASSERT_EQ(::WaitForSingleObject(held, 20000), WAIT_OBJECT_0);
    base::Status st = clip->WriteData(transfer::TextData("refused"), false, nullptr);
    ASSERT_FALSE(st.ok());
    // When the time is up, the result of the last attempt is reported: CLIPBRD_E_CANT_OPEN.
    EXPECT_EQ(st.error().Text(), "zemi: OleSetClipboard failed (HRESULT 0x800401d0)");
    EXPECT_EQ(clip->ReadData({}).error().Text(), "zemi: the clipboard is busy");
    EXPECT_EQ(clip->ReadText(), "");
    EXPECT_THAT(clip->Formats(), ElementsAre());
    ::SetEvent(release);
    EXPECT_EQ(holder.wait(), 0);
  }
  ::CloseHandle(held);
  ::CloseHandle(release);
}

// A bottom-up DIB of one row of two pixels with a 40-byte header.
std::string dib(std::uint16_t bits, std::uint32_t compression, const std::string& row) {
  // Least significant byte first: 40 becomes 28 00 00 00.
  auto le32 = [](std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
  };
  // Header size, width 2, height 1 and one plane; the positive height means bottom-up. The length
  // is given because the literal contains a zero byte.
  std::string h = le32(40) + le32(2) + le32(1) + std::string("\x01\0", 2);
  h.push_back(static_cast<char>(bits));
  h.push_back('\0');
  h += le32(compression);
  // The fields so far take 20 bytes; the other 20, among them image size and colour counts, stay
  // zero.
  h.resize(40, '\0');
  return h + row;
}

TEST_F(Clipboard, SystemBitmapsReadAsPNG) {
  // Pixels are stored blue, green, red, and rows are padded to a multiple of four: two pixels take
  // 6 bytes, so 2 zeros follow. The first, 01 02 03, must read back as 03 02 01 with an opaque
  // alpha of FF.
  putForeign({{cfDIB, dib(24, 0, std::string("\x01\x02\x03\x04\x05\x06\0\0", 8))}});
  EXPECT_THAT(clip->Formats(), ElementsAre("image/png"));
  const std::string pixels("\x03\x02\x01\xFF\x06\x05\x04\xFF", 8);
  EXPECT_EQ(base::png::Decode(clip->ReadImage()).value().Pixels, pixels);
  base::Result<transfer::Data> read = clip->ReadData({"image/png"});
  ASSERT_TRUE(read.ok()) << read.error().Text();
  EXPECT_EQ(base::png::Decode(read->Read("image/png").value()).value().Pixels, pixels);

  // Three blocks that all stand for image/png are listed once. ReadData prefers the format
  // registered under that very name and returns its bytes undecoded, whereas ReadImage asks for
  // the system's PNG first.
  putForeign({{named("image/png"), "own bytes"}, {named("PNG"), "system png"}, {cfDIB, dib(24, 0, std::string(8, '\0'))}});
  EXPECT_THAT(clip->Formats(), ElementsAre("image/png"));
  EXPECT_EQ(clip->ReadData({}).value().Read("image/png").value(), "own bytes");
  EXPECT_EQ(clip->ReadImage(), "system png");

  putForeign({{cfDIB, dib(8, 0, std::string(8, '\0'))}});  // a palette bitmap
  EXPECT_EQ(clip->ReadImage(), "");
  // The format was asked for by name, so the conversion error comes through; a read of everything
  // would skip the format.
  EXPECT_EQ(clip->ReadData({"image/png"}).error().Text(), "zemi: cannot convert clipboard bitmap");
}

TEST_F(Clipboard, SystemFormatsByName) {
  const std::vector<std::string> paths = {"C:\\dir\\a.txt", "C:\\b c.txt"};
  putForeign({{cfHDrop, pure::dropFiles(paths).value()}});
  // A single CF_HDROP block answers for both names.
  EXPECT_THAT(clip->Formats(), ElementsAre("application/x-zemi-file-list", "text/uri-list"));
  base::Result<transfer::Data> files = clip->ReadData({});
  ASSERT_TRUE(files.ok()) << files.error().Text();
  const transfer::Data expected = transfer::FileData(paths).value();
  EXPECT_EQ(files->Read("text/uri-list").value(), expected.Read("text/uri-list").value());
  EXPECT_EQ(files->Read("application/x-zemi-file-list").value(), expected.Read("application/x-zemi-file-list").value());

  putForeign({{named("application/x-test"), "abcdefgh"},
              {named("Zemi.Transfer.Length:application/x-test"), pure::lengthMarker(3)},
              {named("DataObject"), "x"},
              {cfUnicodeText, pure::utf16Bytes("text")}});
  // The length marker and DataObject are left out of the list: they describe a transfer and are
  // not content.
  EXPECT_THAT(clip->Formats(), ElementsAre("application/x-test", "text/plain"));
  // A missing name is skipped as long as another one can be read, and a repeated name is read
  // once.
  base::Result<transfer::Data> some = clip->ReadData({"text/missing", "application/x-test", "application/x-test"});
  ASSERT_TRUE(some.ok()) << some.error().Text();
  EXPECT_EQ(formatsOf(*some), "application/x-test;");
  EXPECT_EQ(some->Read("application/x-test").value(), "abc");  // cut by the length marker
  EXPECT_TRUE(transfer::IsUnavailable(clip->ReadData({"text/missing"}).error()));
  EXPECT_TRUE(clip->Flush().ok());  // nothing of ours to flush
}

TEST_F(Clipboard, UnusableHtmlIsInvalid) {
  struct Case {
    const char* name;
    std::string data;
  } const cases[] = {
      {"no line end after the end", "Version:0.9\r\nStartFragment:0000000040\r\nEndFragment:0000000042"},
      {"negative offsets", "Version:0.9\r\nStartFragment:-0000000040\r\nEndFragment:-0000000030\r\n"},
  };
  for (const auto& c : cases) {
    putForeign({{registeredFormats().html, c.data}});
    EXPECT_EQ(clip->ReadHTML(), "") << c.name;
    base::Result<transfer::Data> read = clip->ReadData({"text/html"});
    ASSERT_FALSE(read.ok()) << c.name;
    // Both reads reject the same block, but ReadHTML can only answer with an empty string, while
    // ReadData says why.
    EXPECT_EQ(read.error().Text(), "zemi: invalid CF_HTML clipboard data") << c.name;
  }
}

TEST_F(Clipboard, RepresentationsUpTo64MiB) {
  const UINT big = named("application/x-big");
  putForeign({{big, std::string(pure::kMaxRepresentation, 'b')}});
  base::Result<transfer::Data> read = clip->ReadData({"application/x-big"});
  ASSERT_TRUE(read.ok()) << read.error().Text();
  EXPECT_EQ(read->Read("application/x-big").value().size(), pure::kMaxRepresentation);
  // The limit itself is allowed; one byte more is refused, judged by the size of the block before
  // it is copied.
  putForeign({{big, std::string(pure::kMaxRepresentation + 1, 'b')}});
  EXPECT_EQ(clip->ReadData({"application/x-big"}).error().Text(), "zemi: clipboard representation exceeds 64 MiB");
}

TEST_F(Clipboard, OwnershipFormatsAreRefusedUntouched) {
  clip->WriteText("keep");
  for (const char* reserved : {"DataObject", "Ole Private Data", "application/x-zemi-drag-session",
                               "Zemi.Transfer.Length:text/plain"}) {
    int released = 0;
    // The reserved name comes second, after an acceptable one: all names are checked before the
    // clipboard is touched, so the earlier text stays and the callback is not run.
    base::Status st = clip->WriteData(NewData({NewItem({Bytes("text/plain", "x"), Bytes(reserved, "y")})}), false,
                                      [&] { ++released; });
    ASSERT_FALSE(st.ok()) << reserved;
    EXPECT_EQ(st.error().Text(), "zemi: clipboard cannot contain native ownership metadata");
    EXPECT_EQ(released, 0);
    EXPECT_EQ(clip->ReadText(), "keep") << reserved;
  }
  base::Status notPNG = clip->WriteImage("not a png");
  ASSERT_FALSE(notPNG.ok());
  // rfind from position 0 tests for a prefix, so the rest of the decoder's message may vary.
  EXPECT_EQ(notPNG.error().Text().rfind("png: invalid image", 0), 0u);
  EXPECT_EQ(clip->ReadText(), "keep");
}

}  // namespace
}  // namespace zemi::windows
