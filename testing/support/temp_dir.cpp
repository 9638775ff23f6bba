/*
 * Makes a randomly named folder below the system's temporary folder and deletes the whole tree
 * when the object goes. The constructor fixes path_ once, and the other methods build on it
 * through Join, creating folders as needed. A failure to create, resolve or write ends the program
 * through Fail, so callers get a usable path or none.
 */
#include "testing/support/temp_dir.h"

#include "base/crypto/crypto.h"
#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/osinfo/osinfo.h"

#include <cstdlib>
#include <cstdio>

namespace testing_support {
namespace fp = base::filepath;

namespace {
[[noreturn]] void Fail(const base::Error& e) {
  std::fprintf(stderr, "temp dir: %s\n", e.Text().c_str());
  std::abort();
}
}  // namespace

TempDir::TempDir() {
  // Six bytes give 12 hex digits, as in tidebox-test-0a1b2c3d4e5f, which keeps tests running side
  // by side apart.
  base::Result<std::string> suffix = base::crypto::RandomBytes(6);
  if (!suffix) Fail(suffix.error());
  const std::string dir =
      fp::Join({base::osinfo::TempDir(), "tidebox-test-" + base::crypto::Hex(
                                                               reinterpret_cast<const uint8_t*>(suffix->data()),
                                                               suffix->size())});
  if (base::Status made = base::fs::MkdirAll(dir); !made) Fail(made.error());
  // Resolving needs the folder to exist, so it follows MkdirAll.
  base::Result<std::string> real = base::fs::EvalSymlinks(dir);
  if (!real) Fail(real.error());
  path_ = *real;
}

TempDir::~TempDir() { (void)base::fs::RemoveAll(path_); }

std::string TempDir::Join(std::string_view relative) const {
  return fp::Join({path_, fp::FromSlash(relative)});
}

std::string TempDir::WriteFile(std::string_view relative, std::string_view content) const {
  const std::string path = Join(relative);
  if (base::Status made = base::fs::MkdirAll(fp::Dir(path)); !made) Fail(made.error());
  if (base::Status written = base::fs::WriteFile(path, content); !written) Fail(written.error());
  return path;
}

std::string TempDir::MakeDir(std::string_view relative) const {
  const std::string path = Join(relative);
  if (base::Status made = base::fs::MkdirAll(path); !made) Fail(made.error());
  return path;
}

}  // namespace testing_support
