/*
 * Starts child processes with posix_spawn and, in Run, collects their output and exit status under
 * an optional time limit. Run and Start both check the command, describe the child's standard
 * streams in a SpawnSetup and spawn from it. Run then loops over waitpid and poll until the child
 * has ended and both pipes are closed, while Start leaves the reaping to a detached thread. Once a
 * child is reaped its pid may be given to another process, so Run records the exit and sends no
 * signal after it.
 */
#include "base/process/process.h"
#include "base/process/process_internal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace base::process {
namespace {

using Clock = std::chrono::steady_clock;

// Takes the code as a parameter because posix_spawn returns its error instead of setting errno.
// ENOTDIR counts as missing too: it means that a part of the path is a file, not a folder.
Error SystemError(std::string_view what, int code) {
  ErrorKind kind = ErrorKind::None;
  if (code == ENOENT || code == ENOTDIR) kind = ErrorKind::NotExist;
  if (code == EACCES || code == EPERM) kind = ErrorKind::Permission;
  return Error(fmt::format("{}: {}", what, std::strerror(code)), kind, code);
}

// Closes the descriptor it holds when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // For filling an empty Fd; a descriptor already held would be overwritten without being closed.
  int* out() { return &fd_; }
  // Going back to -1 keeps a second Reset or the destructor from closing a number that the system
  // may have handed out again. Run also takes -1 as the sign of a finished stream.
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

Status MakePipe(Pipe& p) {
  int fds[2];
  // Close-on-exec, so a child started at the same time by another thread
  // does not keep our ends open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return SystemError("pipe", errno);
  *p.read.out() = fds[0];
  *p.write.out() = fds[1];
  return Ok();
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
    // The child starts with no blocked signals and default handlers, whatever
    // this process has set up for itself.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr_, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  void NullDevice(int fd, int flags) { posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", flags, 0); }
  // The copy made by dup2 is not close-on-exec, so it stays open in the new program while the
  // original pipe ends close.
  void Dup(int from, int to) { posix_spawn_file_actions_adddup2(&actions_, from, to); }

  Result<pid_t> Spawn(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // Two more than the arguments: the program's name in front and the null pointer that ends the
    // list. The entries point into program and args, which outlive the call.
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn, not posix_spawnp: the path is used as it is, never searched.
    const int rc = posix_spawn(&pid, program.c_str(), &actions_, &attr_, argv.data(), environ);
    if (rc != 0) return SystemError(fmt::format("start {}", program), rc);
    return pid;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// An exit with status 3 gives code 3 and signal 0; a child ended by SIGKILL gives code -1 and
// signal 9.
Exit ExitOf(int status) {
  Exit e;
  if (WIFEXITED(status)) {
    e.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    e.code = -1;
    e.signal = WTERMSIG(status);
  }
  return e;
}

int WaitBlocking(pid_t pid) {
  int status = 0;
  // A signal handled by this process can interrupt the wait, and giving up then would leave the
  // child unreaped.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// A descriptor that becomes readable when the child ends, where the system
// has them; -1 otherwise, and the wait falls back to looking every few
// milliseconds.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  // The call can be known when building and still be refused by the running kernel; that ends in
  // -1 as well.
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  (void)pid;
  return -1;
}

}  // namespace

Result<Exit> Run(std::string_view program_view, const std::vector<std::string>& args,
                 const Options& options) {
  const std::string program(program_view);
  if (Status s = internal::CheckCommand(program, args, program.starts_with('/')); !s) return s.error();

  Pipe out, err;
  SpawnSetup setup;
  setup.NullDevice(0, O_RDONLY);
  if (options.capture_output) {
    if (Status s = MakePipe(out); !s) return s.error();
    if (Status s = MakePipe(err); !s) return s.error();
    setup.Dup(out.write.get(), 1);
    setup.Dup(err.write.get(), 2);
  } else {
    setup.NullDevice(1, O_WRONLY);
    setup.NullDevice(2, O_WRONLY);
  }
  Result<pid_t> spawned = setup.Spawn(program, args);
  if (!spawned) return spawned.error();
  const pid_t pid = *spawned;
  // Our copies of the write ends must go, or reading would not reach the end of the stream even
  // after the child has closed its own. Without capture they hold nothing.
  out.write.Reset();
  err.write.Reset();

  const bool limited = options.timeout.count() > 0;
  const Clock::time_point deadline = Clock::now() + options.timeout;
  Fd pidfd(OpenPidFd(pid));
  std::string* sinks[2] = {nullptr, nullptr};
  Exit result;
  sinks[0] = &result.out;
  sinks[1] = &result.err;
  Fd* readers[2] = {&out.read, &err.read};
  bool exited = false;
  int status = 0;
  char buf[16384];

  // Reads both streams at once, so a child that fills one pipe while we wait
  // on the other cannot stall, until both are closed and the child has ended.
  for (;;) {
    if (!exited) {
      // Asked only until it succeeds, because a reaped child cannot be waited for again; status
      // then keeps its value for ExitOf.
      const pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        exited = true;
        pidfd.Reset();
      }
    }
    // Output can still sit in the pipes after the child has ended, and a process it started may
    // hold them open. The loop therefore goes on until both are closed or the time limit strikes.
    const bool streams_open = readers[0]->get() >= 0 || readers[1]->get() >= 0;
    if (exited && !streams_open) break;

    int wait_ms = -1;
    if (limited) {
      // Rounded up, since rounding down would turn a remaining 0.4 ms into 0 and end the wait
      // early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        if (!exited) {
          ::kill(pid, SIGKILL);
          WaitBlocking(pid);
        }
        return Error(fmt::format("{}: killed after the time limit of {}", program,
                                 internal::DurationText(options.timeout)),
                     ErrorKind::Timeout);
      }
      // The cap keeps the value within an int, about 12 days. Longer limits still hold, because
      // the remaining time is worked out again in each round.
      wait_ms = static_cast<int>(std::min<long long>(left, 1 << 30));
    }
    // Without a pidfd nothing wakes poll when the child ends, so it sleeps 5 ms at most: 200
    // becomes 5, while 3 stays 3.
    if (!exited && pidfd.get() < 0) wait_ms = wait_ms < 0 ? 5 : std::min(wait_ms, 5);

    pollfd fds[3];
    int n = 0;
    // Maps a poll slot back to its stream, with -1 for the pidfd. When only standard error is
    // open, slot 0 maps to 1.
    int index[3];
    for (int i = 0; i < 2; ++i) {
      if (readers[i]->get() >= 0) {
        fds[n] = {readers[i]->get(), POLLIN, 0};
        index[n++] = i;
      }
    }
    if (!exited && pidfd.get() >= 0) {
      fds[n] = {pidfd.get(), POLLIN, 0};
      index[n++] = -1;
    }
    const int ready = ::poll(fds, static_cast<nfds_t>(n), wait_ms);
    if (ready < 0 && errno != EINTR) {
      // Saved first, as kill and waitpid may change errno. An interrupted poll does not come here:
      // it skips the reads and starts the next round.
      const int code = errno;
      if (!exited) {
        ::kill(pid, SIGKILL);
        WaitBlocking(pid);
      }
      return SystemError("poll", code);
    }
    for (int k = 0; k < n && ready > 0; ++k) {
      // The pidfd has nothing to read; its wake-up only brings the loop back to waitpid.
      if (index[k] < 0 || fds[k].revents == 0) continue;
      Fd& fd = *readers[index[k]];
      // One read for each ready stream per round is enough, as poll reports what is left again. A
      // result of 0 means that no writer remains.
      const ssize_t got = ::read(fd.get(), buf, sizeof buf);
      if (got > 0) {
        sinks[index[k]]->append(buf, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        fd.Reset();
      }
    }
  }

  Exit ended = ExitOf(status);
  result.code = ended.code;
  result.signal = ended.signal;
  return result;
}

Status Start(std::string_view program_view, const std::vector<std::string>& args, Quoting) {
  const std::string program(program_view);
  if (Status s = internal::CheckCommand(program, args, program.starts_with('/')); !s) return s;
  SpawnSetup setup;
  setup.NullDevice(0, O_RDONLY);
  setup.NullDevice(1, O_WRONLY);
  setup.NullDevice(2, O_WRONLY);
  Result<pid_t> spawned = setup.Spawn(program, args);
  if (!spawned) return spawned.error();
  // Nobody waits for the child, so a thread of its own reaps it when it ends.
  std::thread([pid = *spawned] { WaitBlocking(pid); }).detach();
  return Ok();
}

Result<std::string> SystemDirectory() {
  return Error("this system has no system folder of programs", ErrorKind::Unsupported);
}

}  // namespace base::process
