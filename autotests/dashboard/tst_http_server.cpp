// The HTTP layer alone, with deadlines short enough to pass in a test: a
// head or a body that comes too slowly, an idle connection, a client that
// does not read its answer, caps on connections; and what HTTP/1.1 asks of
// it (keep-alive, pipelining, 100-continue, HEAD, chunks, HTTP/1.0).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "RawClient.h"
#include "dashboard/http/HttpServer.h"

namespace {

using station::http::THttpLimits;
using station::http::THttpRequest;
using station::http::THttpResponse;
using station::http::THttpServer;
using station::http::TRespond;
using support::Connect;
using support::ReadUntil;
using support::Send;
using testing::HasSubstr;
using testing::StartsWith;

// The three deadlines are 300 ms each, so a stalled connection ends within the test. The cap per
// address (4) lies below the cap on all connections (6), so that a test can reach the first with
// one address and the second by adding another.
THttpLimits ShortLimits() {
  THttpLimits limits;
  limits.Head = std::chrono::milliseconds(300);
  limits.Body = std::chrono::milliseconds(300);
  limits.Write = std::chrono::milliseconds(300);
  limits.MostConnections = 6;
  limits.MostPerAddress = 4;
  return limits;
}

// Runs as the server's handler and calls `respond` exactly once before it returns, whichever path
// is asked for.
void Answer(THttpRequest&& request, TRespond respond) {
  THttpResponse response;
  if (request.Path == "/big") {
    // 64 MiB is meant to be far more than the socket buffers take up, so the write stalls when the
    // client reads nothing.
    response.Body.assign(64 * 1024 * 1024, 'x');
  } else if (request.Path == "/pieces") {
    // The count is shared because the producer may be called after this function has returned, and
    // copies of it must go on from the same place. It yields "piece 3;", "piece 2;", "piece 1;",
    // then returns false, which ends the body.
    auto left = std::make_shared<int>(3);
    response.Pieces = [left](std::string& next) {
      if (*left == 0) return false;
      next = "piece " + std::to_string((*left)--) + ";";
      return true;
    };
  } else {
    // Echoes the decoded parameter, then the raw body, so a form post shows both: "hi a form"
    // followed by "who=a+form".
    response.Body = "hi " + request.Param("who") + request.Body;
  }
  respond(std::move(response));
}

// Member order matters: `Log_` is constructed before `Server_`, which is given it, and `Thread_`
// comes last because it runs the server.
class HttpServerTest : public testing::Test {
 protected:
  HttpServerTest() : Server_(ShortLimits(), {}, Answer, Log_) {
    // Port 0 lets the system pick a free port, so parallel runs do not collide. Binding comes
    // before the thread starts, so `Port()` is settled before a test connects.
    EXPECT_TRUE(Server_.Bind("127.0.0.1", 0));
    Thread_ = std::thread([this] { Server_.Serve(); });
  }
  ~HttpServerTest() override {
    // `Serve()` has to return before the join can, and destroying a thread that was not joined
    // would end the whole program.
    Server_.Stop();
    Thread_.join();
  }
  // Waits, within the hang guard, for the server to hold `open` connections.
  bool Holds(size_t open) {
    // 6000 rounds of 10 ms bound the wait at about a minute. The count is read again afterwards,
    // so a timeout gives false.
    for (int i = 0; i < 6000 && Server_.OpenConnections() != open; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Server_.OpenConnections() == open;
  }
  int Port() const { return Server_.Port(); }

  station::http::TRequestLog Log_{"/dev/null"};
  THttpServer Server_;
  std::thread Thread_;
};

// Sent in part, each then stops: at its deadline the connection is closed,
// unanswered.
TEST_F(HttpServerTest, WhatComesTooSlowlyIsClosedAtItsDeadline) {
  // The first two leave the head unfinished (nothing at all, then no closing blank line). The
  // third completes the head but sends 3 of the 10 body bytes it announced.
  for (const std::string& sends : {std::string(), std::string("GET / HTTP/1.1\r\nHost: x\r\n"),
                                   std::string("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc")}) {
    SCOPED_TRACE(sends);
    const int fd = Connect(Port());
    ASSERT_GE(fd, 0);
    Send(fd, sends);
    EXPECT_EQ(ReadUntil(fd, ""), "");  // until closed
    close(fd);
  }
  EXPECT_TRUE(Holds(0));
}

TEST_F(HttpServerTest, AClientThatDoesNotReadItsAnswerIsDropped) {
  const int fd = Connect(Port());
  ASSERT_GE(fd, 0);
  Send(fd, "GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
  // The connection has to be seen open first; otherwise the wait for 0 could succeed before the
  // server had even accepted it.
  ASSERT_TRUE(Holds(1));
  EXPECT_TRUE(Holds(0)) << "the 64 MB answer's write outlived its deadline";
  close(fd);
}

TEST_F(HttpServerTest, PastItsCapsANewConnectionIsRefusedAtOnce) {
  std::vector<int> open;
  // Four connections from one loopback address fill its cap. Waiting for the count makes sure all
  // four are registered before the fifth arrives.
  for (int i = 0; i < 4; ++i) open.push_back(Connect(Port(), "127.0.3.1"));
  ASSERT_TRUE(Holds(4));
  // Only 4 of the 6 places are taken here, so it is the cap per address that refuses this one.
  const int fifth = Connect(Port(), "127.0.3.1");
  EXPECT_THAT(ReadUntil(fifth, "\r\n\r\n"), StartsWith("HTTP/1.1 503"));
  close(fifth);
  for (int i = 0; i < 2; ++i) open.push_back(Connect(Port(), "127.0.3.2"));
  ASSERT_TRUE(Holds(6));
  // This address has no connection open, so only the total of 6 can refuse it.
  const int seventh = Connect(Port(), "127.0.3.3");
  EXPECT_THAT(ReadUntil(seventh, "\r\n\r\n"), StartsWith("HTTP/1.1 503"));
  close(seventh);
  // Those already in go on.
  Send(open[0], "GET /?who=first HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_THAT(ReadUntil(open[0], "hi first"), HasSubstr("hi first"));
  for (int fd : open) close(fd);
}

TEST_F(HttpServerTest, SpeaksHttp11AsClientsExpect) {
  // Each part in `Holds` is looked for anywhere in what was received; their order is not checked.
  // An empty `LacksAfterHead` skips that check, and an empty `SendsAfterContinue` means everything
  // is sent at once.
  struct TCase {
    const char* Name;
    std::string Sends;
    std::vector<std::string> Holds;
    std::string LacksAfterHead;
    std::string SendsAfterContinue = {};
  };
  const std::string form = "who=a+form";
  // The final read lasts until the server closes, so the cases ask for that or speak HTTP/1.0.
  // Chunks does neither and relies on the idle connection being closed at its deadline.
  for (
      const TCase& c : {
          TCase{
              "KeepAliveAndPipelining",
              "GET /?who=one HTTP/1.1\r\nHost: x\r\n\r\nGET /?who=two HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
              {"hi one", "hi two"},
              ""},
          TCase{"ExpectContinue",
                "POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nConnection: close\r\nContent-Length: 4\r\n\r\n",
                {"HTTP/1.1 100 Continue\r\n\r\n", "hi body"},
                "",
                "body"},
          TCase{
              "Head", "HEAD /?who=h HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", {"Content-Length: 4\r\n"}, "hi"},
          TCase{"Chunks",
                "GET /pieces HTTP/1.1\r\nHost: x\r\n\r\n",
                {"Transfer-Encoding: chunked", "8\r\npiece 3;\r\n8\r\npiece 2;\r\n8\r\npiece 1;\r\n0\r\n\r\n"},
                ""},
          TCase{"PiecesToHttp10", "GET /pieces HTTP/1.0\r\n\r\n", {"\r\n\r\npiece 3;piece 2;piece 1;"}, ""},
          TCase{"AForm",
                "POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: "
                "application/x-www-form-urlencoded\r\nContent-Length: " +
                    std::to_string(form.size()) + "\r\n\r\n" + form,
                {"hi a form" + form},
                ""},
      }) {
    SCOPED_TRACE(c.Name);
    const int fd = Connect(Port());
    ASSERT_GE(fd, 0);
    Send(fd, c.Sends);
    std::string got;
    // The body follows once the server asks for it.
    if (!c.SendsAfterContinue.empty()) {
      // What is read here is kept, since the interim answer is itself one of the expected parts.
      got = ReadUntil(fd, "Continue\r\n\r\n");
      Send(fd, c.SendsAfterContinue);
    }
    got += ReadUntil(fd, "");
    for (const std::string& part : c.Holds) EXPECT_THAT(got, HasSubstr(part));
    if (!c.LacksAfterHead.empty()) {
      // Adding 4 steps over the blank line that ends the head. For HEAD the length 4 is that of
      // "hi h", yet none of that text may follow.
      EXPECT_THAT(got.substr(got.find("\r\n\r\n") + 4), testing::Not(HasSubstr(c.LacksAfterHead)));
    }
    close(fd);
  }
}

}  // namespace
