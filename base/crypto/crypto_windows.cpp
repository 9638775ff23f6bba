/*
 * Draws random bytes and computes MD5 digests through BCrypt, feeding it each buffer in pieces
 * whose length fits a ULONG. The two differ in how they fail: RandomBytes returns an Error for the
 * caller to handle, while Md5 has no way to report one and ends the process through Md5Failed.
 */
#include "base/crypto/crypto.h"
#include "base/log/log.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdlib>

namespace base::crypto {
namespace {

// BCrypt counts in 32-bit ULONGs.
constexpr size_t kMaxChunk = 0x7FFFFFFF;

[[noreturn]] void Md5Failed(const char* step, NTSTATUS status) {
  // Without MD5 no resource id can be computed: the system is broken.
  log::Printf("md5: {} failed (NTSTATUS {:#010x})", step, static_cast<unsigned long>(status));
  std::abort();
}

BCRYPT_ALG_HANDLE Md5Provider() {
  // Opened once and shared: an algorithm handle may be used from any thread.
  static const BCRYPT_ALG_HANDLE provider = [] {
    // This initialiser runs once even when several threads arrive together; later calls reuse the
    // open handle.
    BCRYPT_ALG_HANDLE h = nullptr;
    const NTSTATUS status = BCryptOpenAlgorithmProvider(&h, BCRYPT_MD5_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) Md5Failed("BCryptOpenAlgorithmProvider", status);
    return h;
  }();
  return provider;
}

}  // namespace

Result<std::string> RandomBytes(size_t size) {
  std::string out(size, '\0');
  auto* p = reinterpret_cast<PUCHAR>(out.data());
  for (size_t done = 0; done < size;) {
    const ULONG n = static_cast<ULONG>(std::min(size - done, kMaxChunk));
    // A null algorithm handle is valid here only together with the system-preferred flag.
    const NTSTATUS status = BCryptGenRandom(nullptr, p + done, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
      // A failing NTSTATUS is negative; the unsigned cast prints it as eight hex digits, while
      // Code() keeps the signed value.
      return Error(fmt::format("random source: BCryptGenRandom failed (NTSTATUS {:#010x})",
                               static_cast<unsigned long>(status)),
                   ErrorKind::None, static_cast<long>(status));
    }
    done += n;
  }
  return out;
}

Md5Digest Md5(std::string_view data) {
  BCRYPT_HASH_HANDLE hash = nullptr;
  NTSTATUS status = BCryptCreateHash(Md5Provider(), &hash, nullptr, 0, nullptr, 0, 0);
  if (!BCRYPT_SUCCESS(status)) Md5Failed("BCryptCreateHash", status);
  // BCryptHashData only reads the input, whatever its prototype says.
  auto* p = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
  // Empty data skips the loop, and finishing at once gives the digest of no bytes.
  for (size_t done = 0; done < data.size();) {
    const ULONG n = static_cast<ULONG>(std::min(data.size() - done, kMaxChunk));
    status = BCryptHashData(hash, p + done, n, 0);
    if (!BCRYPT_SUCCESS(status)) Md5Failed("BCryptHashData", status);
    done += n;
  }
  Md5Digest digest{};
  status = BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  if (!BCRYPT_SUCCESS(status)) Md5Failed("BCryptFinishHash", status);
  BCryptDestroyHash(hash);
  return digest;
}

}  // namespace base::crypto
