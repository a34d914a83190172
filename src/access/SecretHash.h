// Secrets kept as argon2id hashes (libsodium's crypto_pwhash_str, at its
// interactive limits: 64 MiB and a good part of a second each): the
// station's PINs and the dashboard's viewers' passwords alike.
#pragma once

#include <string>

namespace station {

// libsodium is ready; false when it could not start, which no sign-in then
// survives.
bool StartSodium();
// The hash of `secret`, salted; empty when it could not be made (out of
// memory, or libsodium would not start).
std::string HashSecret(const std::string& secret);
// Whether `secret` is the one `hash` was made from; never for an empty hash.
bool SecretMatches(const std::string& hash, const std::string& secret);

}  // namespace station
