#include "base/crypto/crypto.h"

// The one-shot MD5 routine is marked deprecated in favour of the algorithm
// objects; see Md5.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/err.h>
#include <openssl/md5.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>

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

// The digest routine itself, not the algorithm objects: those are looked up,
// initialised and cleansed on every digest, which costs more than hashing a
// path does, and a scan hashes one id per file. MD5 here names files, it
// protects nothing.
Md5Digest Md5(std::string_view data) {
  Md5Digest digest{};
  MD5(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data());
  return digest;
}

}  // namespace base::crypto
