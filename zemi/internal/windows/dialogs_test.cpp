// The dialogs as the user meets them, driven inside their modal loops, and
// the file dialogs' set-up recorded by a stand-in dialog object.
#include "zemi/internal/windows/dialogs.h"

#include "testing/fakebackend/fixture.h"
#include "testing/support/temp_dir.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syshook.h"
#include "zemi/internal/windows/window.h"

#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zemi::windows {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::fakebackend::RecordingAppHandler;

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
  HWND found = nullptr;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND hwnd, LPARAM out) -> BOOL {
        if (classOf(hwnd) != "#32770") return TRUE;
        *reinterpret_cast<HWND*>(out) = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// A check box among the dialog's children, found by its label.
HWND childWithText(HWND dialog, const std::string& text) {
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
    if (!d) return;
    HWND dialog = threadDialog();
    if (!dialog) return;
    if (++d->ticks_ > 500) {  // about ten seconds
      ADD_FAILURE() << "the dialog did not close";
      ::PostMessageW(dialog, WM_CLOSE, 0, 0);
      return;
    }
    if (d->next_ < d->steps_.size() && d->steps_[d->next_](dialog)) ++d->next_;
  }

  static inline dialogDriver* current = nullptr;
  std::vector<step> steps_;
  size_t next_ = 0;
  int ticks_ = 0;
  UINT_PTR timer_ = 0;
};

// Steps the drivers use.
dialogDriver::step post(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
  return [=](HWND dialog) { return ::PostMessageW(dialog, msg, wParam, lParam) != FALSE; };
}
// Types into the file dialogs' name field.
dialogDriver::step typeName(const std::string& name) {
  return [=](HWND dialog) {
    HWND field = ::GetDlgItem(dialog, 1152);
    return field && ::SetWindowTextW(field, u16(name).c_str());
  };
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = std::make_shared<Backend>();
    ASSERT_TRUE(backend->Init(std::make_shared<RecordingAppHandler>(), {"Tidebox Test", "", ""}).ok());
    dialogs = backend->Dialogs();
  }

  base::Result<platform::MessageBoxResult> messageBox(const platform::MessageBoxOptions& opts,
                                                      std::vector<dialogDriver::step> steps,
                                                      std::shared_ptr<platform::Window> owner = nullptr) {
    dialogDriver driver(std::move(steps));
    int calls = 0;
    base::Result<platform::MessageBoxResult> got = base::Error("no answer");
    dialogs->ShowMessageBox(owner, std::make_shared<platform::MessageBoxOptions>(opts), [&](auto r) {
      ++calls;
      got = std::move(r);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(driver.finished());
    return got;
  }

  base::Result<std::vector<std::string>> open(const platform::OpenDialogOptions& opts,
                                              std::vector<dialogDriver::step> steps) {
    dialogDriver driver(std::move(steps));
    int calls = 0;
    base::Result<std::vector<std::string>> got = base::Error("no answer");
    dialogs->ShowOpenDialog(nullptr, std::make_shared<platform::OpenDialogOptions>(opts), [&](auto r) {
      ++calls;
      got = std::move(r);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(driver.finished());
    return got;
  }

  base::Result<std::string> save(const platform::SaveDialogOptions& opts, std::vector<dialogDriver::step> steps) {
    dialogDriver driver(std::move(steps));
    int calls = 0;
    base::Result<std::string> got = base::Error("no answer");
    dialogs->ShowSaveDialog(nullptr, std::make_shared<platform::SaveDialogOptions>(opts), [&](auto r) {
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
  opts.CancelID = 2;
  opts.CheckboxLabel = "Do not ask again";
  std::string title, labels;
  HWND owner = nullptr;
  auto got = messageBox(opts,
                        {
                            [&](HWND d) {
                              title = textOf(d);
                              owner = ::GetWindow(d, GW_OWNER);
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
  opts.CancelID = 4;
  opts.CheckboxChecked = true;  // no label: no check box to keep it
  std::string title, ok;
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
  sysHook noTaskDialog(sys::TaskDialogIndirect, nullptr);
  platform::MessageBoxOptions opts;
  opts.Type = "warning";
  opts.Message = "Save the playlist?";
  opts.Detail = "It has unsaved changes.";
  opts.Buttons = {"Save", "Discard", "Cancel"};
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
                                      text = childWithText(d, "Save the playlist?\n\nIt has unsaved changes.");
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
  opts.ButtonLabel = "_Add";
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
  got = open(many, {typeName("\"song.mp3\" \"other.mp3\""), post(WM_COMMAND, IDOK)});
  ASSERT_TRUE(got.ok());
  EXPECT_THAT(*got, ElementsAre(song, other));
}

TEST_F(DialogTest, OpenDialogPicksFoldersAndCancellingAnswersNothing) {
  testing_support::TempDir dir;
  std::string albums = dir.MakeDir("Albums");
  dir.WriteFile("song.mp3");
  platform::OpenDialogOptions folders;
  folders.OpenDirectories = folders.OpenFiles = true;
  folders.DefaultPath = dir.Path();
  auto got = open(folders, {typeName("Albums"), post(WM_COMMAND, IDOK)});
  ASSERT_TRUE(got.ok());
  EXPECT_THAT(*got, ElementsAre(albums));

  platform::OpenDialogOptions files;
  files.DefaultPath = dir.Join("song.mp3");
  got = open(files, {post(WM_COMMAND, IDCANCEL)});
  ASSERT_TRUE(got.ok());
  EXPECT_THAT(*got, IsEmpty());
}

TEST_F(DialogTest, SaveDialogAnswersThePathOfTheNameInItsFolder) {
  testing_support::TempDir dir;
  platform::SaveDialogOptions opts;
  opts.NameFieldLabel = "Playlist:";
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

}  // namespace
}  // namespace zemi::windows
