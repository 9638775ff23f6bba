/*
 * Plays the part of the platform for tests: a mutex-guarded message queue stands in for the native
 * event loop, and the services keep in memory what they were told and answer with values that a
 * test sets. Run, Step, Pump and PumpUntil take messages from the queue on the UI thread, and
 * Handle turns them into handler calls or runs the posted work. Dialogs, notifications and cookie
 * calls deliver their results as posted work, so a callback comes only once the loop is pumped.
 * Backend and services share one Shared object with the lock, the violation list and the post
 * hook. Init stores the handler and opens the gate that Signal and Wake check.
 */
#include "testing/fakebackend/fakebackend.h"

#include <algorithm>

namespace testing::fakebackend {

namespace {

constexpr const char* kNoOp = "";

// Calls MenuItemClicked of the window's handler, else of the application's.
void ReportClick(FakeBackend& b, const std::shared_ptr<platform::Window>& window, std::int64_t id) {
  // A null window, one of another type or one without a handler falls through to the application's
  // handler. With neither handler the click is dropped.
  if (auto w = std::dynamic_pointer_cast<FakeWindow>(window); w && w->handler) {
    w->handler->MenuItemClicked(id);
  } else if (b.handler()) {
    b.handler()->MenuItemClicked(id);
  }
}

}  // namespace

// ---- Shared ---------------------------------------------------------------------

void Shared::CheckUI(const char* op) {
  // The violation is only recorded and the operation still goes ahead, so a test has to look at
  // Violations to notice a call from the wrong thread.
  if (!OnUI()) Violation(std::string(op) + " called off the UI thread");
}

// Takes mu itself, and std::mutex is not recursive: calling this, or CheckUI, with mu already held
// would deadlock.
void Shared::Violation(std::string what) {
  std::lock_guard<std::mutex> lock(mu);
  violations.push_back(std::move(what));
}

// Hands out a copy made under the lock, so the caller can walk it while other threads still add
// violations.
std::vector<std::string> Shared::Violations() {
  std::lock_guard<std::mutex> lock(mu);
  return violations;
}

// ---- The loop ---------------------------------------------------------------------

std::shared_ptr<FakeBackend> FakeBackend::New(Options options) {
  // Both arms convert to FakeBackend*, so the shared_ptr deletes through the base class and relies
  // on its destructor being virtual.
  std::shared_ptr<FakeBackend> b(options.window_state_backend ? new FakeWindowStateBackend(options)
                                                              : new FakeBackend(options));
  // A strong pointer here would close a cycle from the backend through shared_ and post back to
  // the backend, and it would never be freed. With the weak one, work posted after the backend is
  // gone is dropped.
  std::weak_ptr<FakeBackend> weak = b;
  b->shared_->post = [weak](std::function<void()> work) {
    if (auto self = weak.lock()) self->Post(std::move(work));
  };
  return b;
}

// The services all get the same Shared, hence one lock, one violation list and one post hook. The
// hook is not installed yet at this point: New does that once a shared_ptr exists to take the weak
// pointer from.
FakeBackend::FakeBackend(Options options) : options_(options), shared_(std::make_shared<Shared>()) {
  clipboard = std::make_shared<FakeClipboard>(shared_);
  dialogs = std::make_shared<FakeDialogs>(shared_);
  shell = std::make_shared<FakeShell>(shared_);
  screen = std::make_shared<FakeScreen>(shared_);
  theme = std::make_shared<FakeTheme>(shared_);
  power = std::make_shared<FakePower>(shared_);
  network = std::make_shared<FakeNetwork>(shared_);
  secrets = std::make_shared<FakeSecrets>(shared_);
  now_playing = std::make_shared<FakeNowPlaying>(shared_);
  app = std::make_shared<FakeAppController>(shared_);
}

FakeBackend::~FakeBackend() = default;

// Can be called from any thread. Only Run asks for the front; everything else keeps the order in
// which it was queued.
void FakeBackend::Enqueue(Message m, bool front) {
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    if (front) {
      queue_.push_front(std::move(m));
    } else {
      queue_.push_back(std::move(m));
    }
  }
  // Notified after the lock is released, so a woken loop can take the mutex straight away.
  shared_->cv.notify_all();
}

// Returns false for Quit alone, which is what ends Run. Callers must not hold mu, because the
// handler or the work may call Signal, Post or Quit, which lock it.
bool FakeBackend::Handle(Message m) {
  switch (m.kind) {
    case Kind::Quit:
      return false;
    case Kind::Signal:
      // Cleared before the dispatch, so a Signal made during it posts again.
      signal_pending_.store(false);
      ++dispatches_;
      if (handler_) handler_->Dispatch();
      return true;
    case Kind::Ready:
      if (handler_) handler_->Ready();
      return true;
    case Kind::Wake:
      return true;
    case Kind::Work:
      // Calling an empty std::function would throw, so empty work is skipped.
      if (m.work) m.work();
      return true;
  }
  return true;
}

// Handles at most as many messages as were queued on entry, so work that posts itself again cannot
// keep one pass going forever. With A, Quit, B queued and A posting C, three messages are taken: A
// and B run, the quit is remembered, and the queue ends as C, Quit with true returned.
bool FakeBackend::HandlePending() {
  size_t pending;
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    pending = queue_.size();
  }
  bool quit = false;
  for (size_t i = 0; i < pending; ++i) {
    Message m;
    {
      std::lock_guard<std::mutex> lock(shared_->mu);
      // A handler may pump the loop itself and take messages that were counted above, so the queue
      // can run out before the count does.
      if (queue_.empty()) break;
      m = std::move(queue_.front());
      queue_.pop_front();
    }
    if (m.kind == Kind::Quit) {
      quit = true;
      continue;
    }
    // Called with the lock released, since the message may queue more.
    Handle(std::move(m));
  }
  // Several quits taken in one pass become a single one, placed behind whatever was posted in the
  // meantime.
  if (quit) Enqueue({Kind::Quit, nullptr});  // kept for the outer loop
  return quit;
}

// A second Init is recorded as a violation but still replaces the handler and the options. With
// init_error set it returns before anything is stored, so the gate for signals is left as it was.
base::Status FakeBackend::Init(std::shared_ptr<platform::AppHandler> handler, const platform::AppOptions& options) {
  shared_->CheckUI("Init");
  if (initialized_) shared_->Violation("Init called twice");
  if (init_error) return *init_error;
  handler_ = std::move(handler);
  app_options = options;
  initialized_ = true;
  // Stored last, so a Signal from another thread passes the gate only once handler_ is in place.
  accepting_.store(true);
  return base::Ok();
}

bool FakeBackend::IsMainThread() { return shared_->OnUI(); }

// Meant for any thread, hence no CheckUI. A signal that comes before the gate is open is not
// queued for later, only counted in signals_dropped_.
void FakeBackend::Signal() {
  if (!accepting_.load()) {
    std::lock_guard<std::mutex> lock(shared_->mu);
    ++signals_dropped_;
    return;
  }
  // The exchange lets just the first caller queue a message. Three signals before the loop gets
  // there give one Dispatch; a fourth, made while that Dispatch runs, finds the flag cleared and
  // queues another.
  if (signal_pending_.exchange(true)) return;  // one is pending: folded into it
  Enqueue({Kind::Signal, nullptr});
}

// The message does nothing when handled. Its use is to end a wait: Step returns, and PumpUntil
// tests its condition again. Unlike signals, wakes are not folded together.
void FakeBackend::Wake() {
  if (!accepting_.load()) return;
  Enqueue({Kind::Wake, nullptr});
}

// Waits at most step_wait for a message, then handles one batch. A timeout needs no special case,
// as HandlePending does nothing on an empty queue. A quit that was kept counts as a message here,
// so Step does not wait while one is queued.
void FakeBackend::Step() {
  shared_->CheckUI("Step");
  {
    // The inner scope drops the lock before HandlePending, which takes it again.
    std::unique_lock<std::mutex> lock(shared_->mu);
    shared_->cv.wait_for(lock, options_.step_wait, [&] { return !queue_.empty(); });
  }
  HandlePending();
}

// Blocks until a Quit is taken from the queue. Messages behind that Quit stay queued and are not
// handled by this call.
base::Status FakeBackend::Run() {
  shared_->CheckUI("Run");
  if (running_) shared_->Violation("Run called while running");
  running_ = true;
  // Goes to the front so that the handler hears Ready before any signal or work queued since Init.
  Enqueue({Kind::Ready, nullptr}, /*front=*/true);
  for (;;) {
    Message m;
    {
      std::unique_lock<std::mutex> lock(shared_->mu);
      // There is no timeout: a test that never posts a quit hangs here.
      shared_->cv.wait(lock, [&] { return !queue_.empty(); });
      m = std::move(queue_.front());
      queue_.pop_front();
    }
    if (!Handle(std::move(m))) break;
  }
  running_ = false;
  return base::Ok();
}

// Only queues the request, so messages already in the queue are handled first.
void FakeBackend::Quit() {
  shared_->CheckUI("Quit");
  Enqueue({Kind::Quit, nullptr});
}

// Has no thread check and does not look at accepting_, so work can be queued from any thread and
// even before Init.
void FakeBackend::Post(std::function<void()> work) { Enqueue({Kind::Work, std::move(work)}); }

// Lets a test call the application handler from inside the loop, as the platform would. The
// handler is looked up when the work runs; without one the callback is dropped.
void FakeBackend::Inject(std::function<void(platform::AppHandler&)> callback) {
  Post([this, callback = std::move(callback)] {
    if (handler_) callback(*handler_);
  });
}

// Handles what is queued now without waiting. True means a quit was among it and has been put
// back.
bool FakeBackend::Pump() {
  shared_->CheckUI("Pump");
  return HandlePending();
}

// Tests done on the UI thread between batches, without the lock, and returns whether it held. The
// deadline limits the waiting and not the work: while messages keep coming, batches are still
// handled after it has passed.
bool FakeBackend::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  shared_->CheckUI("PumpUntil");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A kept quit is no work: wait for something else.
  auto work = [&] {
    // Runs with mu held, as wait_until calls it under the lock. If quits counted, the one
    // HandlePending puts back would satisfy the wait every time and the loop would spin instead of
    // timing out.
    return std::any_of(queue_.begin(), queue_.end(), [](const Message& m) { return m.kind != Kind::Quit; });
  };
  while (!done()) {
    {
      std::unique_lock<std::mutex> lock(shared_->mu);
      // One last look at done on timeout, as it may have become true on another thread without any
      // message.
      if (!shared_->cv.wait_until(lock, deadline, work)) return done();
    }
    HandlePending();
  }
  return true;
}

// Looks for a quit without taking it, so Run still finds it.
bool FakeBackend::quit_pending() {
  std::lock_guard<std::mutex> lock(shared_->mu);
  return std::any_of(queue_.begin(), queue_.end(), [](const Message& m) { return m.kind == Kind::Quit; });
}

std::int64_t FakeBackend::signals_dropped() {
  std::lock_guard<std::mutex> lock(shared_->mu);
  return signals_dropped_;
}

// ---- Backend operations --------------------------------------------------------------

std::shared_ptr<platform::AppController> FakeBackend::App() { return shared_->CheckUI("App"), app; }

// Returns a copy of the list the test filled in, and never an error.
base::Result<std::vector<platform::Application>> FakeBackend::Applications() {
  shared_->CheckUI("Applications");
  return applications;
}

// The comma operator runs the thread check first and then yields the service. The accessors below
// use the same form.
std::shared_ptr<platform::Clipboard> FakeBackend::Clipboard() { return shared_->CheckUI("Clipboard"), clipboard; }
std::shared_ptr<platform::Dialogs> FakeBackend::Dialogs() { return shared_->CheckUI("Dialogs"), dialogs; }
std::string FakeBackend::Name() { return "fake"; }
std::shared_ptr<platform::Network> FakeBackend::Network() { return shared_->CheckUI("Network"), network; }
std::shared_ptr<platform::NowPlaying> FakeBackend::NowPlaying() {
  return shared_->CheckUI("NowPlaying"), now_playing;
}
std::shared_ptr<platform::Power> FakeBackend::Power() { return shared_->CheckUI("Power"), power; }
std::shared_ptr<platform::Screen> FakeBackend::Screen() { return shared_->CheckUI("Screen"), screen; }
std::shared_ptr<platform::Secrets> FakeBackend::Secrets() { return shared_->CheckUI("Secrets"), secrets; }
std::shared_ptr<platform::Shell> FakeBackend::Shell() { return shared_->CheckUI("Shell"), shell; }
std::shared_ptr<platform::Theme> FakeBackend::Theme() { return shared_->CheckUI("Theme"), theme; }
bool FakeBackend::NotificationsSupported() { return shared_->CheckUI("NotificationsSupported"), notifications_supported; }
bool FakeBackend::WebViewAvailable() { return shared_->CheckUI("WebViewAvailable"), webview_available; }

// The saved bounds are recorded even when they are refused, and an unset fits refuses them all. On
// success the caller's options are changed in place, so they must not be null then.
bool FakeWindowStateBackend::RestoreWindowState(std::shared_ptr<platform::WindowOptions> options,
                                                const platform::Rect& saved) {
  shared()->CheckUI("RestoreWindowState");
  restores.push_back(saved);
  if (!fits || !fits(saved)) return false;
  options->StateBounds = saved;
  // Centering is switched off along with the restored bounds, so that the options do not ask for
  // two positions.
  options->Center = false;
  return true;
}

base::Result<std::shared_ptr<platform::FileWatch>> FakeBackend::NewFileWatch(
    std::function<void(const platform::FileWatchNotice&)> notice) {
  shared_->CheckUI("NewFileWatch");
  auto w = std::make_shared<FakeFileWatch>(shared_, std::move(notice));
  // The backend keeps its own reference, so a test can call Notify on the watch it handed out.
  // Trays and windows are kept the same way.
  file_watches.push_back(w);
  return std::shared_ptr<platform::FileWatch>(w);
}

base::Result<std::shared_ptr<platform::Tray>> FakeBackend::NewTray(std::shared_ptr<platform::TrayHandler> handler) {
  shared_->CheckUI("NewTray");
  auto t = std::make_shared<FakeTray>(shared_, std::move(handler));
  trays.push_back(t);
  return std::shared_ptr<platform::Tray>(t);
}

base::Result<std::shared_ptr<platform::Window>> FakeBackend::NewWindow(
    std::shared_ptr<platform::WindowOptions> options, std::shared_ptr<platform::WindowHandler> handler) {
  shared_->CheckUI("NewWindow");
  // Checked before anything is made or recorded, so a failed call leaves no entry in windows.
  if (new_window_error) return *new_window_error;
  // Null options become defaults, so window_maker and FakeWindow get a real object.
  if (!options) options = std::make_shared<platform::WindowOptions>();
  std::shared_ptr<FakeWindow> w;
  // A test can supply its own FakeWindow through window_maker. An error from it is passed on and
  // nothing is added to windows.
  if (window_maker) {
    auto made = window_maker(std::move(options), std::move(handler));
    if (!made) return made.error();
    w = std::move(*made);
  } else {
    w = std::make_shared<FakeWindow>(shared_, this, std::move(options), std::move(handler));
  }
  windows.push_back(w);
  return std::shared_ptr<platform::Window>(w);
}

// Menu and point are recorded together, even when null or absent, so equal indexes in the two
// lists belong to one call. The on_popup hook plays the user: it returns the id of the chosen
// item, or nothing when the menu is dismissed.
void FakeBackend::PopupMenu(std::shared_ptr<platform::Menu> menu, std::shared_ptr<platform::Window> window,
                            std::optional<platform::Point> point) {
  shared_->CheckUI("PopupMenu");
  popups.push_back(menu);
  popup_points.push_back(point);
  if (!menu || !on_popup) return;
  std::optional<std::int64_t> chosen = on_popup(*menu);
  if (!chosen) return;
  // The command arrives after the menu has closed, as WM_COMMAND does.
  std::weak_ptr<FakeBackend> weak = weak_from_this();
  Post([weak, window, id = *chosen] {
    if (auto self = weak.lock()) ReportClick(*self, window, id);
  });
}

base::Status FakeBackend::RegisterHotkey(std::int64_t id, const std::string& accelerator) {
  shared_->CheckUI("RegisterHotkey");
  // Registering an id again replaces its accelerator. No conflict is detected, so the call
  // succeeds whatever the accelerator is.
  hotkeys[id] = accelerator;
  return base::Ok();
}

void FakeBackend::UnregisterHotkey(std::int64_t id) {
  shared_->CheckUI("UnregisterHotkey");
  hotkeys.erase(id);
}

void FakeBackend::RemoveAllNotifications() {
  shared_->CheckUI("RemoveAllNotifications");
  notifications.clear();
}

void FakeBackend::RemoveNotification(const std::string& id) {
  shared_->CheckUI("RemoveNotification");
  notifications.erase(id);
}

base::Status FakeBackend::ReplaceFile(const std::string& target, const std::string& replacement) {
  shared_->CheckUI("ReplaceFile");
  // Only the pair of paths is recorded; no file is touched.
  replaced_files.emplace_back(target, replacement);
  return base::Ok();
}

void FakeBackend::SetApplicationMenu(std::shared_ptr<platform::Menu> menu) {
  shared_->CheckUI("SetApplicationMenu");
  // Copied, because the next line moves the pointer away. This one is the current menu that
  // UpdateMenuItem changes, while the list keeps the earlier ones as well.
  application_menu = menu;
  application_menus.push_back(std::move(menu));
}

void FakeBackend::ShowNotification(std::shared_ptr<platform::Notification> notification, platform::DoneFunc done) {
  shared_->CheckUI("ShowNotification");
  // Stored under its ID even if notification_error is set, and a later notification with the same
  // ID takes its place.
  if (notification) notifications[notification->ID] = notification;
  auto once = Once<base::Status>(shared_, "ShowNotification", std::move(done));
  // The outcome is fixed at the time of the call. Changing notification_error before the loop is
  // pumped does not alter it.
  base::Status outcome = notification_error ? base::Status(*notification_error) : base::Ok();
  Post([once, outcome] { once(outcome); });
}

// Applies the item to the current application menu and to the menus of the windows and trays this
// backend made. Pop-up menus and the dock menu are left alone. A null item is recorded but goes no
// further.
void FakeBackend::UpdateMenuItem(std::shared_ptr<platform::MenuItem> item) {
  shared_->CheckUI("UpdateMenuItem");
  updated_items.push_back(item);
  if (!item) return;
  platform::Apply(application_menu, *item);
  for (auto& w : windows) platform::Apply(w->menu, *item);
  for (auto& t : trays) platform::Apply(t->menu, *item);
}

// ---- Clipboard -------------------------------------------------------------------------

void FakeClipboard::Replace(transfer::Data next, bool lazily, std::function<void()> released) {
  // The new callback and content are in place before the old callback runs, so one that reads or
  // writes the clipboard again sees the new state. The exchange also takes the old callback out,
  // so it cannot run a second time.
  std::function<void()> old = std::exchange(released_, std::move(released));
  data = std::move(next);
  concealed = lazily;
  if (old) old();
}

std::vector<std::string> FakeClipboard::AvailableFormats() { return s_->CheckUI("AvailableFormats"), data.Formats(); }

void FakeClipboard::Clear() {
  s_->CheckUI("Clipboard.Clear");
  Replace({}, false, nullptr);
}

// Content written lazily goes away and its released callback runs. After a successful Flush, or an
// ordinary write, concealed is false and the content outlives the close.
void FakeClipboard::Close() {
  s_->CheckUI("Clipboard.Close");
  ++closes;
  if (concealed) Replace({}, false, nullptr);  // what this program still provided goes
}

// Turns lazily provided content into held data. If flush_error is set or Materialize fails, data
// and concealed stay as they were, so a later try can still succeed. The released callback is not
// run here but at the next Replace.
base::Status FakeClipboard::Flush() {
  s_->CheckUI("Clipboard.Flush");
  ++flushes;
  if (flush_error) return *flush_error;
  if (!concealed) return base::Ok();
  base::Result<transfer::Data> held = data.Materialize(data.Formats());
  if (!held.ok()) return held.error();
  data = std::move(held).value();
  concealed = false;
  return base::Ok();
}

std::vector<transfer::Format> FakeClipboard::Formats() { return s_->CheckUI("Clipboard.Formats"), data.Formats(); }

base::Result<transfer::Data> FakeClipboard::ReadData(const std::vector<transfer::Format>& wanted) {
  s_->CheckUI("ReadData");
  return data.Materialize(wanted);
}

// When Read has no value for the format the fallback is returned, so these three readers cannot
// tell the caller that something was missing.
std::string FakeClipboard::ReadHTML() { return s_->CheckUI("ReadHTML"), data.Read(transfer::kHTML).value_or(""); }
platform::Bytes FakeClipboard::ReadImage() { return s_->CheckUI("ReadImage"), data.Read(transfer::kPNG).value_or(""); }
std::string FakeClipboard::ReadText() { return s_->CheckUI("ReadText"), data.Read(transfer::kTextPlain).value_or(""); }

base::Status FakeClipboard::WriteData(const transfer::Data& next, bool lazily, std::function<void()> released) {
  s_->CheckUI("WriteData");
  // With no formats there is nothing to hold on to. The old content is released first, by Replace,
  // and then the new callback runs at once instead of being stored.
  if (next.Formats().empty()) {
    Replace({}, false, nullptr);
    if (released) released();
    return base::Ok();
  }
  Replace(next, lazily, std::move(released));
  return base::Ok();
}

void FakeClipboard::WriteHTML(const std::string& html) {
  s_->CheckUI("WriteHTML");
  // The whole content is replaced by one item in one format, so text written before is gone. It is
  // not lazy and has no callback, so Close leaves it alone.
  Replace(transfer::NewData({transfer::NewItem({transfer::Bytes(transfer::kHTML, html)})}), false, nullptr);
}

base::Status FakeClipboard::WriteImage(const platform::Bytes& png) {
  s_->CheckUI("WriteImage");
  Replace(transfer::NewData({transfer::NewItem({transfer::Bytes(transfer::kPNG, png)})}), false, nullptr);
  return base::Ok();
}

void FakeClipboard::WriteText(const std::string& text) {
  s_->CheckUI("WriteText");
  Replace(transfer::TextData(text), false, nullptr);
}

// ---- Dialogs ---------------------------------------------------------------------------

void FakeDialogs::ShowMessageBox(std::shared_ptr<platform::Window> owner,
                                 std::shared_ptr<platform::MessageBoxOptions> options,
                                 std::function<void(base::Result<platform::MessageBoxResult>)> done) {
  s_->CheckUI("ShowMessageBox");
  message_boxes.push_back(options);
  owners.push_back(owner);
  auto once = Once<base::Result<platform::MessageBoxResult>>(s_, "ShowMessageBox", std::move(done));
  // The hook is looked up when the work runs, so a test may still set on_message_box after the box
  // was shown. Options are read at that time too, and null ones become defaults.
  s_->post([this, options, once] {
    platform::MessageBoxOptions o = options ? *options : platform::MessageBoxOptions{};
    // Without a hook the answer is the cancel button, with the checkbox as the options had it.
    once(on_message_box ? on_message_box(o)
                        : base::Result<platform::MessageBoxResult>(platform::MessageBoxResult{o.CancelID, o.CheckboxChecked}));
  });
}

void FakeDialogs::ShowOpenDialog(std::shared_ptr<platform::Window> owner,
                                 std::shared_ptr<platform::OpenDialogOptions> options,
                                 std::function<void(base::Result<std::vector<std::string>>)> done) {
  s_->CheckUI("ShowOpenDialog");
  opens.push_back(options);
  owners.push_back(owner);
  auto once = Once<base::Result<std::vector<std::string>>>(s_, "ShowOpenDialog", std::move(done));
  s_->post([this, options, once] {
    // Without a hook the dialog succeeds with no paths chosen, which is not an error.
    once(on_open ? on_open(options ? *options : platform::OpenDialogOptions{})
                 : base::Result<std::vector<std::string>>(std::vector<std::string>{}));
  });
}

void FakeDialogs::ShowSaveDialog(std::shared_ptr<platform::Window> owner,
                                 std::shared_ptr<platform::SaveDialogOptions> options,
                                 std::function<void(base::Result<std::string>)> done) {
  s_->CheckUI("ShowSaveDialog");
  saves.push_back(options);
  owners.push_back(owner);
  auto once = Once<base::Result<std::string>>(s_, "ShowSaveDialog", std::move(done));
  s_->post([this, options, once] {
    once(on_save ? on_save(options ? *options : platform::SaveDialogOptions{}) : base::Result<std::string>(std::string()));
  });
}

// ---- Shell -----------------------------------------------------------------------------

base::Status FakeShell::Record(const char* op, const std::string& arg) {
  s_->CheckUI(op);
  // Locked only after CheckUI, which takes the same mutex when it records a violation. The lock
  // lets Calls be read from any thread.
  std::lock_guard<std::mutex> lock(s_->mu);
  calls_.push_back(std::string(op) + " " + arg);
  return error ? base::Status(*error) : base::Ok();
}

std::vector<std::string> FakeShell::Calls() {
  std::lock_guard<std::mutex> lock(s_->mu);
  return calls_;
}

void FakeShell::Beep() { (void)Record("Beep", kNoOp); }
base::Result<platform::Bytes> FakeShell::FileIcon(const std::string& path, std::int64_t size) {
  base::Status st = Record("FileIcon", path);
  if (!st.ok()) return st.error();
  // The bytes are a readable marker and no real image: path "/a" with size 16 gives "icon:/a:16".
  // TypeIcon builds its result the same way.
  return platform::Bytes("icon:" + path + ":" + std::to_string(size));
}
base::Status FakeShell::OpenApplication(const std::string& pathOrID) { return Record("OpenApplication", pathOrID); }
base::Status FakeShell::OpenExternal(const std::string& url) { return Record("OpenExternal", url); }
base::Status FakeShell::OpenPath(const std::string& path) { return Record("OpenPath", path); }
base::Status FakeShell::PreviewItem(const std::string& path) {
  (void)Record("PreviewItem", path);
  return platform::ErrUnsupported;  // as on Windows
}
void FakeShell::ShowItemInFolder(const std::string& path) { (void)Record("ShowItemInFolder", path); }
base::Status FakeShell::TrashItem(const std::string& path) { return Record("TrashItem", path); }
base::Result<platform::Bytes> FakeShell::TypeIcon(const std::string& type, std::int64_t size) {
  base::Status st = Record("TypeIcon", type);
  if (!st.ok()) return st.error();
  return platform::Bytes("icon:" + type + ":" + std::to_string(size));
}

// ---- Screen, theme, power, network, secrets, now playing --------------------------------

platform::Point FakeScreen::CursorPoint() { return s_->CheckUI("CursorPoint"), cursor; }
std::vector<platform::Display> FakeScreen::Displays() { return s_->CheckUI("Displays"), displays; }

platform::FontRendering FakeTheme::FontRendering() { return s_->CheckUI("FontRendering"), platform::FontRendering{}; }
// A source of "dark" or "light" wins over the system setting; any other value follows system_dark.
// With source "light" and system_dark true the answer is false.
bool FakeTheme::IsDark() {
  s_->CheckUI("IsDark");
  if (source == "dark") return true;
  if (source == "light") return false;
  return system_dark;
}
platform::Preferences FakeTheme::Preferences() { return s_->CheckUI("Preferences"), preferences; }
void FakeTheme::SetSource(const std::string& src) {
  s_->CheckUI("SetSource");
  source = src;
  sources.push_back(src);
}
std::string FakeTheme::UIFont() { return s_->CheckUI("UIFont"), std::string(); }

platform::Duration FakePower::IdleTime() { return s_->CheckUI("IdleTime"), idle; }
// A refused request gives an empty release, so the caller must check it before calling. Otherwise
// awake_holds goes up by one until the release is called.
platform::Release FakePower::KeepAwake(bool, const std::string&) {
  s_->CheckUI("KeepAwake");
  if (refuse_keep_awake) return nullptr;
  ++awake_holds;
  // The flag is shared by copies of the release, so a hold is given back once however often they
  // are called. With two holds, calling the first release twice leaves awake_holds at 1.
  auto released = std::make_shared<bool>(false);
  return [this, released] {
    if (!std::exchange(*released, true)) --awake_holds;
  };
}
platform::Release FakePower::KeepRunning(const std::string&) {
  s_->CheckUI("KeepRunning");
  // Nothing is counted here, so the release has nothing to undo.
  return [] {};
}
bool FakePower::OnBattery() { return s_->CheckUI("OnBattery"), on_battery; }
void FakePower::Watch() { s_->CheckUI("Power.Watch"), watching = true; }

platform::NetworkStatus FakeNetwork::Status() { return s_->CheckUI("Network.Status"), status; }
void FakeNetwork::Watch() { s_->CheckUI("Network.Watch"), watching = true; }

base::Status FakeSecrets::DeleteSecret(const std::string& service, const std::string& account) {
  s_->CheckUI("DeleteSecret");
  // Erasing a pair that is not stored does nothing, so deleting a missing secret also succeeds.
  secrets.erase({service, account});
  return base::Ok();
}
base::Result<platform::Bytes> FakeSecrets::Secret(const std::string& service, const std::string& account) {
  s_->CheckUI("Secret");
  auto it = secrets.find({service, account});
  // Reading differs from deleting here: a missing pair of service and account is an error.
  if (it == secrets.end()) return platform::ErrSecretNotFound;
  return it->second;
}
base::Status FakeSecrets::SetSecret(const std::string& service, const std::string& account,
                                    const platform::Bytes& secret) {
  s_->CheckUI("SetSecret");
  secrets[{service, account}] = secret;
  return base::Ok();
}

void FakeNowPlaying::Set(std::shared_ptr<platform::NowPlayingInfo> next) {
  s_->CheckUI("NowPlaying.Set");
  info = std::move(next);
}

void FakeDataStore::Close() { s_->CheckUI("DataStore.Close"), closed = true; }

// ---- Trays -----------------------------------------------------------------------------

platform::Rect FakeTray::Bounds() { return s_->CheckUI("Tray.Bounds"), bounds; }
bool FakeTray::Dark() { return s_->CheckUI("Tray.Dark"), dark; }
// Only sets a mark. The tray stays in the backend's list, where a test can inspect it, but Click
// and RightClick no longer reach the handler.
void FakeTray::Destroy() { s_->CheckUI("Tray.Destroy"), destroyed = true; }
void FakeTray::PopUpMenu(std::shared_ptr<platform::Menu> m) {
  s_->CheckUI("Tray.PopUpMenu");
  // A null argument stands for the tray's own menu, and that is what gets recorded.
  popups.push_back(m ? m : menu);
}
void FakeTray::SetActivatable(bool on) { s_->CheckUI("Tray.SetActivatable"), activatable = on; }
void FakeTray::SetID(const std::string& v) { s_->CheckUI("Tray.SetID"), id = v; }
base::Status FakeTray::SetImage(const platform::Bytes& png, bool templ) {
  s_->CheckUI("Tray.SetImage");
  image = png;
  template_image = templ;
  return base::Ok();
}
void FakeTray::SetMenu(std::shared_ptr<platform::Menu> m) { s_->CheckUI("Tray.SetMenu"), menu = std::move(m); }
void FakeTray::SetTitle(const std::string& t) { s_->CheckUI("Tray.SetTitle"), title = t; }
void FakeTray::SetToolTip(const std::string& t) { s_->CheckUI("Tray.SetToolTip"), tooltip = t; }
// Called by a test to play the user. The handler runs before this returns and not through the
// queue.
void FakeTray::Click() {
  s_->CheckUI("Tray.Click");
  if (handler && !destroyed) handler->Clicked();
}
void FakeTray::RightClick() {
  s_->CheckUI("Tray.RightClick");
  if (handler && !destroyed) handler->RightClicked();
}

// ---- File watches ----------------------------------------------------------------------

base::Status FakeFileWatch::Add(const platform::FileWatchTarget& target) {
  std::lock_guard<std::mutex> lock(mu_);
  if (closed_) return base::Error("fakebackend: file watch closed", base::ErrorKind::Closed);
  targets_[target.ID] = target;
  return base::Ok();
}

// Closing twice does no harm. A notice that has already passed the check in Notify is still
// delivered.
void FakeFileWatch::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
  targets_.clear();
}

void FakeFileWatch::Remove(std::uint64_t id) {
  std::lock_guard<std::mutex> lock(mu_);
  targets_.erase(id);
}

// Called by a test to report a change. A notice for a closed watch or an unknown target is dropped
// silently.
void FakeFileWatch::Notify(const platform::FileWatchNotice& notice) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_ || !targets_.count(notice.Target)) return;
    // An error or an end is the last notice for its target. The target goes before the callback
    // runs, so the callback finds it gone and a second such notice is dropped.
    if (notice.Err || notice.Kind == platform::FileWatchKind::Ended) targets_.erase(notice.Target);
  }
  // The callback runs on a thread of its own, so code that touches the UI from it without going
  // through the loop is caught by CheckUI. The lock is free by now, so the callback may call Add,
  // Remove or Close.
  std::thread worker([this, notice] {
    if (notice_) notice_(notice);
  });
  // When Notify returns, the callback has finished. It must therefore not wait for the calling
  // thread, or both would block.
  worker.join();
}

std::map<std::uint64_t, platform::FileWatchTarget> FakeFileWatch::Targets() {
  std::lock_guard<std::mutex> lock(mu_);
  return targets_;
}

bool FakeFileWatch::Closed() {
  std::lock_guard<std::mutex> lock(mu_);
  return closed_;
}

// ---- The application controller --------------------------------------------------------

void FakeAppController::Later(std::function<void()> fn) { s_->post(std::move(fn)); }

// The name must be a string literal, since it is joined to "App." at compile time. The macro
// expands to two statements, so it cannot stand under an if without braces. Plain getters use it
// as well, so reading a value also adds to calls.
#define FAKE_CALL(name) \
  s_->CheckUI("App." name);  \
  calls.push_back(name)

void FakeAppController::Activate() {
  FAKE_CALL("Activate");
  active = true;
}
base::Status FakeAppController::AddRecentDocument(const std::string& path) {
  FAKE_CALL("AddRecentDocument");
  recent_documents.push_back(path);
  return base::Ok();
}
void FakeAppController::AllowForeground() { FAKE_CALL("AllowForeground"); }
std::string FakeAppController::Badge() {
  FAKE_CALL("Badge");
  return badge;
}
std::int64_t FakeAppController::Bounce(bool) {
  FAKE_CALL("Bounce");
  // The list holds the ids not yet cancelled. With next_bounce at 5 the call lists and returns 5
  // and leaves 6 for the next one.
  bounces.push_back(next_bounce);
  return next_bounce++;
}
void FakeAppController::CancelBounce(std::int64_t id) {
  FAKE_CALL("CancelBounce");
  // An id that is unknown or already cancelled matches nothing and changes nothing.
  bounces.erase(std::remove(bounces.begin(), bounces.end(), id), bounces.end());
}
// Only the cookie bit has an effect; other kinds just report success. The store is ignored, as the
// cookie calls all work on one list. That list changes at once, while done waits for the loop.
void FakeAppController::ClearBrowsingData(std::shared_ptr<platform::DataStore>, platform::SiteData kinds,
                                          platform::DoneFunc done) {
  FAKE_CALL("ClearBrowsingData");
  if (kinds & platform::kSiteCookies) cookies.clear();
  auto once = Once<base::Status>(s_, "ClearBrowsingData", std::move(done));
  Later([once] { once(base::Ok()); });
}
void FakeAppController::ClearCookies(std::shared_ptr<platform::DataStore>, platform::DoneFunc done) {
  FAKE_CALL("ClearCookies");
  cookies.clear();
  auto once = Once<base::Status>(s_, "ClearCookies", std::move(done));
  Later([once] { once(base::Ok()); });
}
base::Status FakeAppController::ClearRecentDocuments() {
  FAKE_CALL("ClearRecentDocuments");
  // The list is emptied even when the call then reports clear_recent_error.
  recent_documents.clear();
  if (clear_recent_error) return *clear_recent_error;
  return base::Ok();
}
void FakeAppController::CompileContentRules(
    const std::string&, const std::string&, const std::string&,
    std::function<void(base::Result<std::shared_ptr<platform::ContentRules>>)> done) {
  FAKE_CALL("CompileContentRules");
  auto once = Once<base::Result<std::shared_ptr<platform::ContentRules>>>(s_, "CompileContentRules", std::move(done));
  // Compiling always fails as unsupported, but still through the loop, so callers go through their
  // usual asynchronous path.
  Later([once] { once(platform::ErrUnsupported); });
}
void FakeAppController::DeleteCookie(std::shared_ptr<platform::DataStore>, const platform::CookieKey& key,
                                     platform::DoneFunc done) {
  FAKE_CALL("DeleteCookie");
  // Name, domain and path must all be equal for a cookie to go. Finding none is still a success.
  cookies.erase(std::remove_if(cookies.begin(), cookies.end(),
                               [&](const platform::Cookie& c) {
                                 return c.Name == key.Name && c.Domain == key.Domain && c.Path == key.Path;
                               }),
                cookies.end());
  auto once = Once<base::Status>(s_, "DeleteCookie", std::move(done));
  Later([once] { once(base::Ok()); });
}
void FakeAppController::Hide() {
  FAKE_CALL("Hide");
  hidden = true;
}
bool FakeAppController::IsActive() {
  FAKE_CALL("IsActive");
  return active;
}
bool FakeAppController::IsHidden() {
  FAKE_CALL("IsHidden");
  return hidden;
}
bool FakeAppController::IsURLSchemeRegistered(const std::string& scheme, const std::string&, const std::string&) {
  FAKE_CALL("IsURLSchemeRegistered");
  // Only the scheme decides; the other arguments are ignored.
  return url_schemes.count(scheme) > 0;
}
void FakeAppController::ListCookies(std::shared_ptr<platform::DataStore>, const std::string&,
                                    platform::CookiesFunc done) {
  FAKE_CALL("ListCookies");
  auto once = Once<std::vector<platform::Cookie>, base::Status>(s_, "ListCookies", std::move(done));
  // The list is copied at the time of the call, so cookies set or deleted before the loop is
  // pumped do not show in the result.
  Later([once, list = cookies] { once(list, base::Status()); });
}
base::Result<std::shared_ptr<platform::DataStore>> FakeAppController::NewDataStore(
    const platform::DataStoreOptions& options) {
  FAKE_CALL("NewDataStore");
  return std::shared_ptr<platform::DataStore>(std::make_shared<FakeDataStore>(s_, options));
}
bool FakeAppController::OpenAtLogin(const std::string&, const std::string&, const std::vector<std::string>&) {
  FAKE_CALL("OpenAtLogin");
  return open_at_login;
}
bool FakeAppController::OpenedAtLogin() {
  FAKE_CALL("OpenedAtLogin");
  return opened_at_login;
}
std::optional<platform::PackageInfo> FakeAppController::Package() {
  FAKE_CALL("Package");
  return package;
}
std::vector<std::string> FakeAppController::PreferredLanguages() {
  FAKE_CALL("PreferredLanguages");
  // The hook runs before the list is copied, so it can still change what this call returns.
  if (on_preferred_languages) on_preferred_languages();
  return preferred_languages;
}
platform::Region FakeAppController::Region() {
  FAKE_CALL("Region");
  return region;
}
base::Status FakeAppController::RegisterURLScheme(const std::string& scheme, const std::string&,
                                                  const std::string& displayName) {
  FAKE_CALL("RegisterURLScheme");
  url_schemes[scheme] = displayName;
  return base::Ok();
}
bool FakeAppController::SaveLocale(const std::string& locale) {
  FAKE_CALL("SaveLocale");
  saved_locale = locale;
  return true;
}
std::optional<std::string> FakeAppController::SavedLocale() {
  FAKE_CALL("SavedLocale");
  return saved_locale;
}
void FakeAppController::SetActivationPolicy(const std::string& policy) {
  FAKE_CALL("SetActivationPolicy");
  activation_policy = policy;
}
void FakeAppController::SetBadge(const std::string& text) {
  FAKE_CALL("SetBadge");
  badge = text;
}
void FakeAppController::SetCookie(std::shared_ptr<platform::DataStore>, const platform::Cookie& cookie,
                                  platform::DoneFunc done) {
  FAKE_CALL("SetCookie");
  cookies.push_back(cookie);
  auto once = Once<base::Status>(s_, "SetCookie", std::move(done));
  Later([once] { once(base::Ok()); });
}
base::Status FakeAppController::SetDockIcon(const platform::Bytes&) {
  FAKE_CALL("SetDockIcon");
  return base::Ok();
}
void FakeAppController::SetDockMenu(std::shared_ptr<platform::Menu> menu) {
  FAKE_CALL("SetDockMenu");
  dock_menu = std::move(menu);
}
base::Status FakeAppController::SetJumpList(const platform::JumpList& list) {
  FAKE_CALL("SetJumpList");
  jump_list = list;
  return base::Ok();
}
void FakeAppController::SetLanguages(const std::vector<std::string>& langs, bool flag) {
  FAKE_CALL("SetLanguages");
  languages = langs;
  languages_flag = flag;
}
base::Status FakeAppController::SetOpenAtLogin(bool on, const std::string&, const std::string&,
                                               const std::vector<std::string>&) {
  FAKE_CALL("SetOpenAtLogin");
  // Only the switch is kept, so OpenAtLogin gives the last value set whatever arguments it is
  // asked with.
  open_at_login = on;
  return base::Ok();
}
void FakeAppController::ShowAboutPanel(const platform::AboutPanelOptions& options) {
  FAKE_CALL("ShowAboutPanel");
  about = options;
}
void FakeAppController::Unhide() {
  FAKE_CALL("Unhide");
  hidden = false;
}
base::Status FakeAppController::UnregisterURLScheme(const std::string& scheme, const std::string&,
                                                    const std::string&) {
  FAKE_CALL("UnregisterURLScheme");
  url_schemes.erase(scheme);
  return base::Ok();
}
void FakeAppController::WithActivationToken(const std::string&, std::function<void()> fn) {
  FAKE_CALL("WithActivationToken");
  // Runs inside the call and not through the loop, so its effects are there when this returns. The
  // token argument is ignored.
  if (fn) fn();
}

#undef FAKE_CALL

}  // namespace testing::fakebackend
