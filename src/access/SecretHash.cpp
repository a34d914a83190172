/*
 * Hashes and checks secrets through libsodium, starting it on each call; a failure yields an empty
 * hash, which SecretMatches turns down.
 */
#include "SecretHash.h"

#include <sodium.h>

namespace station {

// sodium_init returns 1 when already started, so repeated calls succeed.
bool StartSodium() { return sodium_init() >= 0; }

std::string HashSecret(const std::string& secret) {
  if (!StartSodium()) return {};
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, secret.data(), secret.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return {};
  return hash;
}

bool SecretMatches(const std::string& hash, const std::string& secret) {
  return !hash.empty() && StartSodium() && crypto_pwhash_str_verify(hash.c_str(), secret.data(), secret.size()) == 0;
}

}  // namespace station
