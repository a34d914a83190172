// The dashboard's HTTP: one thread runs every connection's reads and
// writes, none waits on a client. A request's whole head, and then its
// body, must arrive by a deadline; an idle connection closes; open
// connections are capped in all and per client address; a live page's
// stream is a connection that stays open and is written to when the server
// broadcasts. What takes time (the database, a password's hash) is the
// handler's to run elsewhere: it answers through `respond`, from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HttpMessage.h"
#include "RequestLog.h"

namespace station::http {

struct THttpLimits {
  std::chrono::milliseconds Head{5000};        // a request's head, from the connection or the last answer
  std::chrono::milliseconds Body{10000};       // its body, once the head is in
  std::chrono::milliseconds Write{30000};      // each write to a client that does not read
  std::chrono::milliseconds Heartbeat{15000};  // a live stream's sign of life
  size_t LongestTarget = 8 * 1024;
  size_t LongestHead = 16 * 1024;
  size_t LongestBody = 64 * 1024;
  size_t MostConnections = 20000;
  size_t MostPerAddress = 256;
  // Carried by the answers the server makes by itself (a request it cannot
  // read, or too long), as the handler's own carry theirs.
  std::vector<std::pair<std::string, std::string>> OwnHeaders;
};

struct TTlsFiles {
  std::string Certificate, Key;  // PEM; empty: plain HTTP
};

// Answers a request; callable once, from any thread.
using TRespond = std::function<void(THttpResponse)>;
// Called on the server's thread for each request; must not wait.
using THandler = std::function<void(THttpRequest&&, TRespond)>;

class THttpServer {
 public:
  // Throws std::runtime_error when the TLS files cannot be used.
  THttpServer(THttpLimits limits, const TTlsFiles& tls, THandler handler, TRequestLog& log);
  ~THttpServer();
  THttpServer(const THttpServer&) = delete;
  THttpServer& operator=(const THttpServer&) = delete;

  // False when the address cannot be listened on. Port 0 takes a free one.
  bool Bind(const std::string& host, int port);
  int Port() const;
  // Serves until Stop.
  void Serve();
  // From any thread.
  void Stop();
  // Writes `message` to every live stream, from any thread. A stream still
  // writing the last one keeps only the newest waiting.
  void Broadcast(const std::string& message);

  size_t OpenConnections() const;

  struct TState;  // the connections' shared state, outliving each of them

 private:
  std::shared_ptr<TState> State_;
  int Port_ = 0;  // once bound: other threads ask for it while it serves
};

}  // namespace station::http
