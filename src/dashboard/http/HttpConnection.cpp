/*
 * Serves one client's connection, plain or TLS, as a chain of asynchronous steps: read a head,
 * read its body, hand the request to the server's handler, write the answer, then read the next
 * head or close. Each pending step holds a shared pointer to the connection, which therefore lives
 * as long as something is under way and must be owned by a shared_ptr before Start. Answers go out
 * whole, in pieces made on demand, or as a live page that stays open for messages; the last two
 * end the connection. Close is the common end of these paths.
 */
#include "HttpConnection.h"

#include <algorithm>
#include <cctype>

namespace station::http {

namespace {}  // namespace

template <class TStream>
TConnection<TStream>::TConnection(THttpServer::TState& server, TStream stream, std::string address)
    : Server_(server), Stream_(std::move(stream)), Address_(std::move(address)) {}

template <class TStream>
TConnection<TStream>::~TConnection() {
  // The ticket goes back when the last pending step or responder lets go of the connection, which
  // can be later than Close.
  Server_.ReturnTicket(Address_);
}

template <class TStream>
void TConnection<TStream>::Start() {
  if constexpr (kTls) {
    // The handshake has a deadline too, so that a client that connects and says nothing does not
    // hold the connection; ReadHead then sets a new one.
    Tcp().expires_after(Server_.Limits.Head);
    Stream_.async_handshake(net::ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code failed) {
      if (failed) return self->Close();
      self->ReadHead();
    });
  } else {
    ReadHead();
  }
}

template <class TStream>
void TConnection<TStream>::ReadHead() {
  // A parser takes one message only, so each request gets a new one. Buffer_ is kept, since it may
  // already hold the start of the next request.
  Parser_.emplace();
  Parser_->header_limit(static_cast<uint32_t>(Server_.Limits.LongestHead));
  Parser_->body_limit(Server_.Limits.LongestBody);
  // These stand in the log for a request refused before its head was read. Status_ 0 means that no
  // answer has begun, which Close checks.
  Method_ = Target_ = "-";
  Status_ = 0;
  Sent_ = 0;
  // One deadline for the wait and the whole head: a client that sends a
  // byte a second holds nothing past it.
  Tcp().expires_after(Server_.Limits.Head);
  bhttp::async_read_header(
      Stream_, Buffer_, *Parser_,
      [self = this->shared_from_this()](beast::error_code failed, size_t) { self->OnHead(failed); });
}

template <class TStream>
void TConnection<TStream>::OnHead(beast::error_code failed) {
  // Timed from the end of the head, so that a kept connection's idle wait does not count as time
  // spent serving.
  Began_ = std::chrono::steady_clock::now();
  if (failed == bhttp::error::header_limit) return Refuse(431, "That request's head is too long.");
  // A Content-Length over the limit fails here, before any of the body is read; a chunked body can
  // only be caught in OnBody.
  if (failed == bhttp::error::body_limit) return Refuse(413, "That request is too large.");
  // A client that leaves between requests, or stays idle past the deadline, is ordinary: no answer
  // and no log line.
  if (failed == bhttp::error::end_of_stream || failed == beast::error::timeout ||
      failed == net::error::operation_aborted || failed == net::error::eof || failed == net::error::connection_reset)
    return Close();
  if (failed) return Refuse(400, "That request cannot be read.");
  const auto& head = Parser_->get();
  Method_ = std::string(head.method_string());
  Target_ = std::string(head.target());
  if (Parser_->is_done()) return Handle();
  // Such a client may hold its body back until it is told to go on, so the interim answer must be
  // written before the body is read. The text is static because the write outlasts this function.
  if (bhttp::token_list(head[bhttp::field::expect]).exists("100-continue")) {
    static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    Tcp().expires_after(Server_.Limits.Body);
    return net::async_write(Stream_, net::buffer(kContinue),
                            [self = this->shared_from_this()](beast::error_code failed, size_t) {
                              if (failed) return self->Close();
                              self->ReadBody();
                            });
  }
  ReadBody();
}

template <class TStream>
void TConnection<TStream>::ReadBody() {
  Tcp().expires_after(Server_.Limits.Body);
  bhttp::async_read(Stream_, Buffer_, *Parser_,
                    [self = this->shared_from_this()](beast::error_code failed, size_t) { self->OnBody(failed); });
}

template <class TStream>
void TConnection<TStream>::OnBody(beast::error_code failed) {
  if (failed == bhttp::error::body_limit) return Refuse(413, "That request is too large.");
  // Past the deadline the stream has closed the socket: nothing more can be said.
  if (failed == beast::error::timeout || failed == bhttp::error::end_of_stream || failed == net::error::eof ||
      failed == net::error::connection_reset)
    return Close();
  if (failed) return Refuse(400, "That request cannot be read.");
  Handle();
}

template <class TStream>
void TConnection<TStream>::Handle() {
  // Nothing is read while the answer is made; its writes have deadlines of
  // their own.
  Tcp().expires_never();
  auto& head = Parser_->get();
  THttpRequest request;
  request.Method = Method_;
  request.Target = Target_;
  request.RemoteAddress = Address_;
  Version_ = head.version();
  KeepAlive_ = head.keep_alive();
  Head_ = head.method() == bhttp::verb::head;
  for (const auto& field : head) {
    std::string name(field.name_string());
    // Names are lower-cased so that lookups such as "content-type" below find them however the
    // client wrote them.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    auto [at, added] = request.Headers.emplace(name, std::string(field.value()));
    // Repeated fields become one: Accept sent as "a" and "b" gives "a, b". Cookies are joined by
    // "; ", their own separator, so that they still split into pairs.
    if (!added) at->second += (name == "cookie" ? "; " : ", ") + std::string(field.value());
  }
  request.Body = std::move(head.body());
  // The whole request has been read by now, so this goes through Answer and can keep the
  // connection, unlike Refuse.
  if (Target_.size() > Server_.Limits.LongestTarget) {
    THttpResponse tooLong;
    tooLong.Status = 414;
    tooLong.Body = "That address is too long.\n";
    tooLong.Headers = Server_.Limits.OwnHeaders;
    return Answer(std::move(tooLong));
  }
  // Without a question mark substr takes the whole target as the path. "/yield?by=week" gives the
  // path "/yield" and the parameter by.
  const size_t question = Target_.find('?');
  bool readable = DecodeUrlPart(Target_.substr(0, question), false, request.Path) &&
                  (question == std::string::npos || ParseQuery(Target_.substr(question + 1), request.Params));
  // Only the start of the type is compared, so a charset after it does no harm. Form fields land
  // in the same Params as the query's.
  if (readable && head.method() == bhttp::verb::post &&
      request.Header("content-type").rfind("application/x-www-form-urlencoded", 0) == 0)
    readable = ParseQuery(request.Body, request.Params);
  if (!readable) {
    THttpResponse bad;
    bad.Status = 400;
    bad.Body = "That request cannot be read.\n";
    bad.Headers = Server_.Limits.OwnHeaders;
    return Answer(std::move(bad));
  }
  // This catches only what is thrown before the handler returns. The reason goes to the log, and
  // the client gets a general text.
  try {
    Server_.Handler(std::move(request), Responder());
  } catch (const std::exception& error) {
    Server_.Log.Note("serving " + Method_ + " " + Target_ + " from " + Address_ + " failed: " + error.what());
    Refuse(500, "The dashboard could not make this page.");
  }
}

template <class TStream>
TRespond TConnection<TStream>::Responder() {
  // Shared by all copies of the returned function, so that only the first call on any of them
  // answers, even from several threads. The answer is posted to the server's io context rather
  // than written on the caller's thread.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [self = this->shared_from_this(), answered](THttpResponse response) {
    if (answered->exchange(true)) return;
    net::post(self->Server_.Io,
              [self, response = std::move(response)]() mutable { self->Answer(std::move(response)); });
  };
}

template <class TStream>
void TConnection<TStream>::Answer(THttpResponse response) {
  if (Closed_) return;
  Status_ = response.Status;
  if (response.Live || response.Pieces) return AnswerInPieces(std::move(response));
  AnswerWhole(std::move(response));
}

template <class TStream>
void TConnection<TStream>::AnswerWhole(THttpResponse response) {
  auto message =
      std::make_shared<bhttp::response<bhttp::string_body>>(static_cast<bhttp::status>(response.Status), Version_);
  message->set(bhttp::field::content_type, response.ContentType);
  for (const auto& [name, value] : response.Headers) message->set(name, value);
  message->keep_alive(KeepAlive_);
  message->body() = std::move(response.Body);
  // Sets the Content-Length from the body, so it must come before the body is cleared for HEAD.
  message->prepare_payload();
  if (Head_) message->body().clear();  // the length stays what a GET would send
  Sent_ = message->body().size();
  Tcp().expires_after(Server_.Limits.Write);
  // The handler holds the message, which must outlive the write. Logging comes before ReadHead,
  // which resets the method, target and status.
  bhttp::async_write(Stream_, *message, [self = this->shared_from_this(), message](beast::error_code failed, size_t) {
    self->Logged();
    if (failed || !message->keep_alive()) return self->Close();
    self->ReadHead();
  });
}

template <class TStream>
void TConnection<TStream>::AnswerInPieces(THttpResponse response) {
  // Head and serializer are members because the serializer refers to the head and both are used
  // until the write ends.
  auto& head = PiecesHead_.emplace(static_cast<bhttp::status>(response.Status), Version_);
  head.set(bhttp::field::content_type, response.ContentType);
  for (const auto& [name, value] : response.Headers) head.set(name, value);
  // An HTTP/1.0 client has no chunks: the body ends where the connection does.
  head.keep_alive(false);
  if (Version_ >= 11) head.chunked(true);
  Live_ = response.Live;
  Pieces_ = std::move(response.Pieces);
  Piece_ = std::move(response.Body);
  auto& writer = PiecesWriter_.emplace(head);
  Tcp().expires_after(Server_.Limits.Write);
  bhttp::async_write_header(Stream_, writer, [self = this->shared_from_this()](beast::error_code failed, size_t) {
    if (failed || self->Head_) return self->Close();
    if (!self->Live_) return self->WriteNextPiece();
    self->Server_.JoinLive(self);
    // A live page's client sends nothing more; when its read ends, the
    // page has gone.
    self->Stream_.async_read_some(net::buffer(self->Probe_), [self](beast::error_code, size_t) { self->Close(); });
    self->WriteLive(std::make_shared<const std::string>(std::move(self->Piece_)));
  });
}

template <class TStream>
void TConnection<TStream>::WriteNextPiece() {
  Piece_.clear();
  bool more = false;
  try {
    more = Pieces_(Piece_);
  } catch (const std::exception& error) {
    // The head is sent: the client sees the body end short, unchunked.
    Server_.Log.Note("serving " + Method_ + " " + Target_ + " to " + Address_ + " failed: " + error.what());
    return Close();
  }
  // The end is no more to come and an empty piece. When the last text comes together with false it
  // is written first, and Pieces_ is called once more, so it must bear that call.
  if (!more && Piece_.empty()) {
    if (Version_ < 11) return Close();
    static const auto kLast = bhttp::make_chunk_last();
    return net::async_write(Stream_, kLast,
                            [self = this->shared_from_this()](beast::error_code, size_t) { self->Close(); });
  }
  // The next piece is made only once this one is written, so a slow client holds one piece in
  // memory, not the whole body.
  WriteChunk(Piece_, [this] { WriteNextPiece(); });
}

// Only the newest message waits: if 2, 3 and 4 arrive while 1 is being written, the client gets 1
// and then 4. Each message must therefore make sense without those before it. A heartbeat is
// dropped during a write, as the client is getting bytes anyway.
template <class TStream>
void TConnection<TStream>::Send(const std::shared_ptr<const std::string>& message, bool heartbeat) {
  if (Closed_ || (Writing_ && heartbeat)) return;
  if (Writing_) {
    Waiting_ = message;
    return;
  }
  WriteLive(message);
}

template <class TStream>
void TConnection<TStream>::WriteLive(std::shared_ptr<const std::string> message) {
  Writing_ = true;
  Waiting_ = message;  // kept alive while it is written
  // The closure's own copy keeps the text alive when Send puts a newer message in Waiting_. A
  // different pointer there afterwards is how the newer one is noticed.
  WriteChunk(*message, [this, message] {
    Writing_ = false;
    // No deadline while the page waits for news; its read watches for its end.
    Tcp().expires_never();
    if (Waiting_ && Waiting_ != message) return WriteLive(std::exchange(Waiting_, nullptr));
    Waiting_.reset();
  });
}

// The piece is not copied, so the caller must keep it unchanged until `then` runs. `then` is
// skipped after a failure or a close. Each piece gets a new write deadline, so a long answer has
// no limit as a whole. Sent_ counts the text without the chunk framing.
template <class TStream>
void TConnection<TStream>::WriteChunk(const std::string& piece, std::function<void()> then) {
  Sent_ += piece.size();
  Tcp().expires_after(Server_.Limits.Write);
  auto done = [self = this->shared_from_this(), then = std::move(then)](beast::error_code failed, size_t) {
    if (failed || self->Closed_) return self->Close();
    then();
  };
  if (Version_ >= 11)
    net::async_write(Stream_, bhttp::make_chunk(net::buffer(piece)), std::move(done));
  else
    net::async_write(Stream_, net::buffer(piece), std::move(done));
}

// Used where the request may be only partly read: what follows on the connection cannot be taken
// for a new request, so it closes. The version is fixed at 1.1 because the client's may not be
// known yet.
template <class TStream>
void TConnection<TStream>::Refuse(int status, const std::string& text) {
  Status_ = status;
  auto message = std::make_shared<bhttp::response<bhttp::string_body>>(static_cast<bhttp::status>(status), 11);
  message->set(bhttp::field::content_type, "text/plain; charset=utf-8");
  for (const auto& [name, value] : Server_.Limits.OwnHeaders) message->set(name, value);
  message->keep_alive(false);
  message->body() = text + "\n";
  message->prepare_payload();
  Sent_ = message->body().size();
  Tcp().expires_after(Server_.Limits.Write);
  bhttp::async_write(Stream_, *message, [self = this->shared_from_this(), message](beast::error_code, size_t) {
    self->Logged();
    self->Close();
  });
}

template <class TStream>
void TConnection<TStream>::Logged() {
  const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Began_).count();
  Server_.Log.Request(Address_, Method_, Target_, Status_, Sent_, took);
}

template <class TStream>
void TConnection<TStream>::Close() {
  // Several pending steps can end here, such as a live page's read and its write; only the first
  // does the work.
  if (Closed_) return;
  Closed_ = true;
  // Answers in pieces are logged here, where their size and time are final; whole answers were
  // logged when their write ended.
  if (PiecesHead_ && Status_ != 0) Logged();
  // Live_ is set before JoinLive is called, so after a HEAD or a failed head write LeaveLive gets
  // a connection that never joined.
  if (Live_) Server_.LeaveLive(this);
  beast::error_code ignored;
  Tcp().socket().shutdown(tcp::socket::shutdown_both, ignored);
  // Closing cancels what is still pending; those handlers then call Close again and return at
  // once.
  Tcp().close();
}

// The members are defined in this file, so each stream type in use must be instantiated here; a
// new one needs its own line or will not link.
template class TConnection<beast::tcp_stream>;
template class TConnection<beast::ssl_stream<beast::tcp_stream>>;

}  // namespace station::http
