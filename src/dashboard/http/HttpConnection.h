// Inside the HTTP server: its shared state, and one connection's life
// (head, body, handler, answer, and again, or a live stream) on the
// server's thread. Only this folder includes it; HttpConnection.cpp makes
// the connection for plain streams and for TLS.
#pragma once

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "HttpServer.h"

namespace station::http {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;

// A live page's stream, as the broadcast sees it.
class TLiveSink {
 public:
  virtual ~TLiveSink() = default;
  // On the server's thread. A heartbeat is skipped by a stream still
  // writing; a message waits, replacing any older one waiting.
  virtual void Send(const std::shared_ptr<const std::string>& message, bool heartbeat) = 0;
};

struct THttpServer::TState {
  TState(THttpLimits limits, THandler handler, TRequestLog& log);
  ~TState();

  bool TakeTicket(const std::string& address);
  void ReturnTicket(const std::string& address);
  void Accept();
  void Admit(tcp::socket socket);
  void Beat();
  void SendToLive(const std::shared_ptr<const std::string>& message, bool heartbeat);
  void JoinLive(const std::shared_ptr<TLiveSink>& sink);
  void LeaveLive(TLiveSink* sink);

  THttpLimits Limits;
  const THandler Handler;
  TRequestLog& Log;
  mutable std::mutex Mutex;  // guards Open and PerAddress: a connection may end on a worker's thread
  size_t Open = 0;
  std::map<std::string, size_t> PerAddress;
  std::optional<net::ssl::context> Tls;
  // Declared after all the above, so that the connections it still holds
  // when it goes find them in place.
  net::io_context Io{1};
  tcp::acceptor Acceptor{Io};
  net::steady_timer Heartbeat{Io};
  net::steady_timer Pause{Io};
  std::map<TLiveSink*, std::weak_ptr<TLiveSink>> Live;  // the server's thread only
};

template <class TStream>
class TConnection final : public TLiveSink, public std::enable_shared_from_this<TConnection<TStream>> {
 public:
  TConnection(THttpServer::TState& server, TStream stream, std::string address);
  ~TConnection() override;
  void Start();
  void Send(const std::shared_ptr<const std::string>& message, bool heartbeat) override;

 private:
  static constexpr bool kTls = !std::is_same_v<TStream, beast::tcp_stream>;
  using TSelf = std::shared_ptr<TConnection>;

  beast::tcp_stream& Tcp() { return beast::get_lowest_layer(Stream_); }
  void ReadHead();
  void OnHead(beast::error_code failed);
  void ReadBody();
  void OnBody(beast::error_code failed);
  void Handle();
  TRespond Responder();
  void Answer(THttpResponse response);
  void AnswerWhole(THttpResponse response);
  void AnswerInPieces(THttpResponse response);
  void WriteNextPiece();
  void WriteLive(std::shared_ptr<const std::string> message);
  void WriteChunk(const std::string& piece, std::function<void()> then);
  void Refuse(int status, const std::string& text);
  void Logged();
  void Close();

  THttpServer::TState& Server_;
  TStream Stream_;
  const std::string Address_;
  beast::flat_buffer Buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> Parser_;
  // The request being answered, as the log names it.
  std::string Method_ = "-", Target_ = "-";
  unsigned Version_ = 11;
  bool KeepAlive_ = false, Head_ = false;
  std::chrono::steady_clock::time_point Began_;
  int Status_ = 0;
  uint64_t Sent_ = 0;
  // An answer in pieces, and a live stream.
  std::optional<bhttp::response<bhttp::empty_body>> PiecesHead_;
  std::optional<bhttp::response_serializer<bhttp::empty_body>> PiecesWriter_;
  TBodyPieces Pieces_;
  std::string Piece_;
  bool Live_ = false, Writing_ = false, Closed_ = false;
  std::shared_ptr<const std::string> Waiting_;
  char Probe_[64];
};

}  // namespace station::http
