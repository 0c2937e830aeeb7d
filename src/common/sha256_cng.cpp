// Windows: the system's own CNG, which needs no library of ours and reads no configuration.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <new>

#include "common/sha256.h"

namespace checksum_submit {

namespace {

// CNG's ready-made SHA-256 provider (Windows 10 and later), which MinGW-w64's headers
// lack; the value is Windows' own.
const BCRYPT_ALG_HANDLE sha256Algorithm = reinterpret_cast<BCRYPT_ALG_HANDLE>(0x41);

// CNG takes lengths as 32-bit numbers.
constexpr std::size_t largestPiece = std::size_t{1} << 30;

bool succeeded(NTSTATUS status) {
  return status >= 0;
}

}  // namespace

Sha256Digest sha256(std::string_view bytes) {
  BCRYPT_HASH_HANDLE hash = nullptr;
  // With these arguments CNG fails only when it can't get memory for the hash's state;
  // that is reported as any other lack of memory, never as a wrong checksum.
  if (!succeeded(BCryptCreateHash(sha256Algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
    throw std::bad_alloc();
  }
  bool hashed = true;
  while (hashed && !bytes.empty()) {
    const std::size_t size = std::min(bytes.size(), largestPiece);
    hashed =
        succeeded(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                 static_cast<ULONG>(size), 0));
    bytes.remove_prefix(size);
  }
  Sha256Digest digest{};
  hashed = hashed &&
           succeeded(BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
  BCryptDestroyHash(hash);
  if (!hashed) {
    throw std::bad_alloc();
  }
  return digest;
}

}  // namespace checksum_submit
