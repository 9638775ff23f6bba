// The dialogs as the user meets them, driven inside their modal loops, and
// the file dialogs' set-up recorded by a stand-in dialog object.
#include "zemi/internal/windows/dialogs.h"

#include "testing/fakebackend/fixture.h"
#include "testing/support/temp_dir.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/fake_com_test.h"
#include "zemi/internal/windows/private_registry.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syshook.h"
#include "zemi/internal/windows/window.h"

#include <gmock/gmock.h>

#include <array>
#include <cwchar>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zemi::windows {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::fakebackend::RecordingAppHandler;

// A null window, as GetDlgItem gives for an id the dialog lacks, has no text to copy, so n is 0
// and the answer is the empty string. Text past 511 characters is cut, since the buffer must also
// hold the terminator.
std::string textOf(HWND hwnd) {
  wchar_t buf[512];
  int n = ::GetWindowTextW(hwnd, buf, 512);
  return wstrN(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string classOf(HWND hwnd) {
  wchar_t buf[256];
  int n = ::GetClassNameW(hwnd, buf, 256);
  return wstrN(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

// The dialog this thread shows, if any.
HWND threadDialog() {
  // The lambda must convert to a plain callback pointer and so captures nothing; the address of
  // this variable travels through the LPARAM instead.
  HWND found = nullptr;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND hwnd, LPARAM out) -> BOOL {
        // "#32770" is the system's own window class for dialogs. Answering TRUE goes on to the
        // thread's next window, which passes over the backend's own windows.
        if (classOf(hwnd) != "#32770") return TRUE;
        *reinterpret_cast<HWND*>(out) = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// A check box among the dialog's children, found by its label.
HWND childWithText(HWND dialog, const std::string& text) {
  // One LPARAM carries both the label to look for and the place for the answer. The enumeration
  // also goes into the children's own children, so a control nested in a panel of the dialog is
  // found too.
  std::pair<std::string, HWND> search{text, nullptr};
  ::EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<std::pair<std::string, HWND>*>(data);
        if (textOf(child) != s->first) return TRUE;
        s->second = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.second;
}

// Drives the dialog that the call under test shows. A thread timer fires
// inside the dialog's modal loop; once the thread's dialog exists it runs
// the steps in turn, one per tick, moving on when a step answers true.
// A dialog still open after the last step, or long after the first tick,
// is closed, so a broken dialog fails its test instead of hanging it.
class dialogDriver {
 public:
  using step = std::function<bool(HWND dialog)>;
  // With no window given, the timer belongs to the thread, and its ticks are dispatched by
  // whatever message loop is running, the dialog's modal one included. It asks for a tick about
  // every 20 milliseconds.
  explicit dialogDriver(std::vector<step> steps) : steps_(std::move(steps)) {
    current = this;
    timer_ = ::SetTimer(nullptr, 0, 20, &dialogDriver::tick);
  }
  ~dialogDriver() {
    ::KillTimer(nullptr, timer_);
    current = nullptr;
  }
  // Every step ran.
  bool finished() const { return next_ == steps_.size(); }

 private:
  static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    dialogDriver* d = current;
    // KillTimer does not take back WM_TIMER messages that are already queued, so a late tick can
    // arrive after the driver is gone; the destructor's null makes it do nothing.
    if (!d) return;
    HWND dialog = threadDialog();
    // Ticks before the dialog exists run no step and do not count towards the limit below, so a
    // slow start costs the steps nothing.
    if (!dialog) return;
    // 500 ticks of 20 ms make the ten seconds. From then on no step runs; each further tick
    // reports a failure and posts another WM_CLOSE until the dialog goes.
    if (++d->ticks_ > 500) {  // about ten seconds
      ADD_FAILURE() << "the dialog did not close";
      ::PostMessageW(dialog, WM_CLOSE, 0, 0);
      return;
    }
    // A step that answers false keeps its place and runs again at the next tick, so a step must be
    // fit to repeat until it answers true. Since at most one step runs per tick, the dialog
    // handles messages between two steps.
    if (d->next_ < d->steps_.size() && d->steps_[d->next_](dialog)) ++d->next_;
  }

  // The timer callback is given no pointer of ours, so it finds its driver here. That allows one
  // live driver at a time: a second would take over this entry, and whichever ended first would
  // clear it.
  static inline dialogDriver* current = nullptr;
  std::vector<step> steps_;
  size_t next_ = 0;
  int ticks_ = 0;
  UINT_PTR timer_ = 0;
};

// Steps the drivers use.
dialogDriver::step post(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
  // The message is queued, not sent, so the tick has returned and the driver has moved on before
  // the dialog acts on it. A sent message that closes the dialog would do its work inside the
  // tick.
  return [=](HWND dialog) { return ::PostMessageW(dialog, msg, wParam, lParam) != FALSE; };
}
// Types into the file dialogs' name field.
dialogDriver::step typeName(const std::string& name) {
  return [=](HWND dialog) {
    // While the dialog has not yet made its name field this finds null and the step answers false,
    // so the driver tries again at the next tick.
    HWND field = ::GetDlgItem(dialog, 1152);
    return field && ::SetWindowTextW(field, u16(name).c_str());
  };
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = std::make_shared<Backend>();
    // A failure here leaves SetUp before dialogs is set, and googletest then skips the test's
    // body. The name given is the title that a message box without one is expected to show.
    ASSERT_TRUE(backend->Init(std::make_shared<RecordingAppHandler>(), {"Tidebox Test", "", ""}).ok());
    dialogs = backend->Dialogs();
  }

  base::Result<platform::MessageBoxResult> messageBox(const platform::MessageBoxOptions& opts,
                                                      std::vector<dialogDriver::step> steps,
                                                      std::shared_ptr<platform::Window> owner = nullptr) {
    return answer<platform::MessageBoxResult>(std::move(steps), [&](auto done) {
      dialogs->ShowMessageBox(owner, std::make_shared<platform::MessageBoxOptions>(opts), done);
    });
  }
  base::Result<std::vector<std::string>> open(const platform::OpenDialogOptions& opts,
                                              std::vector<dialogDriver::step> steps = {}) {
    return answer<std::vector<std::string>>(std::move(steps), [&](auto done) {
      // The file dialogs are shown without an owner, which is why the recorded tests expect "Show"
      // and not "Show owned".
      dialogs->ShowOpenDialog(nullptr, std::make_shared<platform::OpenDialogOptions>(opts), done);
    });
  }
  base::Result<std::string> save(const platform::SaveDialogOptions& opts,
                                 std::vector<dialogDriver::step> steps = {}) {
    return answer<std::string>(std::move(steps), [&](auto done) {
      dialogs->ShowSaveDialog(nullptr, std::make_shared<platform::SaveDialogOptions>(opts), done);
    });
  }

  // What the dialog that `show` opens answers, driven by the steps; the
  // answer comes once, before `show` returns.
  template <typename T, typename Show>
  static base::Result<T> answer(std::vector<dialogDriver::step> steps, Show&& show) {
    // The driver has to be running before show is called, because show does not return until the
    // dialog has closed. With no steps it counts as finished from the start.
    dialogDriver driver(std::move(steps));
    int calls = 0;
    // Starts as an error, so a call that never answers also fails the test's own check for ok. The
    // callback refers to these locals, so it may run only while show is still on the stack.
    base::Result<T> got = base::Error("no answer");
    show([&](base::Result<T> r) {
      ++calls;
      got = std::move(r);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(driver.finished());
    return got;
  }

  std::shared_ptr<Backend> backend;
  std::shared_ptr<platform::Dialogs> dialogs;
};

// ---- message boxes -----------------------------------------------------------------

TEST_F(DialogTest, TaskDialogShowsTheButtonsAndCheckBoxAndAnswersTheClickedOne) {
  auto made = backend->NewWindow(std::make_shared<platform::WindowOptions>(),
                                 std::make_shared<::testing::fakebackend::RecordingWindowHandler>());
  ASSERT_TRUE(made.ok()) << made.error().Text();
  HWND ownerHwnd = std::dynamic_pointer_cast<window>(*made)->hwnd;

  platform::MessageBoxOptions opts;
  opts.Type = "question";
  opts.Message = "Remove the folder from the library?";
  opts.Buttons = {"Keep", "Remove", "Later"};
  // Differs from the button clicked below, so the expected answer of 1 cannot have come from the
  // cancel path.
  opts.CancelID = 2;
  opts.CheckboxLabel = "Do not ask again";
  std::string title, labels;
  HWND owner = nullptr;
  auto got = messageBox(opts,
                        {
                            [&](HWND d) {
                              title = textOf(d);
                              owner = ::GetWindow(d, GW_OWNER);
                              // The buttons carry the ids 100, 101 and 102 in the order of
                              // opts.Buttons. Clicking 101 must therefore answer 101 - 100 = 1,
                              // the index of "Remove".
                              for (int id = 100; id < 103; ++id) labels += textOf(::GetDlgItem(d, id)) + ";";
                              EXPECT_NE(childWithText(d, "Do not ask again"), nullptr);
                              return true;
                            },
                            post(kTdmClickVerification, TRUE, FALSE),
                            post(kTdmClickButton, 101),
                        },
                        *made);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->Response, 1);
  EXPECT_TRUE(got->CheckboxChecked);
  EXPECT_EQ(title, "Tidebox Test");  // no title: the application's name
  EXPECT_EQ(labels, "Keep;Remove;Later;");
  EXPECT_EQ(owner, ownerHwnd);
  (*made)->Close();
}

TEST_F(DialogTest, TaskDialogWithoutButtonsShowsOKAndClosingAnswersCancel) {
  platform::MessageBoxOptions opts;
  opts.Title = "Tidebox";
  opts.Message = "The folder is shared.";
  // The box has just one button, index 0, so an answer of 4 can only be this value handed back on
  // closing.
  opts.CancelID = 4;
  opts.CheckboxChecked = true;  // no label: no check box to keep it
  std::string title, ok;
  // Starts as a non-null marker, so the null expected at the end must come from the step's own
  // lookup of a second button.
  HWND second = reinterpret_cast<HWND>(1);
  auto got = messageBox(opts, {
                                  [&](HWND d) {
                                    title = textOf(d);
                                    ok = textOf(::GetDlgItem(d, 100));
                                    second = ::GetDlgItem(d, 101);
                                    return true;
                                  },
                                  post(WM_CLOSE),  // Escape reaches the dialog as this
                              });
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->Response, 4);
  EXPECT_EQ(title, "Tidebox");
  EXPECT_EQ(ok, "OK");
  EXPECT_EQ(second, nullptr);
}

TEST_F(DialogTest, WithoutTheTaskDialogTheClassicBoxAnswersYesNoCancel) {
  // A null entry stands for common controls that lack the task dialog, which has to send the call
  // down the classic path.
  sysHook noTaskDialog(sys::TaskDialogIndirect, nullptr);
  platform::MessageBoxOptions opts;
  opts.Type = "warning";
  opts.Message = "Save the playlist?";
  opts.Detail = "It has unsaved changes.";
  opts.Buttons = {"Save", "Discard", "Cancel"};
  // No case expects 9: the box's Cancel button answers its own index, 2, because opts.Buttons has
  // a third entry for it.
  opts.CancelID = 9;
  struct {
    int button;
    std::int64_t want;
  } cases[] = {{IDYES, 0}, {IDNO, 1}, {IDCANCEL, 2}};
  for (const auto& c : cases) {
    std::string caption;
    bool yes = false, no = false, cancel = false, text = false;
    auto got = messageBox(opts, {
                                    [&](HWND d) {
                                      caption = textOf(d);
                                      yes = ::GetDlgItem(d, IDYES), no = ::GetDlgItem(d, IDNO);
                                      cancel = ::GetDlgItem(d, IDCANCEL);
                                      // The classic box has one text, so the message and the
                                      // detail are expected joined by a blank line. The lookup
                                      // compares whole texts, and so checks the separator too.
                                      text =
                                          childWithText(d, "Save the playlist?\n\nIt has unsaved changes.");
                                      return true;
                                    },
                                    post(WM_COMMAND, static_cast<WPARAM>(c.button)),
                                });
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->Response, c.want) << c.button;
    EXPECT_FALSE(got->CheckboxChecked);
    EXPECT_EQ(caption, "");  // the title as given, no application name
    EXPECT_TRUE(yes && no && cancel && text);
  }
}

// ---- file dialogs, real -----------------------------------------------------------

TEST_F(DialogTest, OpenDialogAnswersThePresetNameAndEveryTypedOne) {
  testing_support::TempDir dir;
  std::string song = dir.WriteFile("song.mp3"), other = dir.WriteFile("other.mp3");
  platform::OpenDialogOptions opts;
  opts.Title = "Add music";
  // The underscore marks the access key and must not reach the screen, hence the plain "Add"
  // expected below.
  opts.ButtonLabel = "_Add";
  // A path to an existing file gives the dialog both its folder and its preset name, so pressing
  // OK without typing answers this very file.
  opts.DefaultPath = song;
  std::string title, okLabel;
  auto got = open(opts, {
                            [&](HWND d) {
                              title = textOf(d);
                              okLabel = textOf(::GetDlgItem(d, IDOK));
                              return true;
                            },
                            post(WM_COMMAND, IDOK),
                        });
  ASSERT_TRUE(got.ok());
  EXPECT_THAT(*got, ElementsAre(song));
  EXPECT_EQ(title, "Add music");
  EXPECT_EQ(okLabel, "Add");

  platform::OpenDialogOptions many;
  many.Multiple = true;
  many.DefaultPath = dir.Path();
  // Several names are typed as the shell's dialog takes them, each in quotes with a space between.
  // The answer must hold full paths, in the order typed.
  got = open(many, {typeName("\"song.mp3\" \"other.mp3\""), post(WM_COMMAND, IDOK)});
  ASSERT_TRUE(got.ok());
  EXPECT_THAT(*got, ElementsAre(song, other));
}

TEST_F(DialogTest, OpenDialogPicksFoldersAndCancellingAnswersNothing) {
  testing_support::TempDir dir;
  std::string albums = dir.MakeDir("Albums");
  dir.WriteFile("song.mp3");
  platform::OpenDialogOptions folders;
  // With both flags set the dialog must pick folders, since one shell dialog does not offer both
  // kinds; the typed name is that of a folder for this reason.
  folders.OpenDirectories = folders.OpenFiles = true;
  folders.DefaultPath = dir.Path();
  auto got = open(folders, {typeName("Albums"), post(WM_COMMAND, IDOK)});
  ASSERT_TRUE(got.ok());
  EXPECT_THAT(*got, ElementsAre(albums));

  platform::OpenDialogOptions files;
  // A name is preset here, so the empty answer shows that cancelling drops it. Cancelling is a
  // success with nothing chosen, not an error.
  files.DefaultPath = dir.Join("song.mp3");
  got = open(files, {post(WM_COMMAND, IDCANCEL)});
  ASSERT_TRUE(got.ok());
  EXPECT_THAT(*got, IsEmpty());
}

TEST_F(DialogTest, SaveDialogAnswersThePathOfTheNameInItsFolder) {
  testing_support::TempDir dir;
  platform::SaveDialogOptions opts;
  opts.NameFieldLabel = "Playlist:";
  // The file is deliberately not created: an existing one could bring up a question about
  // replacing it, and no step would answer that.
  opts.DefaultPath = dir.Join("Road trip.m3u");
  std::string label;
  auto got = save(opts, {
                            [&](HWND d) {
                              label = textOf(::GetDlgItem(d, 1090));
                              return true;
                            },
                            post(WM_COMMAND, IDOK),
                        });
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, dir.Join("Road trip.m3u"));
  EXPECT_EQ(label, "Playlist:");

  got = save(opts, {post(WM_COMMAND, IDCANCEL)});
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, "");
}

// ---- file dialogs' set-up, recorded ----------------------------------------------

// Stand-ins for the shell's dialog, item and item-array objects, written
// from the slot numbers the platform documents rather than from the
// declarations under test: a call through a wrong slot records as the
// wrong method. Each counts its references, which must come back.
std::vector<std::string>& calls = fakecom::calls();
using fakeObject = fakecom::object;
using fakecom::slotOf;

// The path a shell item gives for the file system, by its documented slot.
std::string displayName(void* item) {
  wchar_t* name = nullptr;
  using getName = HRESULT(WINAPI*)(void*, std::uint32_t, wchar_t**);
  // IUnknown takes slots 0 to 2, BindToHandler 3 and GetParent 4, which puts GetDisplayName at 5.
  if (slotOf<getName>(item, 5)(item, 0x80058000, &name) < 0) return "(no name)";
  return takeWstr(name);
}

using fakecom::at;
using fakecom::table;

struct fakeItem : fakeObject {
  std::wstring path;
  // What the item answers when asked for its name. A failure is returned before the out pointer is
  // written.
  HRESULT named = S_OK;
};
HRESULT WINAPI itemName(fakeItem* self, std::uint32_t form, wchar_t** out) {
  EXPECT_EQ(form, 0x80058000u);
  if (self->named < 0) return self->named;
  // Counts the terminator, so even an empty path takes two bytes. The block comes from the COM
  // task allocator because whoever asks for a display name must release it with CoTaskMemFree.
  size_t bytes = (self->path.size() + 1) * sizeof(wchar_t);
  *out = static_cast<wchar_t*>(::CoTaskMemAlloc(bytes));
  std::memcpy(*out, self->path.c_str(), bytes);
  return S_OK;
}
// Eight slots: three of IUnknown and five of IShellItem.
const auto itemTable = table<8>(at(5, &itemName));

struct fakeArray : fakeObject {
  // Each entry pairs the code to return with the item to hand out, so a test can give an item with
  // S_FALSE or a failure with no item.
  std::vector<std::pair<HRESULT, fakeItem*>> items;
};
HRESULT WINAPI arrayCount(fakeArray* self, DWORD* count) {
  *count = static_cast<DWORD>(self->items.size());
  return S_OK;
}
HRESULT WINAPI arrayItem(fakeArray* self, DWORD i, fakeObject** out) {
  auto [hr, item] = self->items.at(i);
  *out = item;
  // An interface handed out carries a reference that the caller must release. The tests check
  // afterwards that the count is back at 1.
  if (item) ++item->refs;
  return hr;
}
// Three slots of IUnknown and seven of IShellItemArray make ten, with GetCount at 7 and GetItemAt
// at 8.
const auto arrayTable = table<10>(at(7, &arrayCount), at(8, &arrayItem));

struct fakeDialog : fakeObject {
  HRESULT shown = S_OK;
  fakeArray* results = nullptr;  // the open dialog's
  fakeItem* result = nullptr;    // the save dialog's
};
void record(const char* method, const wchar_t* text) {
  calls.push_back(std::string(method) + " " + wstr(text));
}
HRESULT WINAPI dialogShow(fakeDialog* self, HWND owner) {
  calls.push_back(owner ? "Show owned" : "Show");
  return self->shown;
}
// Reads the type list as bare pointers, two to an entry, and not through filterSpec, so the layout
// itself is under test: entry 1 has its name at specs[2] and its pattern at specs[3].
HRESULT WINAPI dialogSetFileTypes(fakeDialog*, UINT count, const wchar_t* const* specs) {
  std::string text = "SetFileTypes";
  for (UINT i = 0; i < count; ++i) text += " " + wstr(specs[2 * i]) + "=" + wstr(specs[2 * i + 1]);
  calls.push_back(text);
  return S_OK;
}
HRESULT WINAPI dialogSetOptions(fakeDialog*, DWORD options) {
  char text[32];
  std::snprintf(text, sizeof text, "SetOptions 0x%lx", static_cast<unsigned long>(options));
  calls.push_back(text);
  return S_OK;
}
// The backend has to add its flags to these and keep them: a plain open dialog must end with
// 0x1808 | 0x40 = 0x1848, where 0x40 is FOS_FORCEFILESYSTEM.
HRESULT WINAPI dialogGetOptions(fakeDialog*, DWORD* options) {
  *options = 0x1808;  // what the system's dialog starts with
  calls.push_back("GetOptions");
  return S_OK;
}
HRESULT WINAPI dialogSetFolder(fakeDialog*, void* item) {
  calls.push_back("SetFolder " + displayName(item));
  return S_OK;
}
HRESULT WINAPI dialogSetFileName(fakeDialog*, const wchar_t* t) { return record("SetFileName", t), S_OK; }
HRESULT WINAPI dialogSetTitle(fakeDialog*, const wchar_t* t) { return record("SetTitle", t), S_OK; }
HRESULT WINAPI dialogSetOkButtonLabel(fakeDialog*, const wchar_t* t) {
  return record("SetOkButtonLabel", t), S_OK;
}
HRESULT WINAPI dialogSetFileNameLabel(fakeDialog*, const wchar_t* t) {
  return record("SetFileNameLabel", t), S_OK;
}
HRESULT WINAPI dialogGetResult(fakeDialog* self, fakeObject** out) {
  calls.push_back("GetResult");
  *out = self->result;
  // With no item set the call fails and leaves null in the out pointer, like a dialog that closed
  // without a result.
  if (!self->result) return E_FAIL;
  ++self->result->refs;
  return S_OK;
}
HRESULT WINAPI dialogGetResults(fakeDialog* self, fakeObject** out) {
  calls.push_back("GetResults");
  *out = self->results;
  if (!self->results) return E_FAIL;
  ++self->results->refs;
  return S_OK;
}
// The methods up to slot 26 belong to IFileDialog and sit at the same places in both kinds of
// dialog, so both tables share these entries.
#define ZEMI_DIALOG_SLOTS                                                                              \
  at(3, &dialogShow), at(4, &dialogSetFileTypes), at(9, &dialogSetOptions), at(10, &dialogGetOptions), \
      at(12, &dialogSetFolder), at(15, &dialogSetFileName), at(17, &dialogSetTitle),                   \
      at(18, &dialogSetOkButtonLabel), at(19, &dialogSetFileNameLabel), at(20, &dialogGetResult)
// Slots 27 and 28 are the open dialog's own, which makes 29 in all.
const auto openTable = table<29>(ZEMI_DIALOG_SLOTS, at(27, &dialogGetResults));
const auto saveTable = table<32>(ZEMI_DIALOG_SLOTS);  // its slot 27 is another method
#undef ZEMI_DIALOG_SLOTS

// Written out again and not taken from dialogs.h, so a wrong digit there fails the match in
// fakeCreate.
constexpr GUID kOpenClass = guid("dc1c5a9c-e88a-4dde-a5a1-60f82a20aef7"),
               kOpenIID = guid("d57c7288-d4ad-4768-be02-9d969532d960");
constexpr GUID kSaveClass = guid("c0b4e2f3-ba21-4773-8dba-335ec946eb8b"),
               kSaveIID = guid("84bccd23-5fde-4cdb-aea4-af64b83d78ab");

fakeDialog* madeDialog = nullptr;  // what the next creation hands out; null: the class is not registered
HRESULT WINAPI fakeCreate(const GUID& clsid, IUnknown* outer, DWORD context, const GUID& iid, void** out) {
  *out = nullptr;
  // Class and interface must belong together: asking the open class for the save interface matches
  // neither kind and fails the check below.
  bool openKind = sameGUID(clsid, kOpenClass) && sameGUID(iid, kOpenIID);
  bool saveKind = sameGUID(clsid, kSaveClass) && sameGUID(iid, kSaveIID);
  EXPECT_TRUE(openKind || saveKind);
  EXPECT_EQ(outer, nullptr);
  EXPECT_EQ(context, 1u);  // in process
  // Leaves before anything is recorded, so a refused creation adds nothing to calls.
  if (!madeDialog) return REGDB_E_CLASSNOTREG;
  // The table is chosen at creation, so one fakeDialog can serve as either kind. The reference
  // added next is the caller's to release.
  madeDialog->vtbl = openKind ? openTable.data() : saveTable.data();
  ++madeDialog->refs;
  *out = madeDialog;
  calls.push_back(openKind ? "create open" : "create save");
  return S_OK;
}

class RecordedDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // The list is shared by the tests in this process, so it is emptied after the base set-up, and
    // each test starts with its own calls alone.
    calls.clear();
    madeDialog = &dialog;
  }
  void TearDown() override {
    // The dialog is a member of the fixture and dies with it, so the global pointer must not
    // outlive the test.
    madeDialog = nullptr;
    EXPECT_EQ(dialog.refs, 1);  // every reference the backend took is back
  }
  static fakeItem item(const std::string& path, HRESULT named = S_OK) {
    fakeItem i;
    i.vtbl = itemTable.data();
    i.path = u16(path);
    i.named = named;
    return i;
  }

  // As a member the hook is in force from construction, before SetUp makes the backend.
  sysHook<decltype(sys::CoCreateInstance)> creation{sys::CoCreateInstance, &fakeCreate};
  fakeDialog dialog;
};

TEST_F(RecordedDialogTest, OpenDialogIsSetUpInOrderAndAnswersTheItemsThatReadAsPaths) {
  testing_support::TempDir dir;
  fakeItem a = item("C:\\Music\\a.mp3"), skipped = item("C:\\Music\\skipped.mp3"),
           nameless = item("C:\\Music\\nameless.mp3", E_FAIL), empty = item(""), c = item("C:\\Music\\c.mp3");
  fakeArray results;
  results.vtbl = arrayTable.data();
  // Only a and c may be answered. S_FALSE counts as a success in COM's sign test, yet that item
  // must be left out; so must the one whose name fails, the one with an empty path and the entry
  // that fails outright. None of them may end the loop early, as c comes last.
  results.items = {{S_OK, &a},     {S_FALSE, &skipped}, {S_OK, &nameless},
                   {S_OK, &empty}, {E_FAIL, nullptr},   {S_OK, &c}};
  dialog.results = &results;

  platform::OpenDialogOptions opts;
  opts.Title = "Add folders";
  opts.ButtonLabel = "_Add_";
  opts.DefaultPath = dir.Path();  // a folder: no file name
  opts.OpenFiles = opts.OpenDirectories = opts.Multiple = true;
  // Extensions are taken with or without a dot, so "png" and ".jpg" give *.png;*.jpg. The second
  // filter's type matches no extension and is dropped whole, and a lone "*" becomes *.*.
  opts.Filters = {
      {"Pictures", {"png", ".jpg"}, {}}, {"Nothing known", {}, {"audio/x-tidebox-none"}}, {"All", {"*"}, {}}};
  auto got = open(opts);
  ASSERT_TRUE(got.ok());
  EXPECT_THAT(*got, ElementsAre("C:\\Music\\a.mp3", "C:\\Music\\c.mp3"));
  // The options are the system's 0x1808 with 0x20 to pick folders, 0x40 for file-system items and
  // 0x200 for multiple selection: 0x1a68. SetOptions follows GetOptions because it replaces the
  // whole set.
  EXPECT_THAT(calls, ElementsAre("create open", "GetOptions", "SetOptions 0x1a68", "SetTitle Add folders",
                                 "SetOkButtonLabel Add", "SetFolder " + dir.Path(),
                                 "SetFileTypes Pictures=*.png;*.jpg All=*.*", "Show", "GetResults"));
  for (const fakeObject* o :
       std::initializer_list<const fakeObject*>{&results, &a, &skipped, &nameless, &empty, &c}) {
    EXPECT_EQ(o->refs, 1);
  }

  calls.clear();
  // The results are still attached, so the empty answer and the missing GetResults call show that
  // a cancelled dialog is not asked for them.
  dialog.shown = HRESULT_FROM_WIN32(ERROR_CANCELLED);
  got = open({});
  ASSERT_TRUE(got.ok());
  EXPECT_THAT(*got, IsEmpty());
  EXPECT_THAT(calls, ElementsAre("create open", "GetOptions", "SetOptions 0x1848", "Show"));
}

TEST_F(RecordedDialogTest, SaveDialogNamesTheFileInItsFolderWhetherOrNotTheFolderExists) {
  testing_support::TempDir dir;
  fakeItem chosen = item("C:\\Music\\Road trip.m3u");
  dialog.result = &chosen;
  platform::SaveDialogOptions opts;
  opts.NameFieldLabel = "Playlist:";
  opts.ShowHiddenFiles = true;
  opts.DefaultPath = dir.Join("Road trip.m3u");
  auto got = save(opts);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, "C:\\Music\\Road trip.m3u");
  // 0x1808 gains 0x40 for file-system items, 0x2 for the question before overwriting and
  // 0x10000000 for hidden files, giving 0x1000184a.
  EXPECT_THAT(calls, ElementsAre("create save", "GetOptions", "SetOptions 0x1000184a",
                                 "SetFileNameLabel Playlist:", "SetFolder " + dir.Path(),
                                 "SetFileName Road trip.m3u", "Show", "GetResult"));
  EXPECT_EQ(chosen.refs, 1);

  calls.clear();
  // GetResult now fails although Show succeeded; the backend must take that as nothing chosen and
  // answer an empty path without an error.
  dialog.result = nullptr;  // the dialog closed without an item
  // Clears the label and the hidden-files flag too, so the second run records no SetFileNameLabel
  // and its options fall back to 0x184a.
  opts = {};
  opts.DefaultPath = dir.Join("Missing/Road trip.m3u");  // no folder to open in: only the name
  got = save(opts);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, "");
  EXPECT_THAT(calls, ElementsAre("create save", "GetOptions", "SetOptions 0x184a",
                                 "SetFileName Road trip.m3u", "Show", "GetResult"));
}

TEST_F(RecordedDialogTest, ADialogTheSystemCannotMakeIsUnsupported) {
  // SetUp has just offered the fixture's dialog; taking it away makes fakeCreate answer that the
  // class is not registered.
  madeDialog = nullptr;
  auto opened = open({});
  ASSERT_FALSE(opened.ok());
  EXPECT_TRUE(opened.error().Is(base::ErrorKind::Unsupported));
  auto saved = save({});
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().Is(base::ErrorKind::Unsupported));
  EXPECT_THAT(calls, IsEmpty());
}

// ---- the file-type table -------------------------------------------------------------

// Walks of the table, and a name the walk is told is too long for its buffer.
int walks = 0;
const wchar_t* tooLong = L"";
LONG WINAPI countingEnum(HKEY key, DWORD index, LPWSTR name, LPDWORD length, LPDWORD reserved, LPWSTR cls,
                         LPDWORD clsLength, PFILETIME written) {
  // A walk begins at index 0, so counting those calls counts walks and not keys.
  if (index == 0) ++walks;
  // Calls the system's function directly: going through sys::RegEnumKeyExW, which the test points
  // here, would recurse without end.
  LONG rc = ::RegEnumKeyExW(key, index, name, length, reserved, cls, clsLength, written);
  if (rc == ERROR_SUCCESS && std::wcscmp(name, tooLong) == 0) return ERROR_MORE_DATA;
  return rc;
}

TEST_F(RecordedDialogTest, MimeTypesComeFromTheFileTypeTable) {
  privateRegistry classes(HKEY_CLASSES_ROOT);
  ASSERT_TRUE(classes.ok());
  // A complete entry, but countingEnum reports its name as too long. It must be passed over
  // without ending the walk, since the entries after it are still expected.
  classes.setText(L".aac", L"Content Type", L"audio/aac");
  classes.setText(L".heic", L"PerceivedType", L"Image");
  classes.setText(L".JPG", L"Content Type", L"image/jpeg");
  classes.setText(L".JPG", L"PerceivedType", L"image");
  classes.setText(L".long", L"Content Type", std::wstring(128, L'a'));             // 258 bytes with its NUL
  // This pair straddles the limit. Here 6 + 121 letters and the NUL make 128 wide characters, 256
  // bytes, and the value is kept; the 129 of .long make 258 bytes and that entry is left out.
  classes.setText(L".max", L"Content Type", L"image/" + std::wstring(121, L'm'));  // 256 bytes exactly
  // The stored size covers the text after the inner NUL as well, but the value must be read as
  // ending at the first one: image/x-cut.
  const wchar_t cut[] = L"image/x-cut\0rest";
  classes.set(L".cut", L"Content Type", REG_SZ, cut, sizeof(cut));
  DWORD number = 1;
  // A number under the name of a text value; its type has to be checked, and the entry is left
  // out.
  classes.set(L".num", L"Content Type", REG_DWORD, &number, sizeof(number));
  classes.setText(L".txt", L"Content Type", L"text/plain");
  // A dot with no extension after it, and below it a class name with no dot at all; neither is a
  // file extension, so neither may be listed.
  classes.setText(L".", L"Content Type", L"image/dot");
  classes.setText(L"jpegfile", L"Content Type", L"image/jpeg");
  tooLong = L".aac";
  walks = 0;
  sysHook countWalks(sys::RegEnumKeyExW, &countingEnum);

  std::vector<std::string> exts;
  for (const pure::mimeExtension& e : readMIMETypes().exts)
    exts.push_back(e.ext + "=" + e.contentType + "," + e.perceived);
  // The names and the perceived types come back in lower case, .JPG as .jpg and Image as image,
  // and an entry with just one of its two values is kept with the other empty.
  EXPECT_THAT(exts, ElementsAre(".cut=image/x-cut,", ".heic=,image", ".jpg=image/jpeg,image",
                                ".max=image/" + std::string(121, 'm') + ",", ".txt=text/plain,"));

  // Counts afresh, so the final check covers the dialog alone: three filters that name MIME types
  // must share a single walk of the table.
  walks = 0;
  dialog.shown = HRESULT_FROM_WIN32(ERROR_CANCELLED);
  platform::OpenDialogOptions opts;
  opts.Filters = {
      {"Images", {"jpg"}, {"image/*"}}, {"Audio", {}, {"audio/aac"}}, {"Text", {}, {" Text/Plain "}}};
  ASSERT_TRUE(open(opts).ok());
  EXPECT_THAT(calls, ::testing::Contains("SetFileTypes Images=*.jpg;*.cut;*.heic;*.max Text=*.txt"));
  EXPECT_EQ(walks, 1);
}

}  // namespace
}  // namespace zemi::windows
