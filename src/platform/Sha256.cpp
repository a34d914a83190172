/*
 * Hashes a byte range through CNG on Windows or OpenSSL's EVP elsewhere, then spells the 32 raw
 * bytes out as text. Both branches fill the same buffer and reduce their outcome to one flag,
 * tested before anything is turned into hex.
 */
#include "Sha256.h"

#include <array>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

namespace station {

namespace {

std::string Hex(const unsigned char* digest, size_t size) {
  static const char* const kHex = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    // High half first: 0x3a gives '3' (0x3a >> 4), then 'a' (0x3a & 0xf is 10).
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0xf];
  }
  return text;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  std::array<unsigned char, 32> digest{};
#ifdef _WIN32
  // Windows' CNG, as on every Windows since Vista and under Wine.
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // An NTSTATUS of zero or more is success. After a failure, `done &&` skips the remaining calls,
  // so none is given a handle that was not opened.
  bool done = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0;
  done = done && BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) >= 0;
  done = done && BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                static_cast<ULONG>(bytes.size()), 0) >= 0;
  done = done && BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0) >= 0;
  if (hash) BCryptDestroyHash(hash);
  if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
#else
  unsigned int size = 0;
  const bool done =
      EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) == 1 && size == digest.size();
#endif
  // Only a system without SHA-256 fails here; no digest beats a wrong one.
  if (!done) throw std::runtime_error("SHA-256 is not available");
  return Hex(digest.data(), digest.size());
}

}  // namespace station
