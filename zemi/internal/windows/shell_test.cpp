// The shell services: launching on a hooked ShellExecuteW (no browser or
// Explorer starts) and for real with a helper program; the recycle bin on
// Wine's file operation and on one of the test's own that calls our sink;
// real icons and our own DIB sections; the Applications folder, real and
// faked.
#include "zemi/internal/windows/shell.h"

#include "base/fs/fs.h"
#include "base/quote.h"
#include "testing/support/temp_dir.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/services.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"

#include <shobjidl.h>

#include <gmock/gmock.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace zemi::windows {
namespace testsys {
// Binds a gdi32 function that makes device-dependent bitmaps, for the case that imageOfDIB has to
// refuse.
ZEMI_SYS(gdi32, CreateBitmap);
}  // namespace testsys
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The UI thread's apartment, as the backend sets it up.
class ShellTest : public ::testing::Test {
 protected:
  // Shell items and file operations are COM objects, so each test needs an apartment on its
  // thread; TearDown balances this call.
  void SetUp() override { sys::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override { sys::CoUninitialize(); }
  std::shared_ptr<platform::Shell> shell = newShell();
  testing_support::TempDir dir;
};

// ---- launching -------------------------------------------------------------------

struct launch {
  std::string verb, file, params;  // "(none)" for a null pointer
  int show;
};
// Global because the fake is a plain function pointer and can carry no state. Tests that use it
// clear the list first.
std::vector<launch> launches;
// What the fake returns: 42 lies above the limit of 32 and counts as a successful launch, 31 as a
// failed one.
std::intptr_t launchAnswer = 42;

// Keeps a null pointer distinguishable from an empty string, since ShellExecuteW treats the two
// differently.
std::string orNone(const wchar_t* s) { return s ? wstr(s) : "(none)"; }

// Stands in for ShellExecuteW: it records the call and starts nothing. An owner window or a
// working directory would be a change in behaviour, so both are expected to be null.
HINSTANCE WINAPI fakeShellExecute(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR params, LPCWSTR dir, INT show) {
  EXPECT_EQ(owner, nullptr);
  EXPECT_EQ(dir, nullptr);
  launches.push_back({orNone(verb), orNone(file), orNone(params), show});
  return reinterpret_cast<HINSTANCE>(launchAnswer);
}

// One line per launch, as verb, file, parameters and show command; the final 1 in the expected
// texts is SW_SHOWNORMAL.
std::vector<std::string> described() {
  std::vector<std::string> out;
  for (const launch& l : launches) out.push_back(l.verb + "|" + l.file + "|" + l.params + "|" + std::to_string(l.show));
  return out;
}

// Covers three layers in turn: what reaches the shell, what is turned away before it, and how the
// shell's own error code is reported.
TEST_F(ShellTest, LaunchesGoToTheShellWithTheirVerbsAndArguments) {
  sysHook hook(sys::ShellExecuteW, &fakeShellExecute);
  launches.clear();
  launchAnswer = 42;
  EXPECT_TRUE(shell->OpenExternal("https://example.com/a?b=c").ok());
  EXPECT_TRUE(shell->OpenPath("C:\\My Music\\a.mp3").ok());
  // The only launch here without a verb, which leaves the choice of action to the shell.
  EXPECT_TRUE(shell->OpenApplication("notepad").ok());
  shell->ShowItemInFolder("C:\\My Music\\a b.mp3");
  EXPECT_THAT(described(), ElementsAre("open|https://example.com/a?b=c|(none)|1", "open|C:\\My Music\\a.mp3|(none)|1",
                                       "(none)|notepad|(none)|1",
                                       "open|explorer.exe|/select,\"C:\\My Music\\a b.mp3\"|1"));

  // Refused before the shell sees them.
  launches.clear();
  // The scheme is what counts: a file address names a local program, and only web and mail
  // addresses may pass.
  base::Status refused = shell->OpenExternal("file:///C:/Windows/notepad.exe");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(),
            "zemi: cannot open file:///C:/Windows/notepad.exe: only http, https and mailto addresses open externally");
  // The quote inside this path would close the quoted /select argument early and let the rest be
  // read as further switches. No arguments are built for it, so nothing is launched.
  shell->ShowItemInFolder("C:\\a\" /root,\"C:\\Windows");
  EXPECT_TRUE(launches.empty());

  // The shell's own refusal.
  launchAnswer = 31;
  // 31 is not above 32, so shellExecute turns it into an error that carries the number.
  base::Status failedOpen = shell->OpenPath("C:\\nowhere");
  ASSERT_FALSE(failedOpen.ok());
  EXPECT_EQ(failedOpen.error().Text(), "zemi: cannot open C:\\nowhere (error 31)");
  shell->ShowItemInFolder("C:\\x");  // its error is dropped
  // Both the failed OpenPath and the failed ShowItemInFolder did reach the shell.
  EXPECT_EQ(launches.size(), 2u);
}

// Runs the real ShellExecuteW. The helper must lie in the same folder as the test program, because
// its path is built from there.
TEST_F(ShellTest, OpenApplicationStartsAProgramAndReportsAMissingOne) {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  ASSERT_GT(n, 0u);
  std::string folder = wstr(self);
  // Cuts at the last backslash, so "C:\t\tests.exe" leaves "C:\t".
  folder.resize(folder.rfind('\\'));
  const std::string helper = folder + "\\zemi_shell_helper.exe";
  // The helper derives the same name from its own path by replacing ".exe" with ".started". A
  // marker left by an earlier run is removed first, or it would pass for this one.
  const std::string marker = folder + "\\zemi_shell_helper.started";
  (void)base::fs::Remove(marker);

  ASSERT_TRUE(shell->OpenApplication(helper).ok());
  // The helper leaves its marker and ends; wait for it, not for a time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // ShellExecuteW returns before the program has finished, so the marker is polled for every 20
  // ms. The deadline of 60 seconds only keeps a broken run from hanging.
  while (!base::fs::Exists(marker) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(base::fs::Exists(marker));
  (void)base::fs::Remove(marker);

  base::Status missing = shell->OpenApplication(dir.Join("missing.exe"));
  ASSERT_FALSE(missing.ok());
  // 2 is the shell's code for a file that was not found.
  EXPECT_EQ(missing.error().Text(), "zemi: cannot open " + dir.Join("missing.exe") + " (error 2)");
}

TEST_F(ShellTest, PreviewItemIsUnsupported) {
  base::Status got = shell->PreviewItem(dir.WriteFile("a.txt"));
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().Is(base::ErrorKind::Unsupported));
}

// ---- the recycle bin -------------------------------------------------------------

TEST_F(ShellTest, TrashItemOnTheSystemsFileOperation) {
  // Wine's file operation answers every method with E_NOTIMPL.
  const std::string file = dir.WriteFile("keep.txt");
  // Creating the operation succeeds here, so the first method called on it, SetOperationFlags, is
  // the one that fails and gets named.
  base::Status got = shell->TrashItem(file);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "zemi: IFileOperation.SetOperationFlags failed (HRESULT 0x80004001)");
  EXPECT_TRUE(base::fs::Exists(file));
  // The early return in trashItem released the sink although it had never been handed to the
  // operation.
  EXPECT_EQ(liveTrashSinks(), 0u);

  base::Status missing = shell->TrashItem(dir.Join("missing.txt"));
  ASSERT_FALSE(missing.ok());
  // The inner text is that of the cause, which is why "zemi:" appears twice.
  EXPECT_EQ(missing.error().Text(), "zemi: cannot move " + dir.Join("missing.txt") +
                                        " to the recycle bin: zemi: SHCreateItemFromParsingName failed (HRESULT "
                                        "0x80070002)");
  // Besides appearing in the text, the cause stays attached to the error for callers that inspect
  // it.
  ASSERT_NE(missing.error().Cause(), nullptr);
  EXPECT_THAT(missing.error().Cause()->Text(), HasSubstr("SHCreateItemFromParsingName"));
}

// A file operation of our own, laid out slot by slot as the system's, that
// announces the deletion to the sink with the flags a test gives and
// deletes the file only when the sink lets it.
struct fakeOperation {
  // Must stay the first field: a COM object begins with the pointer to its method table, and
  // callers find the methods through it.
  void** vtbl;
  long refs = 1;
  DWORD flags = 0;
  std::string path;  // what DeleteItem's item names
  void** sink = nullptr;
  // The flags passed to PreDeleteItem. The default has the bit that lets the sink agree.
  DWORD announce = 0x80;
  HRESULT perform = S_OK;
  BOOL aborted = FALSE;
  // Both start with the opposite of what the tests expect, so a DeleteItem that never ran cannot
  // pass for a correct sink.
  HRESULT sinkQI_other = S_OK, sinkQI_own = E_FAIL;
};
// The operation that fakeCreate hands out. A test must point it at its own object before the shell
// is called, and that object must outlive the call.
fakeOperation* theOperation = nullptr;

// Fetches a method from an object's table by position, the way COM callers do. Slots 0 to 2 are
// QueryInterface, AddRef and Release. The caller must name the exact signature, since the cast
// checks nothing.
template <typename Fn>
Fn slotOf(void** object, int slot) {
  return reinterpret_cast<Fn>((*reinterpret_cast<void***>(object))[slot]);
}

// Answers with the same object whatever interface is asked for; fakeCreate has already checked the
// one requested there.
HRESULT STDMETHODCALLTYPE opQI(fakeOperation* self, REFIID, void** out) {
  *out = self;
  ++self->refs;
  return S_OK;
}
ULONG STDMETHODCALLTYPE opAddRef(fakeOperation* self) { return static_cast<ULONG>(++self->refs); }
// Does not free the object, which lives on the test's stack. The last release gives back the sink
// instead, as a real operation would, so the sink's own lifetime can be checked.
ULONG STDMETHODCALLTYPE opRelease(fakeOperation* self) {
  const long left = --self->refs;
  if (left == 0 && self->sink) {
    slotOf<ULONG(STDMETHODCALLTYPE*)(void**)>(self->sink, 2)(self->sink);  // the sink's Release
    self->sink = nullptr;
  }
  return static_cast<ULONG>(left);
}
// Fills the slots that trashItem is not expected to call, so that a new call would fail with
// E_NOTIMPL instead of jumping through a null pointer.
HRESULT STDMETHODCALLTYPE opNotImpl(fakeOperation*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE opSetFlags(fakeOperation* self, DWORD flags) {
  self->flags = flags;
  return S_OK;
}
// Notes which file the item names and takes hold of the sink through QueryInterface, as the real
// operation may. Nothing is deleted until opPerform.
HRESULT STDMETHODCALLTYPE opDeleteItem(fakeOperation* self, IShellItem* item, void** sink) {
  LPWSTR name = nullptr;
  if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &name))) self->path = takeWstr(name);
  // The sink answers for its own interface and for nothing else.
  void* asSink = nullptr;
  void* asOther = nullptr;
  auto qi = slotOf<HRESULT(STDMETHODCALLTYPE*)(void**, REFIID, void**)>(sink, 0);
  self->sinkQI_own = qi(sink, guid("04b0f1a7-9490-44bc-96e1-4296a31252e2"), &asSink);
  // This is the file operation's own interface, which a progress sink does not implement. It must
  // be refused with a null pointer.
  self->sinkQI_other = qi(sink, guid("947aab5f-0a5c-4c13-b4d6-4bf7836fc9f8"), &asOther);
  EXPECT_EQ(asOther, nullptr);
  self->sink = static_cast<void**>(asSink);  // keeps the reference QueryInterface gave
  return S_OK;
}
// Plays the part of the shell: it announces the start, asks the sink about the deletion, acts on
// the answer and announces the end. The slot numbers follow the order of methods in
// IFileOperationProgressSink, after the three of IUnknown.
HRESULT STDMETHODCALLTYPE opPerform(fakeOperation* self) {
  void** sink = self->sink;
  slotOf<HRESULT(STDMETHODCALLTYPE*)(void**)>(sink, 3)(sink);  // StartOperations
  // A null item will do because the sink decides by the flags alone.
  const HRESULT pre = slotOf<HRESULT(STDMETHODCALLTYPE*)(void**, DWORD, IShellItem*)>(sink, 11)(
      sink, self->announce, nullptr);  // PreDeleteItem
  // The configured result is independent of the removal below, so a test can have the file gone
  // and the operation still report failure.
  HRESULT result = self->perform;
  if (pre == S_OK) {
    (void)base::fs::Remove(self->path);  // to the bin
  } else {
    // A veto leaves the file in place and shows up twice, as the aborted flag and as a failed
    // result; trashItem has to recognise it ahead of both.
    self->aborted = TRUE;
    result = pre;
  }
  slotOf<HRESULT(STDMETHODCALLTYPE*)(void**, HRESULT)>(sink, 4)(sink, result);  // FinishOperations
  return result;
}
HRESULT STDMETHODCALLTYPE opAborted(fakeOperation* self, BOOL* aborted) {
  *aborted = self->aborted;
  return S_OK;
}

// IFileOperation has 20 methods after the three of IUnknown, so the last, GetAnyOperationsAborted,
// sits in slot 22.
void* operationTable[23];

// Replaces CoCreateInstance and checks that exactly the in-process file operation is requested.
// The object goes out with a count of 1, which is the caller's reference.
HRESULT WINAPI fakeCreate(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* out) {
  EXPECT_TRUE(sameGUID(clsid, guid("3ad05575-8857-4850-9277-11b85bdb8e09")));
  EXPECT_TRUE(sameGUID(iid, guid("947aab5f-0a5c-4c13-b4d6-4bf7836fc9f8")));
  EXPECT_EQ(outer, nullptr);
  EXPECT_EQ(context, static_cast<DWORD>(CLSCTX_INPROC_SERVER));
  // All slots get the filler first, and only the methods that trashItem uses are then replaced.
  for (void*& s : operationTable) s = reinterpret_cast<void*>(&opNotImpl);
  operationTable[0] = reinterpret_cast<void*>(&opQI);
  operationTable[1] = reinterpret_cast<void*>(&opAddRef);
  operationTable[2] = reinterpret_cast<void*>(&opRelease);
  operationTable[5] = reinterpret_cast<void*>(&opSetFlags);
  operationTable[18] = reinterpret_cast<void*>(&opDeleteItem);
  operationTable[21] = reinterpret_cast<void*>(&opPerform);
  operationTable[22] = reinterpret_cast<void*>(&opAborted);
  theOperation->vtbl = operationTable;
  theOperation->refs = 1;
  *out = theOperation;
  return S_OK;
}

// Each row pairs what the system announces with what it reports afterwards, and states both the
// expected message and whether the file survives.
TEST_F(ShellTest, TrashItemRecyclesOnlyWhatGoesToTheBin) {
  sysHook hook(sys::CoCreateInstance, &fakeCreate);
  struct row {
    const char* what;
    DWORD announce;
    HRESULT perform;
    BOOL aborted;
    const char* err;  // after "zemi: cannot move PATH to the recycle bin"; null: none
    bool kept;
  } rows[] = {
      {"to the bin", 0x80, S_OK, FALSE, nullptr, false},
      {"to the bin among other flags", 0x80 | 0x1, S_OK, FALSE, nullptr, false},
      {"deleted for good", 0, S_OK, FALSE, ": it would be deleted permanently", true},
      {"deleted for good, other flags", 0x1 | 0x40, S_OK, FALSE, ": it would be deleted permanently", true},
      {"the operation fails", 0x80, static_cast<HRESULT>(0x80070005), FALSE,
       ": zemi: IFileOperation.PerformOperations failed (HRESULT 0x80070005)", false},
      {"the operation was aborted", 0x80, S_OK, TRUE, "", false},
  };
  for (const row& r : rows) {
    // A new file for each row, named after it, so that one row's removal cannot affect the next.
    const std::string file = dir.WriteFile(std::string("item ") + r.what + ".txt");
    fakeOperation op;
    op.announce = r.announce;
    op.perform = r.perform;
    op.aborted = r.aborted;
    theOperation = &op;
    base::Status got = shell->TrashItem(file);
    // An empty string differs from null here: it expects an error whose text ends right after
    // "recycle bin", as in the row with only the aborted flag set.
    if (r.err) {
      ASSERT_FALSE(got.ok()) << r.what;
      EXPECT_EQ(got.error().Text(), "zemi: cannot move " + file + " to the recycle bin" + r.err) << r.what;
    } else {
      EXPECT_TRUE(got.ok()) << r.what << ": " << got.error().Text();
    }
    EXPECT_EQ(base::fs::Exists(file), r.kept) << r.what;
    // The sink's check comes on top of these flags and does not replace them.
    EXPECT_EQ(op.flags, 0x20080654u) << r.what;
    EXPECT_EQ(op.path, file) << r.what;
    EXPECT_EQ(op.sinkQI_own, S_OK) << r.what;
    EXPECT_EQ(op.sinkQI_other, E_NOINTERFACE) << r.what;
    EXPECT_EQ(op.refs, 0) << r.what;          // released on every path
    EXPECT_EQ(liveTrashSinks(), 0u) << r.what;  // and so was the sink, once both let go
  }
}

// The shell's text would leave the NUL out and name "a.flac" instead.
TEST_F(ShellTest, APathHoldingANulReachesNoShellCall) {
  // Both system entry points are replaced, so a path that got past the check would be recorded
  // instead of acted upon.
  sysHook create(sys::CoCreateInstance, &fakeCreate);
  sysHook launch(sys::ShellExecuteW, &fakeShellExecute);
  launches.clear();
  fakeOperation op;
  theOperation = &op;
  const std::string file = dir.WriteFile("a.flac");
  // The length is given because the literal would otherwise end at its NUL: "a", the NUL and
  // ".flac" make 7 characters.
  const std::string withNul = dir.Join(std::string("a\0.flac", 7));
  for (base::Status got : {shell->TrashItem(withNul), shell->OpenPath(withNul), shell->OpenApplication(withNul)}) {
    ASSERT_FALSE(got.ok());
    EXPECT_THAT(got.error().Text(), HasSubstr(": the path holds a NUL character"));
  }
  base::Result<platform::Bytes> icon = shell->FileIcon(withNul, 32);
  ASSERT_FALSE(icon.ok());
  EXPECT_THAT(icon.error().Text(), HasSubstr(": the path holds a NUL character"));
  EXPECT_TRUE(base::fs::Exists(file));
  // DeleteItem would have filled this in.
  EXPECT_TRUE(op.path.empty());
  EXPECT_TRUE(launches.empty());
}

// ---- icons -------------------------------------------------------------------------

// A DIB section of w×h pixels, rows from the top when topDown, filled by
// `fill` with B, G, R, A bytes per pixel as they lie in memory.
HBITMAP ownSection(int w, int h, bool topDown, WORD bits, const std::vector<unsigned char>& fill) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  // A negative height in the header asks for rows from the top.
  info.bmiHeader.biHeight = topDown ? -h : h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = bits;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  HBITMAP b = sys::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  // The caller must not pass more bytes than the section holds; a 1×2 section of 32 bits has 8. An
  // empty fill leaves the memory as it was created.
  if (b && !fill.empty()) std::memcpy(pixels, fill.data(), fill.size());
  return b;
}

// What GetObjectW tells of a section, for sections the test describes
// itself: Wine reports every section's height as positive, so the order of
// rows is checked on a description of our own, and a real section is read
// end to end in the order Wine keeps.
DIBSECTION describedSection{};
// Ignores the handle and copies out the description above. Returning the full 104 bytes is what
// makes imageOfDIB take it for a DIB section.
int WINAPI describedSectionObject(HANDLE, int size, LPVOID out) {
  EXPECT_EQ(size, 104);
  std::memcpy(out, &describedSection, sizeof describedSection);
  return sizeof describedSection;
}

// The padding bytes are 0xEE, so a reader that assumed rows of width times 4 bytes would bring
// them into the result.
TEST(ImageOfDIB, ReadsRowsInEitherOrderAsRGBA) {
  // Two rows of one pixel, each padded to 8 bytes: in memory first
  // (B=1,G=2,R=3,A=4), then (5,6,7,8).
  unsigned char memory[] = {1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE, 5, 6, 7, 8, 0xEE, 0xEE, 0xEE, 0xEE};
  struct row {
    LONG biHeight;
    std::string pixels;  // RGBA, the image's top row first
  } rows[] = {
      {-2, std::string("\x03\x02\x01\x04\x07\x06\x05\x08", 8)},  // top-down: memory starts at the top
      {0, std::string("\x03\x02\x01\x04\x07\x06\x05\x08", 8)},
      {2, std::string("\x07\x06\x05\x08\x03\x02\x01\x04", 8)},  // bottom-up
  };
  sysHook hook(sys::GetObjectW, &describedSectionObject);
  for (const row& r : rows) {
    describedSection = DIBSECTION{};
    describedSection.dsBm.bmWidth = 1;
    describedSection.dsBm.bmHeight = 2;
    describedSection.dsBm.bmWidthBytes = 8;
    describedSection.dsBm.bmBitsPixel = 32;
    describedSection.dsBm.bmBits = memory;
    describedSection.dsBmih.biHeight = r.biHeight;
    // Any handle would do, since the hook never looks at it.
    auto got = imageOfDIB(reinterpret_cast<HBITMAP>(1));
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_EQ(got->Width, 1u);
    EXPECT_EQ(got->Height, 2u);
    EXPECT_EQ(got->Pixels, r.pixels) << r.biHeight;
  }
  // The depth is still 32, so the message names 32 bits although it is the missing memory that
  // causes the refusal.
  describedSection.dsBm.bmBits = nullptr;  // no pixel memory
  auto none = imageOfDIB(reinterpret_cast<HBITMAP>(1));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().Text(), "zemi: the icon is not a 32-bit DIB section (32 bits)");
}

TEST(ImageOfDIB, ReadsARealSection) {
  const std::vector<unsigned char> memory = {1, 2, 3, 4, 5, 6, 7, 8};
  // With rows from the bottom, the first four bytes are the lower row. The image therefore begins
  // with 5, 6, 7, 8, reordered to 7, 6, 5, 8.
  HBITMAP b = ownSection(1, 2, false, 32, memory);
  ASSERT_NE(b, nullptr);
  auto got = imageOfDIB(b);
  // Deleted before the assertion, which would leave the test early and leak the bitmap.
  sys::DeleteObject(b);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got->Pixels, std::string("\x07\x06\x05\x08\x03\x02\x01\x04", 8));
}

TEST(ImageOfDIB, RefusesWhatIsNotA32BitSection) {
  // 24 bits per pixel have no alpha byte, and reading them four at a time would run across pixels.
  HBITMAP deep24 = ownSection(2, 2, true, 24, {});
  auto got = imageOfDIB(deep24);
  sys::DeleteObject(deep24);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "zemi: the icon is not a 32-bit DIB section (24 bits)");

  // Has the right depth, so only the size returned by GetObjectW or the missing pixel pointer
  // gives it away.
  HBITMAP device = testsys::CreateBitmap(2, 2, 1, 32, nullptr);  // no section: the pixels are the system's
  got = imageOfDIB(device);
  sys::DeleteObject(device);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error().Text(), HasSubstr("is not a 32-bit DIB section"));

  // A null handle yields no description at all, which is reported as 0 bits.
  got = imageOfDIB(nullptr);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "zemi: the icon is not a 32-bit DIB section (0 bits)");
}

// Goes through the real shell calls and checks that the results decode as PNG; the requested sizes
// are not checked.
TEST_F(ShellTest, IconsOfFilesAndTypesArePNG) {
  const std::string file = dir.WriteFile("song.mp3");
  auto ofFile = shell->FileIcon(file, 32);
  ASSERT_TRUE(ofFile.ok()) << ofFile.error().Text();
  auto decoded = base::png::Decode(*ofFile);
  ASSERT_TRUE(decoded.ok()) << decoded.error().Text();
  EXPECT_GE(decoded->Width, 1u);  // Wine's images are 1×1

  // Works only because typeIcon builds its ID list without touching the disk; FileIcon fails for a
  // missing file, as the next case shows.
  auto ofType = shell->TypeIcon("no-file-has-this-type", 16);  // no such file exists anywhere
  ASSERT_TRUE(ofType.ok()) << ofType.error().Text();
  EXPECT_TRUE(base::png::Decode(*ofType).ok());

  auto missing = shell->FileIcon(dir.Join("missing.mp3"), 32);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text(),
            "zemi: finding " + base::Quote(dir.Join("missing.mp3")) + " failed (HRESULT 0x80070002)");

  // An extension becomes part of a file name, so separators, a drive colon and a NUL must not get
  // in. The last one needs its length of 3 to keep the NUL.
  for (std::string bad : {std::string("..\\x"), std::string("a/b"), std::string("c:d"), std::string("a\0b", 3)}) {
    auto got = shell->TypeIcon(bad, 16);
    ASSERT_FALSE(got.ok()) << bad;
    EXPECT_THAT(got.error().Text(), ::testing::StartsWith("zemi: invalid file type"));
  }
}

// ---- installed applications --------------------------------------------------

TEST(Applications, WinesFolderIsMissing) {
  // With no apartment set up by a fixture, this also runs the path where applications() enters one
  // itself and leaves it again on an early return.
  auto got = applications();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "zemi: SHGetKnownFolderItem(AppsFolder) failed (HRESULT 0x80070002)");
}

// A folder of the test's own: an item whose enumerator yields items of
// the given names and ids, slot by slot as the shell lays them out.
struct fakeItem {
  // First for the same reason as in fakeOperation. This type serves both as the folder and as the
  // items inside it, since both are IShellItem objects.
  void** vtbl;
  long refs = 1;
  std::wstring name, id;
};
struct fakeEnum {
  void** vtbl;
  long refs = 1;
  std::vector<fakeItem*> items;
  size_t next = 0;
};
// Globals, because the hooked function and the table entries get no pointer to the test. The test
// assigns them anew before use.
std::vector<fakeItem> appItems;
fakeItem appsFolder;
fakeEnum appsEnum;
long releasedItems = 0;

HRESULT STDMETHODCALLTYPE anyQI(void*, REFIID, void** out) {
  *out = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE itemAddRef(fakeItem* self) { return static_cast<ULONG>(++self->refs); }
// Only counts: the items belong to appItems, so a surplus or missing release shows as a count
// other than 0 instead of a crash.
ULONG STDMETHODCALLTYPE itemRelease(fakeItem* self) {
  ++releasedItems;
  return static_cast<ULONG>(--self->refs);
}
HRESULT STDMETHODCALLTYPE itemNotImpl(void*) { return E_NOTIMPL; }
// BindToHandler in slot 3. It adds a reference for the caller, and since the enumerator starts at
// 0, that is the only one.
HRESULT STDMETHODCALLTYPE folderBind(fakeItem*, IBindCtx* ctx, REFGUID handler, REFIID iid, void** out) {
  EXPECT_EQ(ctx, nullptr);
  EXPECT_TRUE(sameGUID(handler, guid("94f60519-2850-4924-aa5a-d15e84868039")));
  EXPECT_TRUE(sameGUID(iid, guid("70629033-e363-4a28-a567-0db78006e6d7")));
  ++appsEnum.refs;
  *out = &appsEnum;
  return S_OK;
}
// Serves the two forms that applications() asks for, the visible name and the ID; the number is
// the value of SIGDN_PARENTRELATIVEPARSING.
HRESULT STDMETHODCALLTYPE itemName(fakeItem* self, SIGDN form, LPWSTR* out) {
  const std::wstring& text = form == SIGDN_NORMALDISPLAY ? self->name : self->id;
  EXPECT_TRUE(form == SIGDN_NORMALDISPLAY || form == static_cast<SIGDN>(0x80018001));
  // The receiver frees the text with CoTaskMemFree, so it must come from the matching allocator,
  // with room for the terminating NUL.
  auto* copy = static_cast<wchar_t*>(sys::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  *out = copy;
  return S_OK;
}
ULONG STDMETHODCALLTYPE enumAddRef(fakeEnum* self) { return static_cast<ULONG>(++self->refs); }
ULONG STDMETHODCALLTYPE enumRelease(fakeEnum* self) { return static_cast<ULONG>(--self->refs); }
// Hands out one item per call without adding a reference: each item starts with a count of 1, and
// that one passes to the caller. Past the last item it answers S_FALSE, which ends the loop in
// applications().
HRESULT STDMETHODCALLTYPE enumNext(fakeEnum* self, ULONG count, void** out, ULONG* fetched) {
  EXPECT_EQ(count, 1u);
  if (self->next == self->items.size()) {
    *fetched = 0;
    return S_FALSE;
  }
  *out = self->items[self->next++];
  *fetched = 1;
  return S_OK;
}

// IShellItem has five methods after the three of IUnknown, and IEnumShellItems has four, hence 8
// and 7 slots.
void* itemTable[8];
void* enumTable[7];

// Gives out the folder with the reference it was set up with, so applications() must bring its
// count to 0.
HRESULT WINAPI fakeKnownFolder(REFGUID folder, DWORD flags, HANDLE token, REFIID iid, void** out) {
  EXPECT_TRUE(sameGUID(folder, guid("1e87508d-89c2-42f0-8a7e-645a0f50ca58")));
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(token, nullptr);
  EXPECT_TRUE(sameGUID(iid, guid("43826d1e-e718-42ee-bc55-a1e261c37bfe")));
  *out = &appsFolder;
  return S_OK;
}

// Two of the four items lack a name or an ID. They must be missing from the result and still be
// released, and the others must keep their order and text, including a character outside ASCII.
TEST(Applications, ListsTheFoldersNamedItemsInOrder) {
  for (void*& s : itemTable) s = reinterpret_cast<void*>(&itemNotImpl);
  itemTable[0] = reinterpret_cast<void*>(&anyQI);
  itemTable[1] = reinterpret_cast<void*>(&itemAddRef);
  itemTable[2] = reinterpret_cast<void*>(&itemRelease);
  itemTable[3] = reinterpret_cast<void*>(&folderBind);
  itemTable[5] = reinterpret_cast<void*>(&itemName);
  for (void*& s : enumTable) s = reinterpret_cast<void*>(&itemNotImpl);
  enumTable[0] = reinterpret_cast<void*>(&anyQI);
  enumTable[1] = reinterpret_cast<void*>(&enumAddRef);
  enumTable[2] = reinterpret_cast<void*>(&enumRelease);
  enumTable[3] = reinterpret_cast<void*>(&enumNext);

  appItems = {{itemTable, 1, L"Notes", L"Contoso.Notes_8wekyb3d8bbwe!App"},
              {itemTable, 1, L"", L"Nameless!App"},
              {itemTable, 1, L"No id", L""},
              {itemTable, 1, L"Calculator \u00e9", L"{6D809377-6AF0-444B-8957-A3773F02200E}\\calc.exe"}};
  appsFolder = {itemTable, 1, L"Applications", L""};
  appsEnum = {enumTable, 0, {}, 0};  // BindToHandler gives the one reference
  // Pointers into the vector stay valid because appItems is not resized after this.
  for (fakeItem& i : appItems) appsEnum.items.push_back(&i);
  releasedItems = 0;

  sysHook hook(sys::SHGetKnownFolderItem, &fakeKnownFolder);
  auto got = applications();
  ASSERT_TRUE(got.ok()) << got.error().Text();
  std::vector<std::string> seen;
  // The path is the ID behind "shell:AppsFolder\", a form that the shell can launch.
  for (const auto& a : *got) seen.push_back(a.Name + "|" + a.ID + "|" + a.Path);
  EXPECT_THAT(seen, ElementsAre("Notes|Contoso.Notes_8wekyb3d8bbwe!App|shell:AppsFolder\\Contoso.Notes_8wekyb3d8bbwe!App",
                                "Calculator \xc3\xa9|{6D809377-6AF0-444B-8957-A3773F02200E}\\calc.exe|"
                                "shell:AppsFolder\\{6D809377-6AF0-444B-8957-A3773F02200E}\\calc.exe"));
  // Every item, the enumerator and the folder given back.
  for (const fakeItem& i : appItems) EXPECT_EQ(i.refs, 0) << wstr(i.name.c_str());
  EXPECT_EQ(appsFolder.refs, 0);
  EXPECT_EQ(appsEnum.refs, 0);
}

}  // namespace
}  // namespace zemi::windows
