#include "base/process/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "base/utf/utf.h"

#include <windows.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace base::process {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// ---- The test program doubles as the child ---------------------------------
//
// Started with a first argument of "--child-*", the program does that job and
// exits before any test runs. The arguments are read the way the system hands
// them over (the raw NUL-separated list on Linux, the command line split by
// CommandLineToArgvW on Windows), so what the child sees is what a real
// program would see.

std::vector<std::string> OwnArguments() {
  std::vector<std::string> args;
#ifdef _WIN32
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  for (int i = 0; wide && i < n; ++i) args.push_back(utf::Narrow(wide[i]));
  if (wide) LocalFree(wide);
#else
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '\0') {
      args.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
#endif
  return args;
}

void WriteAll(int stream, std::string_view data) {
#ifdef _WIN32
  HANDLE h = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  while (!data.empty()) {
    DWORD wrote = 0;
    if (!WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &wrote, nullptr)) return;
    data.remove_prefix(wrote);
  }
#else
  while (!data.empty()) {
    const ssize_t wrote = ::write(stream, data.data(), data.size());
    if (wrote <= 0) return;
    data.remove_prefix(static_cast<size_t>(wrote));
  }
#endif
}

std::string Hex(std::string_view s) {
  std::string out;
  for (unsigned char c : s) out += fmt::format("{:02x}", c);
  return out;
}

// Written beside and renamed into place, so the marker appears only once it
// is closed: Windows refuses to remove a file the child still holds open.
void Touch(const std::string& path) {
  const std::filesystem::path final_path(std::u8string(path.begin(), path.end()));
  std::filesystem::path part = final_path;
  part += ".part";
  std::ofstream(part) << "x";
  std::filesystem::rename(part, final_path);
}

[[noreturn]] void ChildMain(const std::vector<std::string>& args) {
  const std::string& mode = args[1];
  int code = 0;
  if (mode == "--child-echo") {
    // One line per argument, in hex, so no byte depends on a code page.
    for (size_t i = 2; i < args.size(); ++i) WriteAll(1, Hex(args[i]) + "\n");
    WriteAll(2, "echo on stderr\n");
  } else if (mode == "--child-exit") {
    code = std::atoi(args[2].c_str());
  } else if (mode == "--child-flood") {
    // Large writes to both streams, alternating: a parent that reads only one
    // stream at a time stalls here.
    const size_t total = std::strtoul(args[2].c_str(), nullptr, 10);
    const std::string chunk(4096, 'o');
    for (size_t done = 0; done < total; done += chunk.size()) {
      WriteAll(1, chunk);
      WriteAll(2, std::string(chunk.size(), 'e'));
    }
    code = 3;
  } else if (mode == "--child-await") {
    // Leaves the marker (args[3]) once the go file (args[2]) appears, so a
    // test decides when a live child would act; gives up after a minute.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!std::filesystem::exists(args[2]) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Touch(args[3]);
  } else {
    code = 99;
  }
  std::fflush(nullptr);
  std::_Exit(code);
}

const bool kIsChild = [] {
  std::vector<std::string> args = OwnArguments();
  if (args.size() >= 2 && args[1].starts_with("--child-")) ChildMain(args);
  return false;
}();

std::string SelfPath() {
#ifdef _WIN32
  wchar_t buf[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH * 4);
  return utf::Narrow(std::wstring_view(buf, n));
#else
  return std::filesystem::read_symlink("/proc/self/exe").string();
#endif
}

std::vector<std::string> Args(std::string mode, std::vector<std::string> rest = {}) {
  rest.insert(rest.begin(), std::move(mode));
  return rest;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  return lines;
}

std::string TempPath(std::string_view name) {
  return (std::filesystem::temp_directory_path() /
          fmt::format("tidebox-process-{}-{}", name, Clock::now().time_since_epoch().count()))
      .string();
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// ---- Splitting by the Windows rules ----------------------------------------
//
// The rules of the C runtime (and of CommandLineToArgvW after the program
// name), written out independently of the quoting they check.
std::vector<std::string> SplitWindowsCommandLine(std::string_view s) {
  std::vector<std::string> argv;
  size_t i = 0;
  // The program name: up to the next quote when it starts with one, else up
  // to the first blank; no escapes.
  std::string program;
  if (i < s.size() && s[i] == '"') {
    ++i;
    while (i < s.size() && s[i] != '"') program += s[i++];
    if (i < s.size()) ++i;
  } else {
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') program += s[i++];
  }
  argv.push_back(program);
  for (;;) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < s.size()) {
      const char c = s[i];
      if (c == '\\') {
        size_t n = 0;
        while (i < s.size() && s[i] == '\\') ++n, ++i;
        if (i < s.size() && s[i] == '"') {
          arg.append(n / 2, '\\');
          if (n % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(n, '\\');
        }
      } else if (c == '"') {
        if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else if (!quoted && (c == ' ' || c == '\t')) {
        break;
      } else {
        arg += c;
        ++i;
      }
    }
    argv.push_back(arg);
  }
  return argv;
}

TEST(WindowsQuoting, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string arg;
    std::string want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", "plain"},
      {"two words", R"("two words")"},
      {"tab\there", "\"tab\there\""},
      {"line\nfeed", "\"line\nfeed\""},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\b\c)", R"(a\b\c)"},                          // backslashes alone stay
      {R"(C:\Program Files\)", R"("C:\Program Files\\")"},  // doubled before the closing quote
      {R"(a\"b)", R"("a\\\"b")"},                        // doubled before a quote, plus its escape
      {R"(\\server\share\)", R"(\\server\share\)"},
      {"/select,", "/select,"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
       "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
      {R"("C:\Tidebox\tidebox.exe")", R"("\"C:\Tidebox\tidebox.exe\"")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuoteWindowsArg(c.arg), c.want) << c.arg;
    const std::vector<std::string> argv = {"C:\\bin\\prog.exe", c.arg};
    EXPECT_EQ(SplitWindowsCommandLine(WindowsCommandLine(argv)), argv) << c.arg;
  }
}

// Every text of up to five characters drawn from the ones the rules care
// about survives the trip, alone and next to another.
TEST(WindowsQuoting, EveryShortTextRoundTrips) {
  const std::string alphabet = "a \t\"\\";
  std::vector<std::string> texts = {""};
  for (size_t from = 0, len = 1; len <= 5; ++len) {
    const size_t to = texts.size();
    for (size_t i = from; i < to; ++i) {
      for (char c : alphabet) texts.push_back(texts[i] + c);
    }
    from = to;
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::vector<std::string> argv = {"prog", texts[i], texts[(i * 7919) % texts.size()]};
    ASSERT_EQ(SplitWindowsCommandLine(WindowsCommandLine(argv)), argv) << WindowsCommandLine(argv);
  }
}

// A program that splits its command line at commas (explorer) gets the path
// in quotes whatever it holds; the switch before it stays as it is.
TEST(WindowsQuoting, AlwaysQuotedArguments) {
  const Quoting path_quoted{1};
  EXPECT_EQ(WindowsCommandLine({R"(C:\Windows\explorer.exe)", "/select,", R"(C:\a,b\c.txt)"}, path_quoted),
            R"(C:\Windows\explorer.exe /select, "C:\a,b\c.txt")");
  EXPECT_EQ(WindowsCommandLine({"prog", "x", "", R"(C:\dir\)"}, path_quoted), R"(prog x "" "C:\dir\\")");
  const std::vector<std::string> argv = {"prog", "/select,", R"(say "hi")", "plain"};
  EXPECT_EQ(SplitWindowsCommandLine(WindowsCommandLine(argv, path_quoted)), argv);
}

TEST(WindowsQuoting, ProgramNameIsQuotedWithoutEscapes) {
  EXPECT_EQ(WindowsCommandLine({R"(C:\Windows\system32\reg.exe)", "query"}),
            R"(C:\Windows\system32\reg.exe query)");
  EXPECT_EQ(WindowsCommandLine({R"(C:\Program Files\Tidebox\tidebox.exe)", "a b"}),
            R"("C:\Program Files\Tidebox\tidebox.exe" "a b")");
  EXPECT_EQ(WindowsCommandLine({}), "");
}

// ---- Real children ---------------------------------------------------------

TEST(Run, ArgumentsArriveByteForByte) {
  const std::vector<std::string> tricky = {
      "plain",
      "two words",
      "",
      R"(quote"inside)",
      R"(trailing\)",
      R"(back\\"slash)",
      "tab\there",
      "\xE4\xB8\xAD\xE6\x96\x87 \xC3\xA9\xF0\x9F\x8E\xB5",
      R"(\\server\share\)",
      "/select,",
      "a&b|c>d %PATH% $HOME `x`",
      R"("C:\Tidebox\tidebox.exe")",
  };
  Options options;
  options.capture_output = true;
  options.timeout = 30s;
  Result<Exit> r = process::Run(SelfPath(), Args("--child-echo", tricky), options);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_TRUE(r->Success());
  std::vector<std::string> want;
  for (const std::string& a : tricky) want.push_back(Hex(a));
  EXPECT_EQ(Lines(r->out), want);
  EXPECT_EQ(r->err, "echo on stderr\n");

  // Without capture the streams go nowhere, and the exit is still seen.
  Result<Exit> quiet = process::Run(SelfPath(), Args("--child-echo", {"x"}));
  ASSERT_TRUE(quiet.ok()) << quiet.error().Text();
  EXPECT_TRUE(quiet->Success());
  EXPECT_EQ(quiet->out, "");
  EXPECT_EQ(quiet->err, "");
}

TEST(Run, ReportsExitCodes) {
  for (int code : {0, 1, 7, 200}) {
    Result<Exit> r = process::Run(SelfPath(), Args("--child-exit", {std::to_string(code)}));
    ASSERT_TRUE(r.ok()) << r.error().Text();
    EXPECT_EQ(r->code, code);
    EXPECT_EQ(r->Success(), code == 0);
    if (code == 0) {
      EXPECT_TRUE(r->Check().ok());
    } else {
      ASSERT_FALSE(r->Check().ok());
      EXPECT_EQ(r->Check().error().Text(), fmt::format("exit status {}", code));
    }
  }
}

TEST(Run, ReadsBothStreamsAtOnce) {
  Options options;
  options.capture_output = true;
  options.timeout = 60s;
  const size_t size = 1 << 20;
  Result<Exit> r = process::Run(SelfPath(), Args("--child-flood", {std::to_string(size)}), options);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(r->code, 3);
  EXPECT_EQ(r->out.size(), size);
  EXPECT_EQ(r->err.size(), size);
  EXPECT_EQ(r->out.find_first_not_of('o'), std::string::npos);
  EXPECT_EQ(r->err.find_first_not_of('e'), std::string::npos);
}

TEST(Run, TimeLimitKillsTheChild) {
  const std::string go = TempPath("killed-go");
  const std::string marker = TempPath("killed");
  for (bool capture : {false, true}) {
    Options options;
    options.timeout = 300ms;
    options.capture_output = capture;
    const auto start = Clock::now();
    // Left alone, the child waits for the go file far past the limit.
    Result<Exit> r = process::Run(SelfPath(), Args("--child-await", {go, marker}), options);
    const auto took = Clock::now() - start;
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().Is(ErrorKind::Timeout)) << r.error().Text();
    EXPECT_NE(r.error().Text().find("time limit of 300ms"), std::string::npos) << r.error().Text();
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 30s) << "Run waited for the child instead of killing it";
  }
  // A witness started after the go file, polling as the children did, leaves
  // its marker; a child that outlived its limit would have left one first.
  std::ofstream(std::filesystem::path(std::u8string(go.begin(), go.end()))) << "go";
  const std::string witness = TempPath("killed-witness");
  Result<Exit> w = process::Run(SelfPath(), Args("--child-await", {go, witness}));
  ASSERT_TRUE(w.ok()) << w.error().Text();
  ASSERT_TRUE(Exists(witness));
  EXPECT_FALSE(Exists(marker)) << "the child outlived its time limit";
  for (const auto& path : {go, witness}) std::filesystem::remove(path);
}

TEST(Run, RefusesWhatItCannotStart) {
  struct Case {
    std::string name;
    std::string program;
    std::vector<std::string> args;
    ErrorKind kind;
  };
#ifdef _WIN32
  const std::string missing = R"(C:\no\such\folder\program.exe)";
  const std::string relative = "reg.exe";
#else
  const std::string missing = "/no/such/folder/program";
  const std::string relative = "sh";
#endif
  const Case cases[] = {
      {"missing program", missing, {}, ErrorKind::NotExist},
      {"relative name, never searched", relative, {"-c", "exit 0"}, ErrorKind::Invalid},
      {"empty name", "", {}, ErrorKind::Invalid},
      {"NUL in an argument", SelfPath(), {"--child-exit", std::string("0\0x", 3)}, ErrorKind::Invalid},
  };
  for (const Case& c : cases) {
    Result<Exit> r = process::Run(c.program, c.args);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_TRUE(r.error().Is(c.kind)) << c.name << ": " << r.error().Text();
    EXPECT_TRUE(r.error().Text().starts_with("start ")) << r.error().Text();
    Status s = Start(c.program, c.args);
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_TRUE(s.error().Is(c.kind)) << c.name << ": " << s.error().Text();
  }
}

TEST(Start, DoesNotWait) {
  const std::string go = TempPath("started-go");
  const std::string marker = TempPath("started");
  // The child acts only once the go file appears, which happens after Start
  // returned: a Start that waited for it would never return.
  Status s = Start(SelfPath(), Args("--child-await", {go, marker}));
  ASSERT_TRUE(s.ok()) << s.error().Text();
  EXPECT_FALSE(Exists(marker));
  std::ofstream(std::filesystem::path(std::u8string(go.begin(), go.end()))) << "go";
  const auto start = Clock::now();
  while (!Exists(marker) && Clock::now() - start < 30s) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(Exists(marker));
  for (const auto& path : {go, marker}) std::filesystem::remove(path);
}

// The registry tool the auto-start entry is made with, started by its full
// path in the system folder as the client starts it.
TEST(SystemTools, RegistryToolRoundTrip) {
#ifndef _WIN32
  Result<std::string> dir = SystemDirectory();
  ASSERT_FALSE(dir.ok());
  EXPECT_TRUE(dir.error().Is(ErrorKind::Unsupported));
  GTEST_SKIP() << "reg.exe and the system folder exist only on Windows";
#else
  Result<std::string> dir = SystemDirectory();
  ASSERT_TRUE(dir.ok()) << dir.error().Text();
  const std::string reg = *dir + "\\reg.exe";
  const std::string key = R"(HKCU\Software\TideboxTest)";
  Options options;
  options.capture_output = true;
  options.timeout = 60s;

  Result<Exit> add = process::Run(reg, {"add", key, "/v", "X", "/t", "REG_SZ", "/d", R"("C:\Some Dir\x.exe")", "/f"}, options);
  ASSERT_TRUE(add.ok()) << add.error().Text();
  EXPECT_EQ(add->code, 0) << add->out << add->err;

  Result<Exit> query = process::Run(reg, {"query", key, "/v", "X"}, options);
  ASSERT_TRUE(query.ok()) << query.error().Text();
  EXPECT_EQ(query->code, 0) << query->out << query->err;
  // The quotes are part of the stored data.
  EXPECT_NE(query->out.find(R"("C:\Some Dir\x.exe")"), std::string::npos) << query->out;

  Result<Exit> del = process::Run(reg, {"delete", key, "/f"}, options);
  ASSERT_TRUE(del.ok()) << del.error().Text();
  EXPECT_EQ(del->code, 0) << del->out << del->err;

  Result<Exit> gone = process::Run(reg, {"query", key, "/v", "X"}, options);
  ASSERT_TRUE(gone.ok()) << gone.error().Text();
  EXPECT_NE(gone->code, 0);
  EXPECT_FALSE(gone->Check().ok());
#endif
}

}  // namespace
}  // namespace base::process
