#include "testing/chromium/devtools.h"

#include "base/task/task.h"
#include "base/websocket/websocket.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>

extern char** environ;

namespace testing::chromium {

namespace websocket = base::websocket;

namespace {

constexpr std::string_view kListening = "DevTools listening on ";
constexpr auto kWriteTimeout = std::chrono::seconds(30);

struct Pending {
  std::function<void(base::Result<Json>)> done;        // answered on the UI thread
  std::shared_ptr<std::promise<base::Result<Json>>> sync;  // answered on the reader task
};

// The answer of a command: its result, or its error as "method: message".
base::Result<Json> Answer(const std::string& method, const Json& message) {
  if (auto e = message.find("error"); e != message.end()) {
    std::string text = e->is_object() ? e->value("message", std::string("error")) : std::string("error");
    return base::Errorf("{}: {}", method, text);
  }
  auto r = message.find("result");
  return r == message.end() ? Json::object() : *r;
}

// The text of command `id`.
std::string CommandText(std::int64_t id, const std::string& session, const std::string& method, Json params) {
  Json message = Json::object();
  message["id"] = id;
  message["method"] = method;
  message["params"] = std::move(params);
  if (!session.empty()) message["sessionId"] = session;
  return base::json::Encode(message);
}

}  // namespace

struct Browser::State {
  std::unique_ptr<websocket::Conn> conn;
  Post post;
  std::mutex mu;
  std::int64_t next_id = 0;                                       // under mu
  std::map<std::int64_t, std::pair<std::string, Pending>> pending;  // under mu: method and answer
  std::optional<base::Error> broken;                              // under mu
  bool closing = false;                                           // under mu
  struct Route {
    Sink sink;
    std::function<void()> gone;
  };
  std::map<std::string, Route> routes;  // UI thread only

  // Answers `p` with `result` where it waits.
  void Deliver(Pending p, base::Result<Json> result) {
    if (p.sync) {
      p.sync->set_value(std::move(result));
    } else if (p.done) {
      post([done = std::move(p.done), result = std::move(result)] { done(result); });
    }
  }

  // Reads until the connection ends, then fails whatever still waits.
  static void Read(std::shared_ptr<State> self) {
    for (;;) {
      auto m = self->conn->ReadMessage();
      if (!m) {
        Break(self, m.error());
        return;
      }
      auto parsed = base::json::Parse(m->data);
      if (!parsed || !parsed->is_object()) continue;
      Json& message = *parsed;
      if (auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
        std::optional<std::pair<std::string, Pending>> p;
        {
          std::lock_guard<std::mutex> lock(self->mu);
          if (auto it = self->pending.find(id->get<std::int64_t>()); it != self->pending.end()) {
            p = std::move(it->second);
            self->pending.erase(it);
          }
        }
        if (p) self->Deliver(std::move(p->second), Answer(p->first, message));
        continue;
      }
      auto method = message.find("method");
      if (method == message.end() || !method->is_string()) continue;
      std::string session = message.value("sessionId", std::string());
      Json params = message.value("params", Json::object());
      self->post([self, session, method = method->get<std::string>(), params = std::move(params)] {
        if (auto it = self->routes.find(session); it != self->routes.end() && it->second.sink) {
          auto sink = it->second.sink;  // the sink may unroute itself
          sink(method, params);
        }
      });
    }
  }

  // The connection has ended: nothing more will be answered. Unless we
  // closed it ourselves, every routed page learns that its browser went.
  static void Break(const std::shared_ptr<State>& self, const base::Error& why) {
    std::map<std::int64_t, std::pair<std::string, Pending>> left;
    bool ours;
    base::Error gone = base::Wrapf(why, "the browser has gone");
    {
      std::lock_guard<std::mutex> lock(self->mu);
      self->broken = gone;
      left.swap(self->pending);
      ours = self->closing;
    }
    for (auto& [id, p] : left) self->Deliver(std::move(p.second), gone);
    if (ours) return;
    self->post([self] {
      auto routes_now = self->routes;
      for (auto& [session, route] : routes_now) {
        if (route.gone) route.gone();
      }
    });
  }
};

std::vector<std::string> BrowserSwitches(const LaunchOptions& o) {
  std::vector<std::string> args = {
      // Root in CI: no sandbox without a user namespace.
      "--no-sandbox",
      // The machine's network is closed: nothing may try to reach out.
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-quic",
      "--no-first-run",
      "--no-default-browser-check",
      "--password-store=basic",
      "--disable-gpu",
      // Every page is a window the test asks for.
      "--no-startup-window",
  };
  if (o.headless) args.insert(args.begin(), "--headless");
  if (o.autoplay) args.push_back("--autoplay-policy=no-user-gesture-required");
  if (!o.throttling) {
    args.push_back("--disable-background-timer-throttling");
    args.push_back("--disable-renderer-backgrounding");
    args.push_back("--disable-backgrounding-occluded-windows");
  }
  return args;
}

namespace {

// Ends the browser and every process it started: it leads a process group
// of its own.
void EndProcess(pid_t pid) {
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Starts the browser as the leader of a process group of its own, with
// standard error into `err_fd`. Should this process die without ending it,
// the system ends the browser too: the signal follows the death of the
// thread that started it, which is the UI thread, alive until the end.
base::Result<pid_t> Spawn(const std::string& program, const std::vector<std::string>& args, int err_fd) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();

  // Only calls that are safe after fork in a threaded program, below.
  pid_t pid = ::fork();
  if (pid < 0) return base::Errorf("starting {}: {}", program, std::strerror(errno));
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent is gone already
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int in = ::open("/dev/null", O_RDONLY), out = ::open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err_fd, 2) < 0) ::_exit(127);
    ::execve(program.c_str(), argv.data(), environ);
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also here, so the group exists once we go on
  return pid;
}

// Reads the browser's standard error until it names its DevTools address.
// What it writes afterwards is drained by a task of its own, so that a full
// pipe never stops the browser.
base::Result<std::string> AwaitAddress(int fd, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string seen;
  for (;;) {
    if (auto at = seen.find(kListening); at != std::string::npos) {
      auto end = seen.find('\n', at);
      if (end != std::string::npos) {
        std::string url = seen.substr(at + kListening.size(), end - at - kListening.size());
        while (!url.empty() && (url.back() == '\r' || url.back() == ' ')) url.pop_back();
        base::task::Go([fd] {
          char buf[4096];
          for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0 || (n < 0 && errno == EINTR)) continue;
            break;
          }
          ::close(fd);
        });
        return url;
      }
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char buf[4096];
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ::close(fd);
      // The last lines say why it stopped.
      if (seen.size() > 2000) seen = seen.substr(seen.size() - 2000);
      return base::Errorf("the browser stopped before it listened for DevTools: {}", seen);
    }
    seen.append(buf, static_cast<size_t>(got));
  }
  ::close(fd);
  return base::Errorf("the browser did not listen for DevTools within {} ms", timeout.count());
}

}  // namespace

base::Result<std::shared_ptr<Browser>> Browser::Launch(const LaunchOptions& options, Post post) {
  std::string templ = (std::filesystem::temp_directory_path() / "tidebox-chromium-XXXXXX").string();
  if (!::mkdtemp(templ.data())) return base::Errorf("making a browser profile: {}", std::strerror(errno));
  std::string profile = templ;
  auto fail = [&](base::Error e) -> base::Result<std::shared_ptr<Browser>> {
    std::error_code ignored;
    std::filesystem::remove_all(profile, ignored);
    return e;
  };

  if (::access(options.program.c_str(), X_OK) != 0) {
    return fail(base::Errorf("no browser to start at {} (scripts/setup installs Debian's chromium)", options.program));
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(base::Errorf("pipe: {}", std::strerror(errno)));
  auto args = BrowserSwitches(options);
  args.push_back("--user-data-dir=" + profile);
  args.push_back("--remote-debugging-port=0");
  auto pid = Spawn(options.program, args, fds[1]);
  ::close(fds[1]);
  if (!pid) {
    ::close(fds[0]);
    return fail(pid.error());
  }
  auto url = AwaitAddress(fds[0], options.start_timeout);
  if (!url) {
    EndProcess(*pid);
    return fail(url.error());
  }
  auto conn = websocket::Dial(*url);
  if (!conn) {
    EndProcess(*pid);
    return fail(base::Wrapf(conn.error(), "joining the browser's DevTools"));
  }
  (*conn)->SetReadLimit(256 << 20);  // screenshots come whole, in base64

  auto state = std::make_shared<State>();
  state->conn = std::move(*conn);
  state->post = std::move(post);
  base::task::Go([state] { State::Read(state); });
  return std::shared_ptr<Browser>(new Browser(state, *pid, profile, options));
}

Browser::~Browser() {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->closing = true;
  }
  state_->routes.clear();
  state_->conn->Close();
  EndProcess(static_cast<pid_t>(pid_));
  std::error_code ignored;
  std::filesystem::remove_all(profile_, ignored);
}

void Browser::Send(const std::string& session, const std::string& method, Json params,
                   std::function<void(base::Result<Json>)> done) {
  std::int64_t id;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    if (state_->broken) {
      if (done) state_->post([done, e = *state_->broken] { done(e); });
      return;
    }
    id = ++state_->next_id;
    state_->pending[id] = {method, Pending{std::move(done), nullptr}};
  }
  auto written = state_->conn->WriteMessage(websocket::MessageType::Text,
                                            CommandText(id, session, method, std::move(params)), kWriteTimeout);
  if (!written) {
    std::optional<Pending> p;
    {
      std::lock_guard<std::mutex> lock(state_->mu);
      if (auto it = state_->pending.find(id); it != state_->pending.end()) {
        p = std::move(it->second.second);
        state_->pending.erase(it);
      }
    }
    if (p) state_->Deliver(std::move(*p), base::Wrapf(written.error(), "{}", method));
  }
}

base::Result<Json> Browser::Call(const std::string& session, const std::string& method, Json params) {
  auto promise = std::make_shared<std::promise<base::Result<Json>>>();
  auto answer = promise->get_future();
  std::int64_t id;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    if (state_->broken) return *state_->broken;
    id = ++state_->next_id;
    state_->pending[id] = {method, Pending{nullptr, promise}};
  }
  auto forget = [&] {
    std::lock_guard<std::mutex> lock(state_->mu);
    return state_->pending.erase(id) > 0;
  };
  auto written = state_->conn->WriteMessage(websocket::MessageType::Text,
                                            CommandText(id, session, method, std::move(params)), kWriteTimeout);
  if (!written && forget()) return base::Wrapf(written.error(), "{}", method);
  if (answer.wait_for(options_.call_timeout) != std::future_status::ready) {
    // A browser that stops answering is of no more use: end the connection
    // so that everything waiting fails instead of hanging.
    if (forget()) {
      state_->conn->Close();
      return base::Errorf("{}: no answer within {} ms", method, options_.call_timeout.count());
    }
  }
  return answer.get();
}

void Browser::Route(const std::string& session, Sink sink, std::function<void()> gone) {
  state_->routes[session] = {std::move(sink), std::move(gone)};
}

void Browser::Unroute(const std::string& session) { state_->routes.erase(session); }

}  // namespace testing::chromium
