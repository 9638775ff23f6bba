// Serves the page for the page tests: the real local media server with the
// real assembled page at "/" and its media routes over a sandbox whose
// home and shared folders the caller made for this run.
//
//   tidebox_page_server --home DIR [--share DIR]...
//
// Prints "listening <base address>" once it serves, and serves until its
// standard input closes.

#include "base/error.h"
#include "desktop/sandbox/sandbox.h"
#include "desktop/service/media_server.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

int Usage() {
  std::fprintf(stderr, "usage: tidebox_page_server --home DIR [--share DIR]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string home;
  std::vector<std::string> shared;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return Usage();
    if (arg == "--home") {
      home = argv[++i];
    } else if (arg == "--share") {
      shared.emplace_back(argv[++i]);
    } else {
      return Usage();
    }
  }
  if (home.empty()) return Usage();

  desktop::sandbox::Options options;
  options.home = home;
  auto sandbox = desktop::sandbox::InitSandbox(shared, options);
  if (!sandbox.ok()) {
    std::fprintf(stderr, "page server: sandbox: %s\n", sandbox.error().Text().c_str());
    return 1;
  }

  desktop::service::LocalMediaServer server;
  std::string base_url;
  desktop::service::LocalMediaServer::Options serving;
  serving.port = 0;  // any free port: runs of other trees may hold the fixed one
  base::Status started = server.Start([&](int, const std::string& url) { base_url = url; }, serving);
  if (!started.ok()) {
    std::fprintf(stderr, "page server: %s\n", started.error().Text().c_str());
    return 1;
  }
  std::cout << "listening " << base_url << std::endl;

  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server.Stop();
  return 0;
}
