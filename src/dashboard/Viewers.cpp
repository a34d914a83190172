/*
 * Checks passwords against a file of argon2id hashes, maintains that file, and issues and verifies
 * the signed tokens that keep a viewer signed in. At sign-in Check comes first, then Stamp digests
 * the viewer's hash, and Issue signs name, expiry and stamp together. Verify hands the stamp back,
 * so a caller can compare it with a fresh one and notice a changed hash or a removed viewer. The
 * mutex of TViewers is not held while a password is hashed. That of TSessions covers only the
 * ended tokens, so UseKeyFile belongs before any token is issued or verified.
 */
#include "Viewers.h"

#include <sodium.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace station {

namespace {

// Both the length of a lockout and the idle time after which Forget may drop a count.
constexpr auto kWait = std::chrono::minutes(1);

std::string Hex(const unsigned char* data, size_t size) {
  // sodium_bin2hex also writes a closing NUL, hence the extra character that pop_back removes: 32
  // bytes need 65, and 64 remain.
  std::string hex(size * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), data, size);
  hex.pop_back();
  return hex;
}

// What changes when the file is written or replaced.
std::string FileIdentity(const std::string& path) {
  // A failed stat gives an empty identity, which differs from that of an existing file, so a file
  // that disappears counts as a change too.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {};
  return std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) +
         "." + std::to_string(info.st_mtim.tv_nsec);
}

int64_t UnixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Leaving out ':' and line breaks keeps a name from upsetting the NAME:HASH lines. Dots are
// allowed, which is why Verify splits a token from the right.
bool ValidViewerName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '@' || c == '-')) return false;
  return true;
}

namespace {

// NAME:HASH lines; false, with `why`, for a file that cannot be read, a
// line that is not one, or no viewer at all.
bool ReadHashes(const std::string& path, std::map<std::string, std::string>& hashes, std::string& why) {
  std::ifstream in(path);
  if (!in) {
    why = "the viewers file " + path + " cannot be read";
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t colon = line.find(':');
    // Without a colon the whole line becomes the name and the hash stays empty, so the prefix test
    // below refuses it.
    const std::string name = line.substr(0, colon);
    const std::string hash = colon == std::string::npos ? "" : line.substr(colon + 1);
    if (!ValidViewerName(name) || hash.rfind("$argon2id$", 0) != 0) {
      why = "line " + std::to_string(number) + " of the viewers file " + path +
            " is not NAME:HASH with an argon2id hash (--add-viewer writes them)";
      return false;
    }
    // A later line for the same name wins. After a failure further down the map may be partly
    // filled, so a caller must not use it then.
    hashes[name] = hash;
  }
  if (hashes.empty()) {
    why = "the viewers file " + path + " names nobody";
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<TViewers> TViewers::Load(const std::string& path, std::string& why,
                                         std::chrono::milliseconds lookEvery) {
  std::unique_ptr<TViewers> viewers(new TViewers);
  viewers->LookEvery_ = lookEvery;
  // Taken before the file is read: a write in between leaves the older identity stored, and the
  // next look reads the file again.
  const std::string identity = FileIdentity(path);
  if (!ReadHashes(path, viewers->Hashes_, why)) return nullptr;
  viewers->Path_ = path;
  viewers->Identity_ = identity;
  viewers->LastLook_ = std::chrono::steady_clock::now();
  unsigned char random[32];
  randombytes_buf(random, sizeof random);
  // The hash of a random secret, which Check works through for a name it does not know.
  viewers->Decoy_ = HashSecret(Hex(random, sizeof random));
  return viewers;
}

// Counts the attempt, waits for a hashing slot, hashes without the lock, then clears the counts if
// the password was right. It may block, and each false comes with a reason in why.
bool TViewers::Check(const std::string& name, const std::string& password, const std::string& address,
                     std::string& why) {
  const auto now = std::chrono::steady_clock::now();
  // A name from an address, and the address whatever the names it tries.
  const std::string key = address + "\n" + name, anyName = address + "\n";
  {
    std::unique_lock lock(Mutex_);
    // Must come before the two references are taken, since erasing an entry would leave its
    // reference dangling.
    if (Failures_.size() > kMostRemembered) Forget(now);
    TFailures& failures = Failures_[key];
    TFailures& fromAddress = Failures_[anyName];
    if (now < failures.WaitUntil || now < fromAddress.WaitUntil) {
      why = now < failures.WaitUntil ? "too many wrong passwords for " + name + ": try again in a minute"
                                     : "too many wrong passwords from here: try again in a minute";
      return false;
    }
    // Counted now, taken back if right: attempts at once count as many.
    for (auto [counted, limit] :
         {std::pair{&failures, kFailuresBeforeAWait}, std::pair{&fromAddress, kFailuresFromAnAddress}}) {
      counted->Last = now;
      // The attempt that reaches the limit is still checked; later ones are refused until
      // WaitUntil. Starting again from 0 allows the full number of attempts after the wait.
      if (++counted->InARow >= limit) {
        counted->InARow = 0;
        counted->WaitUntil = now + kWait;
      }
    }
    // Waiting releases Mutex_, so others can finish and free a slot. The cap bounds the memory
    // that hashing takes at one time.
    HashDone_.wait(lock, [this] { return Hashing_ < kHashesAtOnce; });
    ++Hashing_;
  }
  // Copied rather than referenced, because Refresh may replace Hashes_ while the hash is being
  // computed.
  std::string against = Decoy_;
  bool known = false;
  {
    std::lock_guard lock(Mutex_);
    if (const auto hash = Hashes_.find(name); hash != Hashes_.end()) {
      against = hash->second;
      known = true;
    }
  }
  // SecretMatches stands first so that it runs for unknown names too; the other way round, a quick
  // refusal would tell which names exist.
  const bool right = SecretMatches(against, password) && known;
  std::lock_guard lock(Mutex_);
  --Hashing_;
  HashDone_.notify_one();
  if (right) {
    Failures_.erase(key);
    Failures_.erase(anyName);
    return true;
  }
  why = "that name and password do not match";
  return false;
}

// Eight digest bytes become 16 hex digits, without a dot that could disturb the token's fields.
// The stamp follows the stored hash, so it changes when AddViewer stores a different one.
std::optional<std::string> TViewers::Stamp(const std::string& name) {
  Refresh();
  std::lock_guard lock(Mutex_);
  const auto hash = Hashes_.find(name);
  if (hash == Hashes_.end()) return std::nullopt;
  unsigned char digest[8];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(hash->second.data()),
                     hash->second.size(), nullptr, 0);
  return Hex(digest, sizeof digest);
}

void TViewers::Refresh() {
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(Mutex_);
    if (now - LastLook_ < LookEvery_) return;
    // Set before the file is read, so threads arriving meanwhile return at once instead of reading
    // it too.
    LastLook_ = now;
  }
  // Read outside the lock: a file of viewers is small, and a stat is cheap.
  const std::string identity = FileIdentity(Path_);
  {
    std::lock_guard lock(Mutex_);
    if (identity == Identity_) return;
  }
  std::string why;
  std::map<std::string, std::string> hashes;
  // A file that cannot be read now, or names nobody, lets nobody in:
  // whoever it named before may have been removed.
  if (!ReadHashes(Path_, hashes, why)) hashes.clear();
  std::lock_guard lock(Mutex_);
  Identity_ = identity;
  Hashes_ = std::move(hashes);
}

// The caller holds Mutex_. An entry goes only when it has been idle for over a minute and its wait
// is over, so clearing up never shortens a lockout.
void TViewers::Forget(std::chrono::steady_clock::time_point now) {
  for (auto at = Failures_.begin(); at != Failures_.end();)
    at = now - at->second.Last > kWait && now >= at->second.WaitUntil ? Failures_.erase(at) : std::next(at);
}

// Adds a viewer or replaces one's hash by writing the whole list to a .part file and renaming it
// over the old.
bool AddViewer(const std::string& path, const std::string& name, const std::string& password, std::string& why) {
  if (!ValidViewerName(name)) {
    why = "a viewer's name is 1 to 64 letters, digits and . _ @ -";
    return false;
  }
  if (password.size() < 8) {
    why = "a password needs at least 8 characters";
    return false;
  }
  std::vector<std::string> lines;
  {
    std::ifstream in(path);
    std::string line;
    // Other viewers and comment lines are kept in order; a file that does not exist yet yields no
    // lines, so the first viewer creates it.
    while (std::getline(in, line))
      if (line.substr(0, line.find(':')) != name) lines.push_back(line);
  }
  const std::string hash = HashSecret(password);
  if (hash.empty()) {
    why = "the password could not be hashed (out of memory)";
    return false;
  }
  lines.push_back(name + ":" + hash);
  const std::string part = path + ".part";
  {
    std::ofstream out(part, std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
    // Flushed before the rename, so a write error seen here leaves the old list in place.
    if (!out.flush()) {
      why = "the viewers file " + path + " cannot be written";
      return false;
    }
  }
  chmod(part.c_str(), 0600);
  // The rename swaps the list in one step, so a reader finds the old or the new one, and the new
  // inode lets Refresh notice the change.
  if (std::rename(part.c_str(), path.c_str()) != 0) {
    why = "the viewers file " + path + " cannot be written";
    return false;
  }
  return true;
}

// The key is random from the start; unless UseKeyFile loads or saves one, tokens stop verifying
// when the process ends.
TSessions::TSessions() : Key_(crypto_auth_KEYBYTES) { crypto_auth_keygen(Key_.data()); }

// An existing file's first 32 bytes replace the key; otherwise the constructor's key is written
// out for the next start.
bool TSessions::UseKeyFile(const std::string& path, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::vector<unsigned char> key(crypto_auth_KEYBYTES);
    in.read(reinterpret_cast<char*>(key.data()), static_cast<std::streamsize>(key.size()));
    if (in.gcount() != static_cast<std::streamsize>(key.size())) {
      why = "the session key file " + path + " holds fewer than 32 bytes";
      return false;
    }
    Key_ = key;
    return true;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Key_.data()), static_cast<std::streamsize>(Key_.size()));
  if (!out.flush()) {
    why = "the session key file " + path + " cannot be made";
    return false;
  }
  chmod(path.c_str(), 0600);
  return true;
}

// For viewer ann at second 1700000000 with 43200 seconds, the token is "ann.1700043200.", 16 hex
// digits of stamp, a dot and 64 of MAC.
std::string TSessions::Issue(const std::string& viewer, const std::string& stamp, std::chrono::seconds lifetime) {
  const std::string signedPart = viewer + "." + std::to_string(UnixSeconds() + lifetime.count()) + "." + stamp;
  unsigned char mac[crypto_auth_BYTES];
  crypto_auth(mac, reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size(), Key_.data());
  return signedPart + "." + Hex(mac, sizeof mac);
}

void TSessions::End(const std::string& cookie) {
  // Only a token that verifies is remembered, so made-up cookies cannot grow the map.
  const auto session = Verify(cookie);
  if (!session) return;
  const int64_t now = UnixSeconds();
  std::lock_guard lock(Mutex_);
  // Entries past their expiry can go, as Verify refuses those tokens by date anyway.
  for (auto at = Ended_.begin(); at != Ended_.end();) at = at->second <= now ? Ended_.erase(at) : std::next(at);
  Ended_[cookie.substr(cookie.rfind('.') + 1)] = session->Expiry;
}

std::optional<TSession> TSessions::Verify(const std::string& cookie) const {
  const size_t macDot = cookie.rfind('.');
  if (macDot == std::string::npos || macDot == 0) return std::nullopt;
  const std::string signedPart = cookie.substr(0, macDot);
  const std::string macHex = cookie.substr(macDot + 1);
  unsigned char mac[crypto_auth_BYTES];
  size_t length = 0;
  if (macHex.size() != 2 * sizeof mac ||
      sodium_hex2bin(mac, sizeof mac, macHex.data(), macHex.size(), nullptr, &length, nullptr) != 0 ||
      length != sizeof mac)
    return std::nullopt;
  // The MAC is checked before any field is read, so the parsing below sees only text signed with
  // this key.
  if (crypto_auth_verify(mac, reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size(),
                         Key_.data()) != 0)
    return std::nullopt;
  const size_t stampDot = signedPart.rfind('.');
  if (stampDot == std::string::npos) return std::nullopt;
  // Searching from the right keeps dots in the name: "a.b.1700043200.STAMP" gives the viewer a.b.
  const size_t expiryDot = signedPart.rfind('.', stampDot - 1);
  if (expiryDot == std::string::npos || stampDot == 0) return std::nullopt;
  const std::string expiryText = signedPart.substr(expiryDot + 1, stampDot - expiryDot - 1);
  char* end = nullptr;
  const long long expiry = std::strtoll(expiryText.c_str(), &end, 10);
  // The whole field must be a number, and a token is already expired in the very second it names.
  if (expiryText.empty() || *end != '\0' || expiry <= UnixSeconds()) return std::nullopt;
  {
    std::lock_guard lock(Mutex_);
    if (Ended_.count(macHex)) return std::nullopt;
  }
  return TSession{signedPart.substr(0, expiryDot), signedPart.substr(stampDot + 1), expiry};
}

}  // namespace station
