#include "base/crypto/crypto.h"
#include "base/log/log.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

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

Md5Digest Md5(std::string_view data) {
  Md5Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_md5(), nullptr) != 1 ||
      length != digest.size()) {
    // Without MD5 no resource id can be computed: the system is broken.
    log::Printf("md5: {}", OpenSslErrorText());
    std::abort();
  }
  return digest;
}

}  // namespace base::crypto
