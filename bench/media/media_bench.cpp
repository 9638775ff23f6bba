// The local media server against nginx on loopback, in one run: both serve
// the same folder and wrk drives each the same way. Prints each server's
// requests per second, the ratio to nginx, the processor time each spends
// per request (user and system, which a machine busy with other work
// disturbs far less than the rate), and the media server's peak memory
// (this process's peak resident set: the server runs in it).
//
// Usage: bench_media [seconds per run, default 10] [words a scenario's name must hold]

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/httpserver/httpserver.h"
#include "base/process/process.h"
#include "bench/peak_memory.h"
#include "desktop/sandbox/sandbox.h"
#include "desktop/service/media_server.h"

#include <fmt/format.h>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fp = base::filepath;

constexpr int64_t kBigSize = 256ll * 1024 * 1024;
constexpr int64_t kSmallSize = 4 * 1024;
constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr const char* kWrk = "/usr/bin/wrk";

// Callers rely on this not returning: they use a result right after the check that would have
// ended the process.
[[noreturn]] void Die(const std::string& text) {
  std::fprintf(stderr, "bench_media: %s\n", text.c_str());
  std::exit(1);
}

void Check(const base::Status& s, const char* what) {
  if (!s.ok()) Die(fmt::format("{}: {}", what, s.error().Text()));
}

// Writes `size` bytes of noise in 1 MiB pieces, so that generating the file
// does not raise this process's peak memory.
void WriteNoise(const std::string& path, int64_t size) {
  base::Result<base::fs::File> f = base::fs::File::Create(path);
  if (!f.ok()) Die(f.error().Text());
  // The fixed seed gives both files the same bytes in every run.
  std::mt19937_64 rng(42);
  std::string block(1 << 20, '\0');
  for (int64_t done = 0; done < size;) {
    for (size_t i = 0; i + 8 <= block.size(); i += 8) {
      const uint64_t v = rng();
      std::memcpy(block.data() + i, &v, 8);
    }
    // The last piece is cut to what is left: the 4 KiB file takes the first 4096 bytes of one full
    // block, the 256 MiB file 256 whole blocks.
    const int64_t n = std::min<int64_t>(size - done, static_cast<int64_t>(block.size()));
    Check(f->Write(std::string_view(block.data(), static_cast<size_t>(n))), "write");
    done += n;
  }
  Check(f->Close(), "close");
}

// Binding port 0 makes the system choose a port. The acceptor closes on return, which frees the
// port for nginx to bind.
uint16_t FreePort() {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor a(ioc, {boost::asio::ip::address_v4::loopback(), 0});
  return a.local_endpoint().port();
}

// A refused connection comes back as an error code instead of an exception, so main can poll with
// this while nginx starts.
bool Accepts(uint16_t port) {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket s(ioc);
  boost::system::error_code ec;
  s.connect({boost::asio::ip::address_v4::loopback(), port}, ec);
  return !ec;
}

// Percent-encodes a path for use as a query value, slashes included: "/a b" becomes "%2Fa%20b".
// Taking each byte as unsigned char keeps isalnum defined for bytes above 127.
std::string Escape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

struct WrkResult {
  double requests_per_sec = 0;
  // The total over the run, which main divides processor time by; it stays 0 if wrk prints no such
  // line.
  double requests = 0;
  std::string transfer;  // as wrk prints it, e.g. "3.10GB"
  std::string errors;    // wrk's lines about failed requests, if any
};

WrkResult RunWrk(const std::vector<std::string>& args, int seconds) {
  base::process::Options options;
  options.capture_output = true;
  // Leaves a minute beyond the measured time, more than the 30 s that main lets a single request
  // take.
  options.timeout = std::chrono::seconds(seconds + 60);
  base::Result<base::process::Exit> ran = base::process::Run(kWrk, args, options);
  if (!ran.ok()) Die("wrk: " + ran.error().Text());
  if (!ran->Success()) Die("wrk failed: " + ran->err + ran->out);
  WrkResult r;
  std::istringstream lines(ran->out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "Requests/sec:") words >> r.requests_per_sec;
    // The total stands first on its line: "400000 requests in 10.00s, 3.10GB read" gives 400000.
    if (line.find(" requests in ") != std::string::npos) r.requests = std::stod(first);
    if (first == "Transfer/sec:") words >> r.transfer;
    // Failed requests don't end the run; their lines are kept so that main prints them under the
    // scenario's figures.
    if (line.find("Non-2xx") != std::string::npos || line.find("Socket errors") != std::string::npos) {
      r.errors += line + "; ";
    }
  }
  return r;
}

// Processor seconds (user and system) that process `pid` and its children
// have spent so far; nginx's workers are the children of its master.
double ProcessCpuSeconds(pid_t pid) {
  // Gives 0 for a process whose stat file can't be read, because the text is then empty and holds
  // no parenthesis.
  auto one = [](pid_t p) {
    std::ifstream stat(fmt::format("/proc/{}/stat", p));
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');  // the command name may hold spaces
    if (close == std::string::npos) return 0.0;
    // Skipping the parenthesis and the space after it starts at field 3, the process state, so the
    // loop's index matches the numbering of the stat fields: 14 is user time, 15 system time.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stod(field);
      if (i == 15) stime = std::stod(field);
    }
    // Both times are in clock ticks: at 100 ticks per second, 250 user and 50 system make 3.0
    // seconds.
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  };
  double total = one(pid);
  std::ifstream children(fmt::format("/proc/{}/task/{}/children", pid, pid));
  for (pid_t child; children >> child;) total += one(child);
  return total;
}

// Covers all threads of this process, so the media server's and the little that main does while it
// waits. RUSAGE_SELF leaves out child processes, so wrk's own time is not charged to the server.
double OwnCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  // Text that isn't a number reads as 0 and is raised to 1 second.
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  for (const char* tool : {kNginx, kWrk}) {
    if (!base::fs::Exists(tool)) Die(fmt::format("{} is missing (apt-get install nginx-light wrk)", tool));
  }

  // The process id keeps the folders of benches running at the same time apart.
  const std::string dir = fmt::format("/tmp/tidebox-media-bench-{}", getpid());
  const std::string data = fp::Join({dir, "data"});
  Check(base::fs::MkdirAll(data), "mkdir");
  const std::string big = fp::Join({data, "big.mp4"});
  const std::string small = fp::Join({data, "small.jpg"});
  WriteNoise(big, kBigSize);
  WriteNoise(small, kSmallSize);

  // The media server, with a sandbox that shares the folder.
  desktop::sandbox::Options sandbox_options;
  sandbox_options.home = fp::Join({dir, "home"});
  auto box =
      std::make_shared<desktop::sandbox::SandboxManager>(sandbox_options, std::vector<std::string>{data});
  desktop::service::LocalMediaServer media;
  desktop::service::LocalMediaServer::Options media_options;
  // The URLs below use the address that the Start callback reports, not this 0.
  media_options.port = 0;
  media_options.sandbox = [box] { return box; };
  int media_port = 0;
  std::string media_base;
  Check(media.Start([&](int port, const std::string& base) { media_port = port, media_base = base; }, media_options),
        "media server");

  // nginx with as many workers as the media server has threads, serving the
  // same folder from memory-mapped page cache through sendfile.
  const uint16_t nginx_port = FreePort();
  const std::string conf = fp::Join({dir, "nginx.conf"});
  // With "daemon off" the spawned process stays the nginx master, so nginx_pid is right for the
  // processor times, the signal and the wait at the end. The high keepalive_requests stops nginx
  // from closing connections mid-run, and the temporary paths keep its files inside the bench's
  // folder. Doubled braces are literal ones for fmt; {2} names a user only when running as root,
  // where the workers would otherwise switch to another account.
  Check(base::fs::WriteFile(conf, fmt::format(R"(worker_processes 4;
daemon off;
pid {0}/nginx.pid;
error_log {0}/error.log;
{2}
events {{ worker_connections 1024; }}
http {{
  access_log off;
  sendfile on;
  keepalive_requests 100000000;
  types {{ video/mp4 mp4; image/jpeg jpg; }}
  client_body_temp_path {0}/body;
  proxy_temp_path {0}/proxy;
  fastcgi_temp_path {0}/fastcgi;
  uwsgi_temp_path {0}/uwsgi;
  scgi_temp_path {0}/scgi;
  server {{
    listen 127.0.0.1:{1};
    root {0}/data;
  }}
}}
)",
                                              dir, nginx_port, geteuid() == 0 ? "user root;" : "")),
        "nginx.conf");
  std::vector<std::string> nginx_args = {"nginx", "-p", dir, "-c", conf, "-e", fp::Join({dir, "error.log"})};
  // These pointers lead into the strings of nginx_args, which must stay unchanged until the spawn;
  // hence the loop by reference. The list must end in a null pointer.
  std::vector<char*> nginx_argv;
  for (std::string& a : nginx_args) nginx_argv.push_back(a.data());
  nginx_argv.push_back(nullptr);
  pid_t nginx_pid = 0;
  if (posix_spawn(&nginx_pid, kNginx, nullptr, nullptr, nginx_argv.data(), environ) != 0)
    Die("cannot start nginx");
  // A successful spawn doesn't show that nginx accepted its configuration, so this waits for a
  // connection, about 5 seconds at most (100 tries, 50 ms apart).
  for (int i = 0; i < 100 && !Accepts(nginx_port); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!Accepts(nginx_port)) Die("nginx does not accept connections");

  const std::string range_lua = fp::Join({dir, "range.lua"});
  // Lua's random includes both ends. The largest start is 268435456 - 65536 = 268369920, whose
  // range ends at 268435455, the file's last byte, so no range runs past the end. The fixed seed
  // has both servers asked for the same offsets.
  Check(base::fs::WriteFile(range_lua, fmt::format(R"(-- 64 KiB at a random offset of the file.
local size = {}
math.randomseed(12345)
request = function()
  local start = math.random(0, size - 65536)
  return wrk.format(nil, nil, {{ ["Range"] = "bytes=" .. start .. "-" .. (start + 65535) }})
end
)",
                                                   kBigSize)),
        "range.lua");

  struct Scenario {
    std::string name, file;
    int threads, connections;
    bool ranges;
  };
  const Scenario scenarios[] = {
      {"full download of 256 MiB, 1 connection", big, 1, 1, false},
      {"random 64 KiB ranges, 32 connections", big, 4, 32, true},
      {"small file (4 KiB), 32 connections", small, 4, 32, false},
  };

  const std::string duration = fmt::format("{}s", seconds);
  fmt::print("bench/media: {} s per run; media server http://127.0.0.1:{}, nginx http://127.0.0.1:{}\n",
             seconds, media_port, nginx_port);
  fmt::print("{:<42} {:>14} {:>14} {:>8}\n", "scenario", "nginx req/s", "media req/s", "ratio");
  const std::string only = argc > 2 ? argv[2] : "";
  for (const Scenario& s : scenarios) {
    // An empty filter is found in every name, so all scenarios run; "small" picks just the last
    // one.
    if (s.name.find(only) == std::string::npos) continue;
    const std::string name = fp::Base(s.file);
    const std::string nginx_url = fmt::format("http://127.0.0.1:{}/{}", nginx_port, name);
    // nginx's root is the data folder, so the bare name does there; the media server is given the
    // full path.
    const std::string media_url = fmt::format("{}/media?path={}", media_base, Escape(s.file));
    auto args = [&](const std::string& url) {
      std::vector<std::string> a = {
          "-t", std::to_string(s.threads), "-c", std::to_string(s.connections), "-d", duration, "--timeout",
          "30s"};
      if (s.ranges) {
        a.push_back("-s");
        a.push_back(range_lua);
      }
      a.push_back(url);
      return a;
    };
    // The servers are loaded one after the other, and each one's processor time is read right
    // before and after its own run, so neither pays for the other's load.
    const double nginx_cpu = ProcessCpuSeconds(nginx_pid);
    const WrkResult ref = RunWrk(args(nginx_url), seconds);
    // The floor of 1 avoids dividing by zero when no requests were counted. For example, 20
    // seconds over 400000 requests is 50 us each.
    const double nginx_per_request = (ProcessCpuSeconds(nginx_pid) - nginx_cpu) / std::max(1.0, ref.requests);
    const double own_cpu = OwnCpuSeconds();
    const WrkResult ours = RunWrk(args(media_url), seconds);
    const double own_per_request = (OwnCpuSeconds() - own_cpu) / std::max(1.0, ours.requests);
    const double ratio = ref.requests_per_sec > 0 ? ours.requests_per_sec / ref.requests_per_sec : 0;
    fmt::print("{:<42} {:>14.1f} {:>14.1f} {:>7.2f}x   ({} vs {} per second)\n", s.name, ref.requests_per_sec,
               ours.requests_per_sec, ratio, ref.transfer, ours.transfer);
    // This ratio is nginx over media server, the reverse of the one for rates, so above 1 favours
    // the media server in both rows: 30 us against 20 us prints 1.50x.
    fmt::print("{:<42} {:>11.1f} us {:>11.1f} us {:>7.2f}x   (processor time per request; less is better)\n",
               "", nginx_per_request * 1e6, own_per_request * 1e6,
               own_per_request > 0 ? nginx_per_request / own_per_request : 0);
    if (!ref.errors.empty()) fmt::print("  nginx: {}\n", ref.errors);
    if (!ours.errors.empty()) fmt::print("  media server: {}\n", ours.errors);
  }
  fmt::print("media server peak memory (VmHWM of its process): {:.1f} MiB\n", bench::PeakRssKiB() / 1024.0);

  // SIGQUIT asks nginx to finish gracefully. Waiting for it, and stopping the media server, comes
  // before the folder that both use is removed.
  kill(nginx_pid, SIGQUIT);
  int status = 0;
  waitpid(nginx_pid, &status, 0);
  media.Stop();
  (void)base::fs::RemoveAll(dir);
  return 0;
}
