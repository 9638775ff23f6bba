/*
 * Watches directories through one I/O completion port and replaces files with retries. Add opens a
 * directory, ties it to the port under a fresh key and starts an overlapped read; Wait takes one
 * completion, turns the buffer into notices and starts the next read. Closing a handle aborts its
 * read, but the session is freed only once the port reports that read. Wake may come from another
 * thread, while the session maps belong to the worker. Close comes last: it drains what it can,
 * parks the remainder and closes the port.
 */
#include "zemi/internal/windows/watch.h"

#include "base/fs/fs.h"
#include "base/syserror/syserror.h"
#include "zemi/internal/watchdriver/watchdriver.h"
#include "zemi/internal/windows/pure/watch.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace zemi::windows {

namespace {

using platform::FileWatchKind;
using platform::FileWatchNotice;

// ReadDirectoryChangesW refuses a buffer above 64 KB for a directory on a network share, so this
// is the largest size that works everywhere.
constexpr DWORD bufferSize = 65536;
// Sharing everything, deletion included, lets other programs write, rename and delete while the
// handle is open.
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD changeFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                               FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;

// "op path: cause", the cause kept.
base::Error pathError(std::string_view op, std::string_view path, const base::Error& cause) {
  return base::Error::Wrap(fmt::format("{} {}: {}", op, path, cause.Text()), cause);
}

// One watched directory. It stays at one address from its first read until
// the port has reported that read's end, since the system writes into
// `overlap` and `buffer` meanwhile.
struct directorySession {
  std::uint32_t key = 0;
  std::uint64_t target = 0;
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool subtree = false;
  // Set once the handle is closed; the session then only waits for its last completion and must
  // not be closed or armed again.
  bool removed = false;
  OVERLAPPED overlap{};
  // The system writes records that begin with DWORD fields, and the call requires this alignment.
  alignas(DWORD) unsigned char buffer[bufferSize];
};

// Sessions a closed watch could not drain, kept for the process's life.
std::mutex undrainedMu;
// The list is allocated and never freed, so no destructor at process exit releases a buffer the
// system might still write to.
std::vector<std::unique_ptr<directorySession>>& undrained() {
  static auto* list = new std::vector<std::unique_ptr<directorySession>>;
  return *list;
}

// Starts one read; its result arrives through the port. It must not be called while an earlier
// read of the same session is pending, because both would share the structure and buffer.
bool arm(directorySession& s) {
  s.overlap = OVERLAPPED{};
  return sys::ReadDirectoryChangesW(s.handle, s.buffer, bufferSize, s.subtree, changeFilter, nullptr, &s.overlap,
                                    nullptr) != 0;
}

// The opened handle is the directory the caller chose: a directory, still
// at the path, and the one the caller's information describes.
base::Status sameDirectory(HANDLE watched, const std::string& path, const base::fs::FileInfo& info) {
  BY_HANDLE_FILE_INFORMATION mine{};
  if (!GetFileInformationByHandle(watched, &mine)) return base::syserror::ErrorOf(GetLastError());
  if ((mine.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return base::Error("not a directory");
  // Opening the path a second time shows whether it still leads to the watched directory. The
  // reparse flag opens a link itself, not its destination, just as Add does.
  HANDLE again = CreateFileW(u16(path).c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (again == INVALID_HANDLE_VALUE) return base::syserror::ErrorOf(GetLastError());
  BY_HANDLE_FILE_INFORMATION now{};
  const bool read = GetFileInformationByHandle(again, &now) != 0;
  // The error is saved first because CloseHandle may overwrite it.
  const DWORD err = read ? 0 : GetLastError();
  CloseHandle(again);
  if (!read) return base::syserror::ErrorOf(err);
  if ((now.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return base::Error("not a directory");
  base::fs::FileInfo opened;
  opened.volume = now.dwVolumeSerialNumber;
  // The two halves form one 64-bit number: high 1 and low 2 give 0x100000002.
  opened.file_id = (static_cast<std::uint64_t>(now.nFileIndexHigh) << 32) | now.nFileIndexLow;
  const bool sameAsWatched =
      now.dwVolumeSerialNumber == mine.dwVolumeSerialNumber && now.nFileIndexHigh == mine.nFileIndexHigh &&
      now.nFileIndexLow == mine.nFileIndexLow;
  // Information taken without the file's identity cannot be compared.
  const bool sameAsChosen = info.file_id == 0 || base::fs::SameFile(opened, info);
  if (!sameAsWatched || !sameAsChosen) return base::Error("watch target identity changed");
  return {};
}

FileWatchNotice ended(std::uint64_t target) {
  FileWatchNotice n;
  n.Target = target;
  n.Kind = FileWatchKind::Ended;
  return n;
}

// Says that changes were lost without naming a target: target 0, kind 0, and only the error filled
// in.
FileWatchNotice overflow() {
  FileWatchNotice n;
  n.Target = 0;
  n.Kind = static_cast<FileWatchKind>(0);
  n.Err = base::Error("file watch queue overflow");
  return n;
}

class directoryWatch : public watchdriver::Driver {
 public:
  directoryWatch(HANDLE port, fileWatchOptions options) : port_(port), options_(options) {}

  base::Status Add(const platform::FileWatchTarget& t) override {
    if (!t.Directory) return platform::ErrUnsupported;  // only directories can be watched
    // A second session under one id could be neither removed nor ended apart.
    if (targets_.count(t.ID) != 0) return base::Errorf("file watch target {} is already watched", t.ID);
    HANDLE h = CreateFileW(u16(t.Path).c_str(), FILE_LIST_DIRECTORY, shareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return pathError("watch", t.Path, base::syserror::ErrorOf(GetLastError()));
    if (base::Status same = sameDirectory(h, t.Path, t.Info); !same.ok()) {
      CloseHandle(h);
      return pathError("watch", t.Path, same.error());
    }
    auto s = std::make_unique<directorySession>();
    s->key = ++next_;
    s->target = t.ID;
    s->handle = h;
    s->subtree = t.Subtree;
    // The handle must join the port before the first read, or that read's completion would not
    // arrive there.
    if (!CreateIoCompletionPort(h, port_, s->key, 0)) {
      const DWORD err = GetLastError();
      CloseHandle(h);
      return base::syserror::ErrorOf("CreateIoCompletionPort", err);
    }
    if (!arm(*s)) {
      const DWORD err = GetLastError();
      CloseHandle(h);
      return base::syserror::ErrorOf("ReadDirectoryChangesW", err);
    }
    // Recorded only after the read has started, so the failure paths above have no map entries to
    // undo.
    targets_[t.ID] = s.get();
    sessions_[s->key] = std::move(s);
    return {};
  }

  // Unknown and already removed ids are ignored. The id is free at once, so it can be added again
  // while the old session, under its own key, still awaits its aborted read.
  void Remove(std::uint64_t id) override {
    auto it = targets_.find(id);
    if (it == targets_.end() || it->second->removed) return;
    directorySession* s = it->second;
    targets_.erase(it);
    s->removed = true;
    CloseHandle(s->handle);  // the aborted read then reaches Wait, which finishes it
  }

  watchdriver::waited Wait() override {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* ov = nullptr;
    const BOOL ok = sys::GetQueuedCompletionStatus(port_, &bytes, &key, &ov, INFINITE);
    // A failed read also arrives with its OVERLAPPED set. A null one means either a posted wake or
    // a failure of the port call itself.
    const DWORD err = ok ? 0 : GetLastError();
    if (!ov) {
      if (ok) return {};  // a wake
      return {{}, base::syserror::ErrorOf("GetQueuedCompletionStatus", err)};
    }
    auto it = sessions_.find(static_cast<std::uint32_t>(key));
    if (it == sessions_.end()) return {};
    directorySession& s = *it->second;
    if (s.removed) {
      finish(s);
      return {};
    }
    // ERROR_NOTIFY_ENUM_DIR means too many changes to report, not a dead directory, so it falls
    // through to the overflow notice and the watch goes on.
    if (!ok && err != ERROR_NOTIFY_ENUM_DIR) {
      // Copied first because finish destroys the session.
      const std::uint64_t target = s.target;
      finish(s);  // the directory went, or can no longer be read
      return {{ended(target)}, {}};
    }
    watchdriver::waited got;
    // A successful read of zero bytes means the changes did not fit the buffer, so it is handled
    // as an overflow too.
    if (ok && bytes != 0) {
      const std::string_view data(reinterpret_cast<const char*>(s.buffer), std::min<DWORD>(bytes, bufferSize));
      auto parsed = pure::parseDirectoryChanges(data, s.target);
      if (parsed.ok()) {
        got.notices = std::move(*parsed);
      } else {
        got.notices.push_back(overflow());
      }
    } else {
      got.notices.push_back(overflow());  // changes were lost; the system did not keep them
    }
    // Parsing comes before this because the new read reuses the buffer. The system collects
    // changes between reads while the handle stays open.
    if (!arm(s)) {
      const std::uint64_t target = s.target;
      finish(s);
      got.notices.push_back(ended(target));
    }
    return got;
  }

  // Posts a packet with no OVERLAPPED, which Wait returns as an empty result.
  void Wake() override {
    std::lock_guard lock(mu_);
    if (!closed_) PostQueuedCompletionStatus(port_, 0, 0, nullptr);
  }

  void Close() override {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    // Closing the handles aborts all pending reads together, so the drain below waits for them in
    // one shared time limit. Sessions stay in the map, as their buffers are still in use.
    for (auto& [key, s] : sessions_) {
      if (s->removed) continue;
      s->removed = true;
      targets_.erase(s->target);
      CloseHandle(s->handle);
    }
    using clock = std::chrono::steady_clock;
    const clock::time_point deadline = clock::now() + options_.drain;
    while (!sessions_.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
      if (left.count() < 0) break;
      DWORD bytes = 0;
      ULONG_PTR key = 0;
      OVERLAPPED* ov = nullptr;
      // Rounding down could turn the rest into a zero wait, so one is added: 0.4 ms left becomes
      // 0, then a wait of 1 ms.
      const BOOL ok =
          sys::GetQueuedCompletionStatus(port_, &bytes, &key, &ov, static_cast<DWORD>(left.count()) + 1);
      // Any completion carrying an OVERLAPPED ends that session's read, aborted or not, so its
      // memory can go.
      if (ov) {
        sessions_.erase(static_cast<std::uint32_t>(key));
        continue;
      }
      if (ok || GetLastError() == WAIT_TIMEOUT) continue;  // a late wake, or time still left
      break;
    }
    // These reads may still write to their buffers, so ownership moves to the process-wide list
    // instead of freeing them.
    if (!sessions_.empty()) {
      std::lock_guard lock(undrainedMu);
      for (auto& [key, s] : sessions_) undrained().push_back(std::move(s));
      sessions_.clear();
    }
    CloseHandle(port_);
  }

 private:
  // Ends a session whose read will not be armed again.
  void finish(directorySession& s) {
    // For a removed session this is skipped: its id may already belong to a newer session, whose
    // entry must stay.
    if (!s.removed) {
      s.removed = true;
      targets_.erase(s.target);
      CloseHandle(s.handle);
    }
    // Frees the session, so the reference is dead afterwards.
    sessions_.erase(s.key);
  }

  HANDLE port_;
  fileWatchOptions options_;
  std::mutex mu_;  // orders Wake against Close, so nothing is posted to a closed port
  bool closed_ = false;
  // Worker only:
  std::uint32_t next_ = 0;  // completion keys are never reused
  // Owns the sessions; the pointers keep each at a fixed address while the map changes.
  std::map<std::uint32_t, std::unique_ptr<directorySession>> sessions_;
  // Holds only sessions not yet removed, pointing into the map above.
  std::map<std::uint64_t, directorySession*> targets_;
};

// Errors that usually pass once another program, such as a scanner or indexer, lets go of the
// file.
bool retryable(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
         code == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// Ten tries have nine pauses between them, so a blocked file costs about 450 ms of sleep before
// the error is returned.
constexpr int attempts = 10;
constexpr auto retryDelay = std::chrono::milliseconds(50);

// Renames the replacement over the target, waiting a little for programs
// that hold the target.
base::Status moveReplacement(const std::string& target, const std::string& replacement) {
  for (int i = 1;; ++i) {
    base::Status moved = base::fs::Rename(replacement, target);
    if (moved.ok() || i == attempts || !retryable(static_cast<DWORD>(moved.error().Code()))) return moved;
    std::this_thread::sleep_for(retryDelay);
  }
}

}  // namespace

// The new watch takes over the port, which directoryWatch closes in Close.
base::Result<std::shared_ptr<platform::FileWatch>> newFileWatch(
    std::function<void(const platform::FileWatchNotice&)> notify, fileWatchOptions options) {
  HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  if (!port) return base::syserror::ErrorOf("CreateIoCompletionPort", GetLastError());
  return std::shared_ptr<platform::FileWatch>(
      watchdriver::Watch::New(std::make_unique<directoryWatch>(port, options), std::move(notify)));
}

size_t undrainedSessions() {
  std::lock_guard lock(undrainedMu);
  return undrained().size();
}

base::Status replaceFile(const std::string& target, const std::string& replacement) {
  // ReplaceFileW needs an existing target, so a missing one is handled by a plain rename.
  if (auto info = base::fs::Lstat(target); !info.ok() && info.error().Is(base::ErrorKind::NotExist)) {
    return moveReplacement(target, replacement);
  }
  // The system call reads up to the first NUL, so an embedded one would cut the path short and
  // name another file.
  if (target.find('\0') != std::string::npos || replacement.find('\0') != std::string::npos) {
    return base::syserror::ErrorOf(ERROR_INVALID_PARAMETER);
  }
  const std::wstring to = u16(target), from = u16(replacement);
  for (int i = 1;; ++i) {
    // The flags let the replacement go ahead even if attributes or access lists cannot be carried
    // over from the target.
    if (sys::ReplaceFileW(to.c_str(), from.c_str(), nullptr,
                          REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
      return {};
    }
    const DWORD err = GetLastError();
    // Here the replacement could not take the target's name, so a rename, with its own set of
    // tries, finishes the job.
    if (err == ERROR_UNABLE_TO_MOVE_REPLACEMENT || err == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
      return moveReplacement(target, replacement);
    }
    if (!retryable(err) || i == attempts) {
      const base::Error cause = base::syserror::ErrorOf(err);
      return base::Error::Wrap(fmt::format("replace {} {}: {}", replacement, target, cause.Text()), cause);
    }
    std::this_thread::sleep_for(retryDelay);
  }
}

}  // namespace zemi::windows
