/*
 * Starts child processes on Windows and, for Run, gathers their output and exit code under an
 * optional time limit. Both entry points go through Spawn, which builds the command line, fills
 * uncaptured streams with NUL and limits which handles the child inherits. Run creates a pipe per
 * captured stream before spawning, then drops its copies of the write ends and waits on the
 * process and the pending reads in one loop. Start takes the same path without pipes and returns
 * as soon as the process exists.
 */
#include "base/process/process.h"
#include "base/process/process_internal.h"
#include "base/syserror/syserror.h"
#include "base/utf/utf.h"

#include <windows.h>

#include <atomic>
#include <memory>

namespace base::process {
namespace {

using Clock = std::chrono::steady_clock;
using utf::Narrow;
using utf::Widen;

// Accepts a drive letter with a separator, or two leading separators. "C:\x" passes, while "C:x"
// and "\x" do not, since both still depend on a current directory or drive.
bool IsAbsolute(std::string_view p) {
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  if (p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) &&
      p[1] == ':' && sep(p[2])) {
    return true;
  }
  return p.size() >= 3 && sep(p[0]) && sep(p[1]);  // \\server\share\... or \\?\...
}

class Handle {
 public:
  Handle() = default;
  // CreateFileW and CreateNamedPipeW fail with INVALID_HANDLE_VALUE, CreateEventW with null.
  // Folding both into null lets one bool test cover every kind.
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : h_(other.h_) { other.h_ = nullptr; }
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void Reset(HANDLE h = nullptr) {
    if (h_) CloseHandle(h_);
    h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
  }

 private:
  HANDLE h_ = nullptr;
};

SECURITY_ATTRIBUTES Inheritable() {
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = TRUE;
  return sa;
}

// The caller owns the raw handle and must close it. It is inheritable, as a handle passed to a
// child as a standard stream must be.
Result<HANDLE> OpenNull(DWORD access) {
  SECURITY_ATTRIBUTES sa = Inheritable();
  HANDLE h = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return syserror::ErrorOf("open NUL", GetLastError());
  return h;
}

// One captured stream: our end of a pipe read with overlapped I/O, so both
// streams and the child can be waited for together and the wait can end at
// the deadline; the child's end is a plain inheritable handle.
struct Reader {
  Handle ours;
  Handle theirs;
  Handle event;
  OVERLAPPED ov{};
  char buf[16384];
  bool pending = false;
  bool open = false;
  std::string* sink = nullptr;

  Status Create() {
    // The counter keeps names apart when two pipes are made within the same tick: process 1234 at
    // tick 5000 gets names ending in 1234-0-5000 and 1234-1-5000.
    static std::atomic<unsigned> counter{0};
    const std::wstring name = Widen(fmt::format("\\\\.\\pipe\\tidebox-process-{}-{}-{}", GetCurrentProcessId(),
                                                counter.fetch_add(1), GetTickCount64()));
    // Asking for the first instance makes creation fail if the name already exists, rather than
    // joining a pipe made elsewhere.
    ours.Reset(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                0, sizeof buf, 0, nullptr));
    if (!ours) return syserror::ErrorOf("create pipe", GetLastError());
    SECURITY_ATTRIBUTES sa = Inheritable();
    theirs.Reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &sa, OPEN_EXISTING, 0, nullptr));
    if (!theirs) return syserror::ErrorOf("open pipe", GetLastError());
    event.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return syserror::ErrorOf("create event", GetLastError());
    open = true;
    return Ok();
  }

  // Starts the next read; a closed pipe ends the stream.
  void Issue() {
    // A read may finish at once; its bytes are appended and another is issued. The loop ends with
    // a read pending or the stream closed, so a stream that is open afterwards always has an event
    // to wait on.
    while (open && !pending) {
      ResetEvent(event.get());
      ov = OVERLAPPED{};
      ov.hEvent = event.get();
      DWORD got = 0;
      if (ReadFile(ours.get(), buf, sizeof buf, &got, &ov)) {
        sink->append(buf, got);
        continue;
      }
      if (GetLastError() == ERROR_IO_PENDING) {
        pending = true;
      } else {
        open = false;  // broken pipe: every writer has closed it
      }
    }
  }

  // Collects a read whose event is set.
  void Complete() {
    DWORD got = 0;
    // Cleared first so that the Issue call that follows can start another read; after a failure
    // open is false and Issue does nothing.
    pending = false;
    if (GetOverlappedResult(ours.get(), &ov, &got, FALSE)) {
      sink->append(buf, got);
    } else {
      open = false;
    }
  }

  // A read still pending refers to this object; it must end before we go.
  void Cancel() {
    if (!pending) return;
    CancelIoEx(ours.get(), &ov);
    DWORD got = 0;
    // Cancelling is only a request. Waiting here ensures the system has finished with buf and ov
    // before their memory goes away.
    GetOverlappedResult(ours.get(), &ov, &got, TRUE);
    pending = false;
  }
};

struct Child {
  Handle process;
};

// Null for out or err means that stream goes to NUL. The handles passed in stay the caller's; the
// NUL handles opened here are closed on return, when the child has its own copies.
Result<Child> Spawn(std::string_view program, const std::vector<std::string>& args, HANDLE out, HANDLE err,
                    Quoting quoting = {}) {
  if (Status s = internal::CheckCommand(program, args, IsAbsolute(program)); !s) return s.error();
  const std::string what = fmt::format("start {}", program);

  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.emplace_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  const std::wstring application = Widen(program);
  // Not const, because CreateProcessW may write into the command line buffer.
  std::wstring command_line = Widen(WindowsCommandLine(argv, quoting));

  Result<HANDLE> in = OpenNull(GENERIC_READ);
  if (!in) return in.error();
  Handle null_in(*in);
  Handle null_out;
  if (!out || !err) {
    Result<HANDLE> h = OpenNull(GENERIC_WRITE);
    if (!h) return h.error();
    null_out.Reset(*h);
    if (!out) out = null_out.get();
    if (!err) err = null_out.get();
  }

  // Only these three handles are inherited, even when another thread starts
  // a child with inheritable handles of its own at the same time.
  HANDLE inherit[3] = {null_in.get(), out, err};
  // With both streams on NUL, out and err are the same handle, which is listed once: two entries
  // then, three with separate pipes.
  DWORD inherit_count = out == err ? 2 : 3;
  SIZE_T size = 0;
  // This call is expected to fail; it only reports how many bytes the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  auto storage = std::make_unique<unsigned char[]>(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.get());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return syserror::ErrorOf(what, GetLastError());
  struct ListGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListGuard() { DeleteProcThreadAttributeList(list); }
  } guard{list};
  if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                 inherit_count * sizeof(HANDLE), nullptr, nullptr)) {
    return syserror::ErrorOf(what, GetLastError());
  }

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = null_in.get();
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = err;
  si.lpAttributeList = list;
  PROCESS_INFORMATION pi{};
  // The application name is given, so the system never searches for it.
  if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                      nullptr, &si.StartupInfo, &pi)) {
    return syserror::ErrorOf(what, GetLastError());
  }
  // Only the process handle is needed for waiting and for the exit code.
  CloseHandle(pi.hThread);
  Child child;
  child.process.Reset(pi.hProcess);
  return child;
}

}  // namespace

Result<Exit> Run(std::string_view program, const std::vector<std::string>& args, const Options& options) {
  Exit result;
  Reader readers[2];
  if (options.capture_output) {
    for (Reader& r : readers) {
      if (Status s = r.Create(); !s) return s.error();
    }
    readers[0].sink = &result.out;
    readers[1].sink = &result.err;
  }
  Result<Child> child = Spawn(program, args, readers[0].theirs.get(), readers[1].theirs.get());
  if (!child) return child.error();
  // Our copies of the child's ends must go, or the pipes never report their end.
  for (Reader& r : readers) r.theirs.Reset();
  for (Reader& r : readers) r.Issue();

  // Declared after readers, so it is destroyed first: on every return below, pending reads end
  // before their buffers, events and pipes are released.
  struct CancelOnExit {
    Reader* readers;
    ~CancelOnExit() {
      readers[0].Cancel();
      readers[1].Cancel();
    }
  } cancel{readers};

  // A timeout of zero or less means no limit.
  const bool limited = options.timeout.count() > 0;
  const Clock::time_point deadline = Clock::now() + options.timeout;
  HANDLE process = child->process.get();
  bool exited = false;
  for (;;) {
    HANDLE waits[3];
    Reader* owners[3];
    DWORD n = 0;
    // An exited process stays signalled, so it is left out of later waits; otherwise it would keep
    // being picked ahead of the reads.
    if (!exited) {
      owners[n] = nullptr;
      waits[n++] = process;
    }
    for (Reader& r : readers) {
      if (r.pending) {
        owners[n] = &r;
        waits[n++] = r.event.get();
      }
    }
    // Reached once the child has exited and both streams have ended, so output still in the pipes
    // at exit is collected.
    if (n == 0) break;

    DWORD wait_ms = INFINITE;
    if (limited) {
      // Rounded up so the wait cannot end early: 0.4 ms left waits 1 ms, not 0. The cap keeps a
      // long limit from turning into INFINITE.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait_ms = left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
    }
    const DWORD w = WaitForMultipleObjects(n, waits, FALSE, wait_ms);
    if (w == WAIT_TIMEOUT) {
      if (!exited) {
        TerminateProcess(process, 1);
        // TerminateProcess returns before the process is gone; waiting means the child has ended
        // by the time the caller sees the error.
        WaitForSingleObject(process, INFINITE);
      }
      return Error(fmt::format("{}: killed after the time limit of {}", program,
                               internal::DurationText(options.timeout)),
                   ErrorKind::Timeout);
    }
    if (w >= WAIT_OBJECT_0 + n) {
      // Saved before the calls below can overwrite it.
      const DWORD code = GetLastError();
      if (!exited) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, INFINITE);
      }
      return syserror::ErrorOf("wait for the child", code);
    }
    Reader* r = owners[w - WAIT_OBJECT_0];
    if (r == nullptr) {
      exited = true;
    } else {
      r->Complete();
      r->Issue();
    }
  }

  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return syserror::ErrorOf("exit code", GetLastError());
  // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
  result.code = static_cast<int>(code);
  return result;
}

// Closing the process handle on return does not stop the child, which runs on unobserved.
Status Start(std::string_view program, const std::vector<std::string>& args, Quoting quoting) {
  Result<Child> child = Spawn(program, args, nullptr, nullptr, quoting);
  if (!child) return child.error();
  return Ok();
}

Result<std::string> SystemDirectory() {
  wchar_t buf[MAX_PATH + 1];
  const UINT n = GetSystemDirectoryW(buf, MAX_PATH + 1);
  // On success n excludes the terminator; a buffer that is too small yields the needed size
  // instead, which exceeds MAX_PATH.
  if (n == 0 || n > MAX_PATH) return syserror::ErrorOf("system folder", GetLastError());
  return Narrow(std::wstring_view(buf, n));
}

}  // namespace base::process
