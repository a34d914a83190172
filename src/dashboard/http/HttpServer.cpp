/*
 * Accepts connections on one event loop, turns away those past the caps and hands the rest to
 * TConnection, plain or TLS. Bind comes before Serve, which starts two chains, Accept and Beat,
 * each re-arming itself from its own callback, and then runs the loop on the calling thread. The
 * list of live streams has no lock and belongs to that thread, so Broadcast posts its message to
 * the loop instead of walking the list itself; the connection counts are behind a mutex. Callbacks
 * hold a bare pointer to the state, because the state owns the loop that holds them.
 */
#include "HttpServer.h"

#include <utility>  // before Asio, which uses it without including it
#include <sys/resource.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "HttpConnection.h"

namespace station::http {

namespace {

// Shown to a client past a cap, written at once and not waited for.
constexpr char kTooMany[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 49\r\n"
    "Connection: close\r\n\r\nToo many connections are open; try again shortly.\n";

// TLS 1.3 (its suites are all AEAD), and TLS 1.2 with forward-secret
// key exchange and AEAD ciphers only.
constexpr char kTls12Ciphers[] =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

// As many connections as the process may have files, less a margin for the
// database's and the logs'.
size_t MostFilesOpen() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return 1024;
  // A process may raise its soft limit up to the hard one. The second read takes the limit really
  // in force, whether or not the raise worked.
  if (files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
  }
  return files.rlim_cur == RLIM_INFINITY ? 1 << 20 : static_cast<size_t>(files.rlim_cur);
}

}  // namespace

THttpServer::THttpServer(THttpLimits limits, const TTlsFiles& tls, THandler handler, TRequestLog& log)
    : State_(std::make_shared<TState>(limits, std::move(handler), log)) {
  const size_t files = MostFilesOpen();
  // This can only lower the configured cap. A limit of 1024 files allows 924 connections; at 200
  // or fewer half is kept, 150 giving 75, so the subtraction cannot wrap round.
  State_->Limits.MostConnections = std::min(State_->Limits.MostConnections, files > 200 ? files - 100 : files / 2);
  if (tls.Certificate.empty()) return;
  auto& context = State_->Tls.emplace(net::ssl::context::tls_server);
  context.set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                      net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 | net::ssl::context::no_tlsv1_1 |
                      net::ssl::context::single_dh_use);
  SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
  SSL_CTX_set_cipher_list(context.native_handle(), kTls12Ciphers);
  boost::system::error_code failed;
  context.use_certificate_chain_file(tls.Certificate, failed);
  // Tried only after the chain has loaded, so that `failed` keeps the first error for the message.
  if (!failed) context.use_private_key_file(tls.Key, net::ssl::context::pem, failed);
  if (failed)
    throw std::runtime_error("the TLS certificate " + tls.Certificate + " or its key " + tls.Key + " cannot be used (" +
                             failed.message() + ")");
}

THttpServer::~THttpServer() = default;

bool THttpServer::Bind(const std::string& host, int port) {
  boost::system::error_code failed;
  const auto address = net::ip::make_address(host, failed);
  if (failed) return false;
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  auto& acceptor = State_->Acceptor;
  acceptor.open(endpoint.protocol(), failed);
  if (!failed) acceptor.set_option(net::socket_base::reuse_address(true), failed);
  if (!failed) acceptor.bind(endpoint, failed);
  if (!failed) acceptor.listen(net::socket_base::max_listen_connections, failed);
  // Closing overwrites `failed`, so from here on it is the acceptor being open that tells success.
  if (failed) acceptor.close(failed);
  // Read back from the socket, since with port 0 the system chooses the number.
  if (acceptor.is_open()) Port_ = acceptor.local_endpoint().port();
  return acceptor.is_open();
}

int THttpServer::Port() const { return Port_; }

void THttpServer::Serve() {
  // Both are queued before run, which returns at once when it has no work.
  State_->Accept();
  State_->Beat();
  State_->Io.run();
}

void THttpServer::Stop() { State_->Io.stop(); }

void THttpServer::Broadcast(const std::string& message) {
  net::post(State_->Io, [state = State_.get(), shared = std::make_shared<const std::string>(message)] {
    state->SendToLive(shared, false);
  });
}

size_t THttpServer::OpenConnections() const {
  std::lock_guard lock(State_->Mutex);
  return State_->Open;
}

// The server's state ----------------------------------------------------

THttpServer::TState::TState(THttpLimits limits, THandler handler, TRequestLog& log)
    : Limits(limits), Handler(std::move(handler)), Log(log) {}

THttpServer::TState::~TState() {
  // Connections still open, and answers still queued, go with the loop,
  // while what they use is still here.
  Live.clear();
  Acceptor.close();
}

bool THttpServer::TState::TakeTicket(const std::string& address) {
  std::lock_guard lock(Mutex);
  size_t& fromThere = PerAddress[address];
  if (Open >= Limits.MostConnections || fromThere >= Limits.MostPerAddress) {
    // The lookup above made an entry at zero for a new address; without this, refused addresses
    // would pile up in the map. `fromThere` dangles once it is erased.
    if (fromThere == 0) PerAddress.erase(address);
    return false;
  }
  ++fromThere;
  ++Open;
  return true;
}

// Pairs with one successful TakeTicket. The entry goes when its count reaches zero, so the map
// holds only addresses with connections open.
void THttpServer::TState::ReturnTicket(const std::string& address) {
  std::lock_guard lock(Mutex);
  --Open;
  const auto found = PerAddress.find(address);
  if (found != PerAddress.end() && --found->second == 0) PerAddress.erase(found);
}

void THttpServer::TState::Accept() {
  Acceptor.async_accept(Io, [this](boost::system::error_code failed, tcp::socket socket) {
    // The pending accept was cancelled, as when the acceptor closes; returning without re-arming
    // ends the chain.
    if (failed == net::error::operation_aborted) return;
    if (failed) {
      // Out of files, most likely: try again shortly rather than at once.
      Pause.expires_after(std::chrono::milliseconds(100));
      Pause.async_wait([this](boost::system::error_code stopped) {
        if (!stopped) Accept();
      });
      return;
    }
    Admit(std::move(socket));
    Accept();
  });
}

void THttpServer::TState::Admit(tcp::socket socket) {
  boost::system::error_code failed;
  const auto endpoint = socket.remote_endpoint(failed);
  if (failed) return;
  std::string address = endpoint.address().to_string();
  if (!TakeTicket(address)) {
    // Without this, a client that takes no data could hold up the thread that serves all the
    // others.
    socket.non_blocking(true, failed);
    net::write(socket, net::buffer(kTooMany, sizeof kTooMany - 1), failed);
    socket.shutdown(tcp::socket::shutdown_both, failed);
    return;
  }
  beast::tcp_stream stream(std::move(socket));
  // The pointer made here is gone at the end of the statement, so the connection lives on only
  // through what Start leaves holding it.
  if (Tls)
    std::make_shared<TConnection<beast::ssl_stream<beast::tcp_stream>>>(
        *this, beast::ssl_stream<beast::tcp_stream>(std::move(stream), *Tls), std::move(address))
        ->Start();
  else
    std::make_shared<TConnection<beast::tcp_stream>>(*this, std::move(stream), std::move(address))->Start();
}

void THttpServer::TState::Beat() {
  Heartbeat.expires_after(Limits.Heartbeat);
  Heartbeat.async_wait([this](boost::system::error_code stopped) {
    if (stopped) return;
    static const auto kStillHere = std::make_shared<const std::string>(": still here\n\n");
    SendToLive(kStillHere, true);
    Beat();
  });
}

// Locking the weak pointer keeps a stream alive through its Send; entries whose stream is gone are
// dropped on the way.
void THttpServer::TState::SendToLive(const std::shared_ptr<const std::string>& message, bool heartbeat) {
  for (auto it = Live.begin(); it != Live.end();) {
    if (auto sink = it->second.lock()) {
      sink->Send(message, heartbeat);
      ++it;
    } else {
      it = Live.erase(it);
    }
  }
}

// Held weakly, so that being listed does not keep a connection alive. The key is the sink's
// address, so joining twice leaves one entry.
void THttpServer::TState::JoinLive(const std::shared_ptr<TLiveSink>& sink) { Live[sink.get()] = sink; }

// Needs only the address, so it works even when no shared pointer to the sink is left; a sink not
// listed is no error.
void THttpServer::TState::LeaveLive(TLiveSink* sink) { Live.erase(sink); }

}  // namespace station::http
