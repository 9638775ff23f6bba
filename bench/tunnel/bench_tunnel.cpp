// Streams one large file through the relay tunnel to the relay stand-in on
// loopback and prints the throughput against reading and Base64-encoding
// the same file in one process, with the client's CPU time and peak memory.
//
// The stand-in runs in a child process, so the figures of this process are
// the client's alone. Usage: bench_tunnel [size in MiB, default 512]

#include "base/encoding/base64.h"
#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/log/log.h"
#include "base/osinfo/osinfo.h"
#include "bench/peak_memory.h"
#include "desktop/sandbox/sandbox.h"
#include "desktop/tunnel/tunnel.h"
#include "testing/relay/server.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kChunk = 65536;

// A fast order-sensitive checksum of the streamed bytes, by 8-byte words
// mixed into four lanes by their place in the stream, so that the words of
// one chunk are mixed side by side rather than one after the other: the
// relay's check must cost it less than the stream it checks.
struct Checksum {
  static constexpr uint64_t kOdd = 0x9E3779B97F4A7C15ull;
  uint64_t lane[4] = {1469598103934665603ull, 1, 2, 3};
  uint64_t n = 0;  // bytes mixed so far
  static void Mix(uint64_t& h, uint64_t w, uint64_t at) {
    h = (h ^ w ^ at) * kOdd;
    h ^= h >> 29;
  }
  static uint64_t Word(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  void Add(const char* p, size_t size) {
    for (; size >= 8 && n % 32 != 0; p += 8, size -= 8, n += 8) Mix(lane[n / 8 % 4], Word(p), n);
    for (; size >= 32; p += 32, size -= 32, n += 32) {
      Mix(lane[0], Word(p), n);
      Mix(lane[1], Word(p + 8), n + 8);
      Mix(lane[2], Word(p + 16), n + 16);
      Mix(lane[3], Word(p + 24), n + 24);
    }
    for (; size >= 8; p += 8, size -= 8, n += 8) Mix(lane[n / 8 % 4], Word(p), n);
    for (; size > 0; ++p, --size, ++n) Mix(lane[0], static_cast<unsigned char>(*p), n);
  }
  uint64_t Value() const {
    uint64_t h = 0;
    for (uint64_t l : lane) Mix(h, l, 0);
    return h;
  }
};

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_tunnel: %s\n", what.c_str());
  std::exit(1);
}

struct RelayResult {
  double seconds = 0;
  double cpu_seconds = 0;  // the stand-in's own, which shares the machine with the client
  uint64_t bytes = 0;
  uint64_t checksum = 0;
  int chunks = 0;
  int ok = 0;
};

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The child: a relay that asks for the file once and takes the stream in.
[[noreturn]] void RunRelay(const std::string& path, int port_fd, int result_fd) {
  testing::relay::Server server;
  RelayResult result;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  server.RouteWebSocket("/api/v1/tunnel/ws", nullptr,
                        [&](std::shared_ptr<testing::relay::Peer> peer, const testing::relay::HttpRequest&) {
    base::json::Value req = base::json::Value::object();
    req["type"] = "stream_request";
    req["request_id"] = "bench";
    req["resource_id"] = "res_bench";
    req["path"] = path;
    Checksum sum;
    const Clock::time_point start = Clock::now();
    const double cpu_start = CpuSeconds();
    if (!peer->Write(base::json::Encode(req) + "\n")) return;
    static const std::string kData = "\"data\":\"";
    for (;;) {
      base::Result<testing::relay::Frame> f = peer->Read(std::chrono::seconds(60));
      if (!f) break;
      const std::string& text = f->data;
      if (text.rfind("{\"type\":\"stream_data\"", 0) == 0) {
        const size_t at = text.find(kData);
        const size_t end = at == std::string::npos ? at : text.find('"', at + kData.size());
        if (end == std::string::npos) break;
        base::Result<std::string> bytes =
            base::encoding::Base64Decode(std::string_view(text).substr(at + kData.size(), end - at - kData.size()));
        if (!bytes) break;
        sum.Add(bytes->data(), bytes->size());
        result.chunks++;
        continue;
      }
      if (text.rfind("{\"type\":\"stream_end\"", 0) == 0) {
        result.ok = 1;
        break;
      }
      if (text.rfind("{\"type\":\"stream_error\"", 0) == 0) break;
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.cpu_seconds = CpuSeconds() - cpu_start;
    result.bytes = sum.n;
    result.checksum = sum.Value();
    {
      std::lock_guard<std::mutex> lock(mu);
      done = true;
    }
    cv.notify_all();
  });
  if (!server.Start()) Die("relay: cannot listen");
  const uint16_t port = server.Port();
  if (write(port_fd, &port, sizeof(port)) != sizeof(port)) Die("relay: pipe");
  {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait_for(lock, std::chrono::minutes(10), [&] { return done; });
  }
  if (write(result_fd, &result, sizeof(result)) != sizeof(result)) Die("relay: pipe");
  server.Stop();
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 512;
  const uint64_t size = mib << 20;

  // The file, in a folder of its own that the sandbox shares.
  const std::string root = base::filepath::Join({base::osinfo::TempDir(), "tidebox-bench-tunnel-" + std::to_string(getpid())});
  const std::string shared = base::filepath::Join({root, "shared"});
  const std::string path = base::filepath::Join({shared, "big.bin"});
  if (!base::fs::MkdirAll(shared)) Die("cannot make " + shared);
  Checksum want;
  {
    base::Result<base::fs::File> f = base::fs::File::Create(path);
    if (!f) Die(f.error().Text());
    std::string block(1 << 20, '\0');
    uint64_t x = 88172645463325252ull;
    for (uint64_t written = 0; written < size; written += block.size()) {
      for (size_t i = 0; i < block.size(); i += 8) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::memcpy(&block[i], &x, 8);
      }
      want.Add(block.data(), block.size());
      if (!f->Write(block)) Die("cannot write the file");
    }
    if (!f->Close()) Die("cannot close the file");
  }

  // The relay stand-in in a child, before this process starts any thread.
  int port_pipe[2], result_pipe[2];
  if (pipe(port_pipe) != 0 || pipe(result_pipe) != 0) Die("pipe");
  const pid_t child = fork();
  if (child < 0) Die("fork");
  if (child == 0) RunRelay(path, port_pipe[1], result_pipe[1]);
  uint16_t port = 0;
  if (read(port_pipe[0], &port, sizeof(port)) != sizeof(port)) Die("no port from the relay");

  base::log::SetSink([](std::string_view) {});  // the tunnel's own lines are not the figures
  desktop::sandbox::Options so;
  so.home = root;
  auto box = desktop::sandbox::InitSandbox({shared}, so);
  if (!box) Die(box.error().Text());

  const double cpu_before = CpuSeconds();
  auto client = desktop::tunnel::TunnelClient::NewTunnelClient(
      "http://127.0.0.1:" + std::to_string(port), "bench-token", "bench-device", "bench", nullptr);
  client->Start();
  RelayResult got;
  if (read(result_pipe[0], &got, sizeof(got)) != sizeof(got)) Die("no result from the relay");
  const double client_cpu = CpuSeconds() - cpu_before;
  const long peak_kib = bench::PeakRssKiB();
  client->Stop();
  client->WaitStopped(std::chrono::seconds(10));
  waitpid(child, nullptr, 0);
  if (!got.ok || got.bytes != size || got.checksum != want.Value()) {
    (void)base::fs::RemoveAll(root);
    Die("the stream did not arrive whole (" + std::to_string(got.bytes) + " of " + std::to_string(size) + " bytes)");
  }

  // The reference: the same reads and the same encoding, in one process.
  const Clock::time_point start = Clock::now();
  {
    base::Result<base::fs::File> f = base::fs::File::Open(path);
    if (!f) Die(f.error().Text());
    std::string buffer(kChunk, '\0');
    std::string encoded;
    uint64_t total = 0;
    for (;;) {
      base::Result<size_t> n = f->Read(buffer.data(), kChunk);
      if (!n || *n == 0) break;
      encoded.clear();
      base::encoding::Base64Append(encoded, std::string_view(buffer.data(), *n));
      total += encoded.size();
    }
    if (total != base::encoding::Base64EncodedLen(kChunk) * (size / kChunk)) Die("reference read short");
  }
  const double ref_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  (void)base::fs::RemoveAll(root);

  const double mb = static_cast<double>(size) / 1e6;
  const double tunnel_rate = mb / got.seconds;
  const double ref_rate = mb / ref_seconds;
  std::printf("file: %llu MiB, %d chunks of at most 64 KiB, byte for byte\n", static_cast<unsigned long long>(mib),
              got.chunks);
  std::printf("tunnel to the relay stand-in on loopback: %.1f MB/s (%.2f s)\n", tunnel_rate, got.seconds);
  std::printf("read and Base64 in one process:          %.1f MB/s (%.2f s)\n", ref_rate, ref_seconds);
  std::printf("ratio tunnel / reference: %.3f\n", tunnel_rate / ref_rate);
  std::printf("client CPU time: %.2f s (%.2f s per GB); client peak memory: %.1f MiB\n", client_cpu,
              client_cpu / (mb / 1000), static_cast<double>(peak_kib) / 1024);
  std::printf("relay stand-in CPU time: %.2f s (%.2f s per GB)\n", got.cpu_seconds, got.cpu_seconds / (mb / 1000));
  return 0;
}
