#include "base/crypto/crypto.h"
#include "base/log/log.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

namespace base::crypto {
namespace {

std::string OpenSslErrorText() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

Result<std::string> RandomBytes(size_t size) {
  std::string out(size, '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  // RAND_bytes takes an int count.
  for (size_t done = 0; done < size;) {
    const int n = static_cast<int>(std::min<size_t>(size - done, INT_MAX));
    if (RAND_bytes(p + done, n) != 1) return Errorf("random source: {}", OpenSslErrorText());
    done += static_cast<size_t>(n);
  }
  return out;
}

namespace {

[[noreturn]] void Md5Broken() {
  // Without MD5 no resource id can be computed: the system is broken.
  log::Printf("md5: {}", OpenSslErrorText());
  std::abort();
}

// The library looks an algorithm up by name, under a lock, on every one-shot
// digest and builds a context each time; a scan hashes one id per file, so
// the algorithm is fetched once and each thread keeps its own context.
const EVP_MD* Md5Algorithm() {
  static const EVP_MD* const md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
    if (fetched == nullptr) Md5Broken();
    return fetched;
  }();
  return md;
}

struct ContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

EVP_MD_CTX* ThreadContext() {
  thread_local std::unique_ptr<EVP_MD_CTX, ContextFree> ctx(EVP_MD_CTX_new());
  if (!ctx) Md5Broken();
  return ctx.get();
}

}  // namespace

Md5Digest Md5(std::string_view data) {
  Md5Digest digest{};
  unsigned int length = 0;
  EVP_MD_CTX* ctx = ThreadContext();
  if (EVP_DigestInit_ex2(ctx, Md5Algorithm(), nullptr) != 1 || EVP_DigestUpdate(ctx, data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(ctx, digest.data(), &length) != 1 || length != digest.size()) {
    Md5Broken();
  }
  return digest;
}

}  // namespace base::crypto
