// The dashboard against clients that never sign in and mean it harm: crowds
// of slow heads, idle connections, live pages and wrong sign-ins, bodies
// past the limit, lengths no body has, many ranges. For each, a fresh
// client is still answered and the process's memory stays bounded. Then
// the line's server: the dashboard holds no more than its connections, a
// locked table gives a 503 within the statement limit, and a station can
// still connect. Then sessions that end on the server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "LineSeed.h"
#include "RawClient.h"
#include "LineServer.h"
#include "Served.h"
#include "TempDir.h"
#include "dashboard/Assets.h"
#include "records/Schema.h"
#include "platform/Uuid.h"

namespace {

using support::Connect;
using support::LeadsViewersFile;
using support::ReadUntil;
using support::Send;
using support::SendToLine;
using support::Source;
using support::TLineServer;
using support::TServed;
using testing::HasSubstr;

// This process's resident memory, in MB, and its threads.
long ProcessFigure(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  return -1;
}
long ResidentMb() { return ProcessFigure("VmRSS") / 1024; }

// A sanitizer keeps freed memory aside and shadows the rest: the bound on
// memory is the plain build's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

station::TRunRecord PassingRun(const std::string& serial) {
  station::TRunRecord r;
  r.RunId = station::NewUuid();
  r.StationId = "station-A";
  r.Version = "1.0.0.1";
  r.Serial = serial;
  r.StartedAtMs = station::UtcNowMs() - 60'000;
  r.EndedAtMs = r.StartedAtMs + 400;
  r.Verdict = station::TRunVerdict::rvPass;
  r.ResultLog = "Overall: PASS";
  return r;
}

class DashboardHostileTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!TLineServer::Available()) GTEST_SKIP() << "no test PostgreSQL server (./test starts one)";
    Line_ = std::make_unique<TLineServer>();
    auto admin = Line_->Admin();
    station::EnsureSchema(*admin);
    SendToLine(*admin, {PassingRun("SN-1")});
    Options_.Line = Line_->Address();
    Options_.Port = 0;
    Options_.TimeZone = "UTC";
  }

  // Signs the lead in; the cookie to send.
  static std::string SignIn(TServed& served) {
    const auto right =
        served.Client().Post("/signin", "name=lead&password=right+password", "application/x-www-form-urlencoded");
    EXPECT_TRUE(right && right->status == 303);
    const std::string cookie = right ? right->get_header_value("Set-Cookie") : "";
    return cookie.substr(0, cookie.find(';'));
  }

  std::unique_ptr<TLineServer> Line_;
  station::TDashboardOptions Options_;
  support::TTempDir Dir_;
};

struct TCrowd {
  const char* Name;
  int Size;
  // What each of the crowd sends once connected.
  std::string Sends;
};
void PrintTo(const TCrowd& c, std::ostream* os) { *os << c.Name; }

class DashboardCrowdTest : public DashboardHostileTest, public testing::WithParamInterface<TCrowd> {};

TEST_P(DashboardCrowdTest, AFreshClientIsStillAnsweredAndMemoryStaysBounded) {
  Options_.ViewersFile = LeadsViewersFile(Dir_);
  TServed served(Options_);
  const std::string cookie = SignIn(served);
  const long before = ResidentMb();
  const TCrowd& crowd = GetParam();
  std::vector<int> fds;
  for (int i = 0; i < crowd.Size; ++i) {
    const int fd = Connect(served.Server().Port(), Source(i));
    ASSERT_GE(fd, 0) << "connection " << i;
    if (!crowd.Sends.empty()) Send(fd, crowd.Sends);
    fds.push_back(fd);
  }
  // The crowd is in; a viewer's pages still come.
  for (const char* path : {"/", "/yield", "/signin"}) {
    const auto page = served.Client().Get(path, {{"Cookie", cookie}});
    ASSERT_TRUE(page) << path;
    EXPECT_EQ(page->status, 200) << path;
  }
  if (!kSanitized) {
    EXPECT_LT(ResidentMb() - before, 200) << "MB grown with the crowd in";
  }
  for (int fd : fds) close(fd);
}

const std::string kWrongSignIn = [] {
  const std::string form = "name=lead&password=wrong";
  return "POST /signin HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: " +
         std::to_string(form.size()) + "\r\n\r\n" + form;
}();

INSTANTIATE_TEST_SUITE_P(Crowds, DashboardCrowdTest,
                         testing::Values(TCrowd{"SlowHeads", 1000, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"},
                                         TCrowd{"IdleConnections", 1000, ""},
                                         TCrowd{"LivePages", 500, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
                                         TCrowd{"WrongSignIns", 32, kWrongSignIn},
                                         TCrowd{
                                             "ManyRanges", 100,
                                             "GET /assets/chart.min.js HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=0-" +
                                                 [] {
                                                   std::string more;
                                                   for (int i = 0; i < 1000; ++i) more += ",0-";
                                                   return more;
                                                 }() +
                                                 "\r\n\r\n"}),
                         [](const auto& info) { return info.param.Name; });

// A body is refused as soon as it passes the limit, chunked or not; a
// length that is negative, unreadable or past the limit at once.
struct TBody {
  const char* Name;
  std::string Head;
  bool Endless;  // chunks of 64 kB follow until refused
  std::string Status;
};
void PrintTo(const TBody& c, std::ostream* os) { *os << c.Name; }

class DashboardBodyTest : public DashboardHostileTest, public testing::WithParamInterface<TBody> {};

TEST_P(DashboardBodyTest, IsRefusedBeforeItIsReadWhole) {
  TServed served(Options_);
  const TBody& c = GetParam();
  const int fd = Connect(served.Server().Port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(Send(fd, "POST /signin HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.Head + "\r\n"));
  size_t sent = 0;
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
  while (c.Endless && sent < 200u * 1024 * 1024 && Send(fd, chunk)) sent += chunk.size();
  const std::string answer = ReadUntil(fd, "\r\n\r\n");
  EXPECT_THAT(answer, testing::StartsWith("HTTP/1.1 " + c.Status));
  EXPECT_LT(sent, 20u * 1024 * 1024) << "bytes taken before the refusal";
  close(fd);
}

INSTANTIATE_TEST_SUITE_P(Bodies, DashboardBodyTest,
                         testing::Values(TBody{"ChunkedPastTheLimit", "Transfer-Encoding: chunked\r\n", true, "413"},
                                         TBody{"ANegativeLength", "Content-Length: -1\r\n", false, "400"},
                                         TBody{"AnUnreadableLength", "Content-Length: 100000000000000000000\r\n", false,
                                               "400"},
                                         TBody{"ALengthPastTheLimit", "Content-Length: 1000000\r\n", false, "413"}),
                         [](const auto& info) { return info.param.Name; });

TEST_F(DashboardHostileTest, ManyRangesGetTheWholeFileOnce) {
  TServed served(Options_);
  std::string ranges = "bytes=0-";
  for (int i = 0; i < 2000; ++i) ranges += ",0-";
  const auto chart = served.Client().Get("/assets/chart.min.js", {{"Range", ranges}});
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->status, 200);
  EXPECT_EQ(chart->body.size(), station::FindAsset("chart.min.js")->Size);
}

// Past its cap, a client address is refused at once; the others are served.
TEST_F(DashboardHostileTest, OneAddressCannotTakeEveryConnection) {
  Options_.ConnectionsPerAddress = 8;
  TServed served(Options_);
  std::vector<int> fds;
  for (int i = 0; i < 8; ++i) fds.push_back(Connect(served.Server().Port(), "127.0.9.9"));
  const int past = Connect(served.Server().Port(), "127.0.9.9");
  ASSERT_GE(past, 0);
  EXPECT_THAT(ReadUntil(past, "\r\n\r\n"), testing::StartsWith("HTTP/1.1 503"));
  EXPECT_EQ(served.Client().Get("/")->status, 200);
  for (int fd : fds) close(fd);
  close(past);
}

// Every request is on the log with its status, and what went wrong with it.
TEST_F(DashboardHostileTest, EveryRequestIsLogged) {
  TServed served(Options_);
  ASSERT_EQ(served.Client().Get("/yield?by=day")->status, 200);
  ASSERT_EQ(served.Client().Get("/nowhere")->status, 404);
  // A request is logged once its answer is written, which its client may
  // have read a moment before.
  std::string log;
  for (int i = 0; i < 6000 && log.find("/nowhere") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log = served.LogText();
  }
  EXPECT_THAT(log, testing::ContainsRegex("Z 127\\.0\\.0\\.1 GET /yield\\?by=day 200 [0-9]+ [0-9.]+\n"));
  EXPECT_THAT(log, testing::ContainsRegex("Z 127\\.0\\.0\\.1 GET /nowhere 404 "));
}

// With a table locked (as a migration does), the pages give a 503 within
// the statement limit, the dashboard holds no more than its connections,
// and a station can still connect.
TEST_F(DashboardHostileTest, ALockedTableGivesA503AndLeavesTheStationsTheirConnections) {
  Options_.DatabaseConnections = 2;
  Options_.StatementLimit = std::chrono::seconds(1);
  TServed served(Options_);
  station::TPostgresDatabase locker(Line_->Address());
  locker.Execute("BEGIN");
  locker.Execute("LOCK TABLE stations IN ACCESS EXCLUSIVE MODE");
  std::vector<std::thread> viewers;
  std::atomic<int> refused{0};
  std::atomic<size_t> mostHeld{0};
  for (int i = 0; i < 12; ++i)
    viewers.emplace_back([&] {
      httplib::Client client("127.0.0.1", served.Server().Port());
      client.set_read_timeout(60, 0);
      const auto page = client.Get("/");
      refused += page && page->status == 503 ? 1 : 0;
      mostHeld = std::max<size_t>(mostHeld, served.Server().DatabaseConnections());
    });
  // Meanwhile a station connects and writes.
  station::TPostgresDatabase station(Line_->Address());
  EXPECT_EQ(station::AsInt(station.Query("SELECT 1")[0][0]), 1);
  for (std::thread& t : viewers) t.join();
  EXPECT_EQ(refused, 12);
  EXPECT_LE(mostHeld, 2u);
  const auto said = served.Client().Get("/");
  locker.Execute("ROLLBACK");
  ASSERT_TRUE(said);
  EXPECT_EQ(said->status, 503);
  EXPECT_THAT(said->body, testing::AnyOf(HasSubstr("took too long"), HasSubstr("is busy")));
  EXPECT_EQ(served.Client().Get("/")->status, 200) << "the connections are good after the refusals";
}

// Sign-out ends the session on the server; a viewer removed from the file,
// or given a new password, loses every session.
struct TEnding {
  const char* Name;
  std::function<void(TServed&, const std::string& viewersFile, const std::string& cookie)> End;
};
void PrintTo(const TEnding& c, std::ostream* os) { *os << c.Name; }

class DashboardSessionTest : public DashboardHostileTest, public testing::WithParamInterface<TEnding> {};

TEST_P(DashboardSessionTest, EndsOnTheServer) {
  Options_.ViewersFile = LeadsViewersFile(Dir_);
  Options_.ViewersLookEvery = std::chrono::milliseconds(0);
  TServed served(Options_);
  const std::string cookie = SignIn(served);
  ASSERT_EQ(served.Client().Get("/", {{"Cookie", cookie}})->status, 200);
  GetParam().End(served, Options_.ViewersFile, cookie);
  const auto after = served.Client().Get("/", {{"Cookie", cookie}});
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 303);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, DashboardSessionTest,
    testing::Values(
        TEnding{"SignedOut",
                [](TServed& served, const std::string&, const std::string& cookie) {
                  EXPECT_EQ(served.Client().Post("/signout", {{"Cookie", cookie}}, "", "text/plain")->status, 303);
                }},
        TEnding{"RemovedFromTheFile",
                [](TServed&, const std::string& file, const std::string&) {
                  std::string why;
                  ASSERT_TRUE(station::AddViewer(file, "other", "other password", why)) << why;
                  std::ifstream in(file);
                  std::string line, kept;
                  while (std::getline(in, line))
                    if (line.rfind("lead:", 0) != 0) kept += line + "\n";
                  in.close();
                  std::ofstream(file + ".new") << kept;
                  std::rename((file + ".new").c_str(), file.c_str());
                }},
        TEnding{"PasswordChanged",
                [](TServed&, const std::string& file, const std::string&) {
                  std::string why;
                  ASSERT_TRUE(station::AddViewer(file, "lead", "a new password", why)) << why;
                }}),
    [](const auto& info) { return info.param.Name; });

// A live page on a hot standby hears of a run committed on the primary:
// by watching the standby, or by listening on the primary when named.
class DashboardReplicaTest : public DashboardHostileTest, public testing::WithParamInterface<bool> {};

TEST_P(DashboardReplicaTest, ALivePageHearsOfANewRun) {
  if (!TLineServer::CanStop()) GTEST_SKIP() << "the test server's script is out of reach";
  const std::string replicaDir = Dir_.File("replica");
  Options_.Line = Line_->StartReplica(replicaDir);
  if (GetParam()) Options_.ListenAt = Line_->Address();
  struct TStop {
    std::string Dir;
    ~TStop() { TLineServer::StopReplica(Dir); }
  } stop{replicaDir};
  TServed served(Options_);
  const int page = Connect(served.Server().Port());
  ASSERT_TRUE(Send(page, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  ASSERT_THAT(ReadUntil(page, ": live"), HasSubstr(": live"));
  SendToLine(*Line_->Admin(), {PassingRun("SN-NEW")});
  // What a live page does: at each change, it reads the line again, until
  // the run is there.
  int status = 0;
  for (int changes = 0; changes < 100 && status != 200; ++changes) {
    ASSERT_THAT(ReadUntil(page, "data: changed"), HasSubstr("data: changed"));
    status = served.Client().Get("/board?serial=SN-NEW")->status;
  }
  EXPECT_EQ(status, 200);
  close(page);
  if (!GetParam()) {
    EXPECT_THAT(served.LogText(), HasSubstr("is a standby, which refuses LISTEN"));
  }
}

INSTANTIATE_TEST_SUITE_P(Listening, DashboardReplicaTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OnThePrimary" : "ByWatchingTheStandby"; });

// A throwaway certificate for localhost, on a P-256 key, in `dir`.
void MakeCertificate(const support::TTempDir& dir) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(certificate, name);
  X509_sign(certificate, key, EVP_sha256());
  FILE* out = std::fopen(dir.File("cert.pem").c_str(), "w");
  PEM_write_X509(out, certificate);
  std::fclose(out);
  out = std::fopen(dir.File("key.pem").c_str(), "w");
  PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(out);
  X509_free(certificate);
  EVP_PKEY_free(key);
}

// A TLS client held to one version and, for TLS 1.2, one cipher: whether
// the dashboard shakes hands with it, and what it answers to "/".
struct TTlsClient {
  const char* Name;
  int Version;
  const char* Cipher;  // TLS 1.2 and below
  bool Accepted;
};
void PrintTo(const TTlsClient& c, std::ostream* os) { *os << c.Name; }

class DashboardTlsTest : public DashboardHostileTest, public testing::WithParamInterface<TTlsClient> {};

TEST_P(DashboardTlsTest, OnlyModernVersionsAndAeadSuitesAreSpoken) {
  MakeCertificate(Dir_);
  Options_.TlsCert = Dir_.File("cert.pem");
  Options_.TlsKey = Dir_.File("key.pem");
  TServed served(Options_);
  const TTlsClient& c = GetParam();
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(context, c.Version);
  SSL_CTX_set_max_proto_version(context, c.Version);
  SSL_CTX_set_security_level(context, 0);  // so that the old versions are offered at all
  if (c.Cipher) SSL_CTX_set_cipher_list(context, c.Cipher);
  SSL* tls = SSL_new(context);
  const int fd = Connect(served.Server().Port());
  ASSERT_GE(fd, 0);
  SSL_set_fd(tls, fd);
  const bool shook = SSL_connect(tls) == 1;
  EXPECT_EQ(shook, c.Accepted);
  if (shook) {
    const std::string request = "GET /assets/dashboard.css HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    SSL_write(tls, request.data(), static_cast<int>(request.size()));
    std::string answer;
    char buffer[4096];
    for (int n; (n = SSL_read(tls, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    EXPECT_THAT(answer, testing::StartsWith("HTTP/1.1 200"));
    EXPECT_THAT(answer, HasSubstr("Strict-Transport-Security: max-age="));
  }
  SSL_free(tls);
  SSL_CTX_free(context);
  close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Clients, DashboardTlsTest,
    testing::Values(TTlsClient{"Tls13", TLS1_3_VERSION, nullptr, true},
                    TTlsClient{"Tls12WithAesGcm", TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256", true},
                    TTlsClient{"Tls12WithChaCha", TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305", true},
                    TTlsClient{"Tls12WithCbc", TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA", false},
                    TTlsClient{"Tls12WithCbcSha256", TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA256", false},
                    TTlsClient{"Tls11", TLS1_1_VERSION, "ALL:@SECLEVEL=0", false}),
    [](const auto& info) { return info.param.Name; });

}  // namespace
