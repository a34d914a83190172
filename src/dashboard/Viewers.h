// Who may see the line when the dashboard listens beyond this machine: a
// file of viewers, one a line, "NAME:HASH", HASH an argon2id hash of the
// viewer's password (as --add-viewer writes it); and the sessions of those
// who signed in, as signed cookies, so that no password crosses twice and
// several dashboards that share the key take each other's sessions.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "access/SecretHash.h"

namespace station {

// A viewer's name: 1 to 64 letters, digits and . _ @ -.
bool ValidViewerName(const std::string& name);

class TViewers {
 public:
  // The viewers in `path`; none, with `why`, for a file that cannot be read
  // or a line that is not NAME:HASH.
  // The file is looked at again every `lookEvery`.
  static std::unique_ptr<TViewers> Load(const std::string& path, std::string& why,
                                        std::chrono::milliseconds lookEvery = std::chrono::seconds(10));

  // Whether `password` is this viewer's, asked from the client at `address`.
  // A name that fails five times in a row from one address waits a minute
  // there before it is checked again (`why` says so); the same viewer from
  // another address is not held up by them; twenty in a row from one
  // address, whatever the names, make it wait too. An attempt counts before its
  // hash is worked out, so a burst of them cannot pass the limit; the hashes
  // (64 MiB each) are worked out a few at a time; a name that is nobody's
  // takes as long to refuse as a viewer's.
  bool Check(const std::string& name, const std::string& password, const std::string& address, std::string& why);

  // A short fingerprint of the viewer's password hash, which their
  // sessions carry: a password changed, or a viewer removed from the file,
  // ends every session they had. None for a name that is nobody's. The file
  // is read again when it has changed, looked at every few seconds.
  std::optional<std::string> Stamp(const std::string& name);

  static constexpr int kFailuresBeforeAWait = 5;
  static constexpr int kFailuresFromAnAddress = 20;  // whatever the names
  static constexpr int kHashesAtOnce = 2;

 private:
  TViewers() = default;
  void Refresh();
  std::chrono::milliseconds LookEvery_{};
  std::string Path_;
  std::string Identity_;  // the file's, as last read
  std::chrono::steady_clock::time_point LastLook_;
  std::map<std::string, std::string> Hashes_;
  std::string Decoy_;  // a hash of no one's password, checked for names that are nobody's
  struct TFailures {
    int InARow = 0;
    std::chrono::steady_clock::time_point WaitUntil{};
    std::chrono::steady_clock::time_point Last{};
  };
  // Past this many, failures a minute old and waits over are forgotten, so
  // that names and addresses tried without end cost no memory without end.
  static constexpr size_t kMostRemembered = 4096;
  void Forget(std::chrono::steady_clock::time_point now);
  std::mutex Mutex_;                           // guards Failures_, Hashing_, Hashes_, Identity_ and LastLook_
  std::map<std::string, TFailures> Failures_;  // by address and name
  std::condition_variable HashDone_;
  int Hashing_ = 0;
};

// Adds a viewer to the file (made if missing, readable by its owner only),
// or changes their password. False, with `why`, when it could not.
bool AddViewer(const std::string& path, const std::string& name, const std::string& password, std::string& why);

struct TSession {
  std::string Viewer;
  std::string Stamp;   // the viewer's, when it was issued
  int64_t Expiry = 0;  // Unix seconds
};

// Session cookies, signed with a key: the dashboard's own, made at start,
// or one read from a file that several dashboards share.
class TSessions {
 public:
  TSessions();  // a new random key
  // The key in `path` (32 bytes, made there if the file is missing); false
  // with `why` when it could not.
  bool UseKeyFile(const std::string& path, std::string& why);

  std::string Issue(const std::string& viewer, const std::string& stamp, std::chrono::seconds lifetime);
  // The session a cookie holds, if its signature holds, it has not run out
  // and it was not ended here.
  std::optional<TSession> Verify(const std::string& cookie) const;
  // Signs the session out on this dashboard: its cookie is refused from now
  // on, though it is still within its lifetime.
  void End(const std::string& cookie);

 private:
  std::vector<unsigned char> Key_;
  mutable std::mutex Mutex_;              // guards Ended_
  std::map<std::string, int64_t> Ended_;  // by signature, to when it would have run out
};

}  // namespace station
