// The dashboard over HTTP, on a seeded line: what the records hold shows as
// text and never runs; every response carries the policy; bad requests get a
// 4xx with a plain message, never a 500; viewers sign in where they must,
// with a cookie that scripts cannot read; a database that goes away gives a
// 503 that says so, and the dashboard recovers without a restart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "LineSeed.h"
#include "Served.h"
#include "LineServer.h"
#include "TempDir.h"
#include "dashboard/DashboardServer.h"
#include "dashboard/Html.h"
#include "dashboard/Pages.h"
#include "dashboard/Viewers.h"
#include "records/Schema.h"
#include "platform/Uuid.h"

namespace {

using station::TRunRecord;
using station::TRunVerdict;
using support::LeadsViewersFile;
using support::SendToLine;
using support::TLineServer;
using support::TServed;
using testing::HasSubstr;
using testing::Not;

// Live HTML if a page writes it raw. This one runs from an event handler and needs no script tag,
// while the operator below needs one, so escaping has to hold against both shapes.
const std::string kHostileSerial = "<img src=x onerror=alert(1)>";
const std::string kHostileOperator = "<script>alert(2)</script>";

// Builds a finished run that ended before now, with a fresh RunId, so two runs of one serial stay
// apart. Whatever the verdict, the operator is the hostile one, so a page that shows any seeded
// run's operator has to escape it. With detailLines at 0 nothing is added to DetailLog.
TRunRecord SeedRun(const std::string& serial, TRunVerdict verdict, int detailLines = 0) {
  TRunRecord r;
  r.RunId = station::NewUuid();
  r.StationId = "station-A";
  r.Version = "1.0.0.1";
  r.Operator = kHostileOperator;
  r.Serial = serial;
  r.StartedAtMs = station::UtcNowMs() - 60'000;
  r.EndedAtMs = r.StartedAtMs + 400;
  r.Verdict = verdict;
  r.ResultLog = "Overall: " + std::string(verdict == TRunVerdict::rvPass ? "PASS" : "FAIL");
  for (int i = 0; i < detailLines; ++i)
    r.DetailLog += (i ? "\n" : "") + std::string("detail line ") + std::to_string(i + 1);
  return r;
}

// Seeds the line's database and fills Options_, but starts no dashboard. Each test builds its own
// TServed from Options_, so a test that needs another setting, such as ViewersFile, must change
// Options_ before that.
class DashboardServerTest : public testing::Test {
 protected:
  void SetUp() override {
    // A skip here returns from SetUp and googletest then leaves the test body out, so no test goes
    // on to use a null Line_.
    if (!TLineServer::Available()) GTEST_SKIP() << "no test PostgreSQL server (./test starts one)";
    Line_ = std::make_unique<TLineServer>();
    auto admin = Line_->Admin();
    // The schema goes in before the runs, which are stored in its tables.
    station::EnsureSchema(*admin);
    // Tests pick these by position. Runs_[0] is the failed run with the hostile serial; Runs_[1]
    // is SN-1, whose 4500 detail lines fill two pages of 2000 and leave 500 on a third. Changing
    // the order or the count breaks the tests that read them.
    Runs_ = {SeedRun(kHostileSerial, TRunVerdict::rvFail), SeedRun("SN-1", TRunVerdict::rvPass, 4500)};
    SendToLine(*admin, Runs_);
    Options_.Line = Line_->Address();
    // Port 0 asks the system for any free port, so no fixed port has to be free on the test
    // machine. Tests reach the dashboard through TServed's client and need not know the number.
    Options_.Port = 0;
    // A fixed zone keeps the days that runs are counted under from depending on where the tests
    // run.
    Options_.TimeZone = "UTC";
  }

  std::unique_ptr<TLineServer> Line_;
  std::vector<TRunRecord> Runs_;
  station::TDashboardOptions Options_;
};

TEST_F(DashboardServerTest, WhatTheRecordsHoldShowsAsTextAndNeverRuns) {
  TServed served(Options_);
  const auto board = served.Client().Get("/board/" + station::UrlPart(kHostileSerial));
  // The result is false when no response came at all. ASSERT stops the test there, because reading
  // the status or body through an empty result would crash it instead of failing it.
  ASSERT_TRUE(board);
  EXPECT_EQ(board->status, 200);
  // The escaped text must be present, not just the raw text absent: a page that dropped the serial
  // altogether would pass the second check alone.
  EXPECT_THAT(board->body, HasSubstr("&lt;img src=x onerror=alert(1)&gt;"));
  EXPECT_THAT(board->body, HasSubstr("&lt;script&gt;alert(2)&lt;/script&gt;"));
  EXPECT_THAT(board->body, Not(HasSubstr(kHostileSerial)));
  EXPECT_THAT(board->body, Not(HasSubstr(kHostileOperator)));
  // The element type is spelled out because the list mixes literals with a built string, which a
  // bare braced list in a range-for cannot deduce.
  for (const std::string& path : std::vector<std::string>{"/", "/yield", "/run/" + Runs_[0].RunId}) {
    const auto page = served.Client().Get(path);
    ASSERT_TRUE(page) << path;
    EXPECT_EQ(page->status, 200) << path;
    // Only the opening of the tag is looked for, so a raw serial that was cut short or changed
    // further on still fails.
    EXPECT_THAT(page->body, Not(HasSubstr("<img src=x"))) << path;
    EXPECT_THAT(page->body, Not(HasSubstr("<script>alert"))) << path;
    // No script in the page itself: only the dashboard's own files.
    EXPECT_THAT(page->body, Not(HasSubstr("<script>"))) << path;
    // With this policy a browser refuses inline scripts and event handlers, so markup that slipped
    // past the escaping would still not run. The nosniff header below keeps a browser from
    // treating a response as another type than the one declared.
    EXPECT_THAT(page->get_header_value("Content-Security-Policy"), HasSubstr("script-src 'self'")) << path;
    EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff") << path;
  }
}

TEST_F(DashboardServerTest, DetailLogComesAPageAtATime) {
  TServed served(Options_);
  const auto page = served.Client().Get("/run/" + Runs_[1].RunId + "?detail=2");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_THAT(page->body, HasSubstr("4500 lines; lines 2001 to 4000 (page 2 of 3)"));
  EXPECT_THAT(page->body, HasSubstr("detail line 2001\n"));
  EXPECT_THAT(page->body, Not(HasSubstr("detail line 4001\n")));
  // The same run path with .json after the id gives the run as JSON.
  const auto json = served.Client().Get("/run/" + Runs_[1].RunId + ".json");
  ASSERT_TRUE(json);
  EXPECT_EQ(json->get_header_value("Content-Type"), "application/json");
  EXPECT_THAT(json->body, HasSubstr("\"serial\": \"SN-1\""));
}

// The yield page says in a sentence how each figure is counted, for the
// choices made; its downloads name the final yield's reading and whether
// engineering runs count, row by row in the CSV.
TEST_F(DashboardServerTest, YieldSaysHowItCountsAndItsDownloadsNameTheReading) {
  TServed served(Options_);
  // Every choice here differs from what the page opens with. The bare /yield further down then
  // shows the defaults: the reading at the end of the period, with engineering runs left out.
  const auto chosen = served.Client().Get("/yield?by=month&final=latest&engineering=1");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->status, 200);
  EXPECT_THAT(chosen->body, HasSubstr("Final yield: the share whose last finished run so far passed"));
  EXPECT_THAT(chosen->body, HasSubstr("count in every figure here, the failures too"));
  EXPECT_THAT(chosen->body, HasSubstr("<table id=\"by-month\">"));
  EXPECT_THAT(chosen->body, HasSubstr("<option value=\"latest\" selected>"));
  const auto opened = served.Client().Get("/yield");
  ASSERT_TRUE(opened);
  EXPECT_THAT(opened->body, HasSubstr("Final yield: the share whose last finished run up to the end of the period"));
  EXPECT_THAT(opened->body, HasSubstr("are left out of every figure here, the failures too"));
  // The link sits in an HTML attribute, so its & is written as &amp; and the browser turns it back
  // before following it.
  EXPECT_THAT(opened->body, HasSubstr("table=period&amp;from="));
  const auto csv = served.Client().Get("/yield.csv?table=period&final=latest");
  ASSERT_TRUE(csv);
  EXPECT_EQ(csv->status, 200);
  // The whole header row is pinned, line end included, so a column added, renamed or moved fails
  // here. The first column is "day" because the request names no grouping.
  EXPECT_THAT(csv->body, testing::StartsWith("day,boards,first_pass,first_pass_yield_percent,final_pass,"
                                             "final_yield_percent,final_reading,engineering_runs\r\n"));
  // These are the last two columns of a data row: the reading that was asked for, and the
  // engineering runs at their default.
  EXPECT_THAT(csv->body, HasSubstr(",latest,left out\r\n"));
  const auto json = served.Client().Get("/yield.json?by=week");
  ASSERT_TRUE(json);
  EXPECT_THAT(json->body,
              HasSubstr("{\"grouping\": \"week\", \"final_reading\": \"period-end\", \"engineering_runs\": false"));
  const auto line = served.Client().Get("/");
  ASSERT_TRUE(line);
  EXPECT_THAT(line->body, HasSubstr("Today's figures leave engineering runs out"));
}

// Every serial's board page is where its links lead: a line break, ".",
// "..", "/", "%" and the like, which a path would lose or turn round.
TEST_F(DashboardServerTest, EveryBoardCanBeReachedFromItsLinks) {
  // Each of these comes to grief in a path: "." and ".." are folded away, "/" splits it, "?" and
  // "#" end it, and "%" starts an escape. The link therefore carries the serial as a query value,
  // where "a/b" travels as a%2Fb.
  const std::vector<std::string> serials{"SN\nTWO", ".", "..", "a/b", "100%", "?x=1#y", "SN 7"};
  std::vector<TRunRecord> runs;
  for (const std::string& serial : serials) runs.push_back(SeedRun(serial, TRunVerdict::rvPass));
  SendToLine(*Line_->Admin(), runs);
  TServed served(Options_);
  for (const std::string& serial : serials) {
    SCOPED_TRACE(serial);
    const std::string link = "/board?serial=" + station::UrlPart(serial);
    const auto search = served.Client().Get("/search?serial=" + station::UrlPart(serial));
    ASSERT_TRUE(search);
    const auto page = served.Client().Get(link);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // The heading must close straight after the serial, so a serial cut short, such as "a" for
    // "a/b", does not pass.
    EXPECT_THAT(page->body, HasSubstr("<h1>Board " + station::Escape(serial) + "</h1>"));
  }
}

// A name that a spreadsheet would take for a formula comes out of a
// download with a ' before it; the JSON keeps it as stored.
TEST(DashboardCsvTest, FormulasComeOutAsText) {
  // The view is filled by hand, so this test needs no database and runs where the fixture's tests
  // are skipped. "station-7" is there to show that a hyphen inside a name is left alone; only the
  // first character counts.
  station::TYieldView view;
  view.ByStation = {{"=HYPERLINK(\"http://x\")", 1, 1, 1},
                    {"+1", 1, 1, 1},
                    {"-2", 1, 0, 0},
                    {"@SUM(A1)", 1, 1, 1},
                    {"station-7", 1, 1, 1}};
  view.Pareto = {{"=1+1", "\tTest", 2, 100.0}};
  station::TYieldFilter filter{"2026-12-01", "2026-12-02", {}, {}};
  const std::string stations = station::YieldCsv(view, filter, "station");
  // The field holds quotes, so CSV wraps it in quotes and doubles those inside; the ' goes within
  // the wrapping, ahead of the =. The leading \r\n in these checks ties each name to the start of
  // its row, so nothing can stand before the '.
  EXPECT_THAT(stations, HasSubstr("\r\n\"'=HYPERLINK(\"\"http://x\"\")\",1,"));
  EXPECT_THAT(stations, HasSubstr("\r\n'+1,1,"));
  EXPECT_THAT(stations, HasSubstr("\r\n'-2,1,"));
  EXPECT_THAT(stations, HasSubstr("\r\n'@SUM(A1),1,"));
  EXPECT_THAT(stations, HasSubstr("\r\nstation-7,1,"));
  // Both text columns of the pareto table are guarded, and a leading tab counts as a formula's
  // start just as = does.
  EXPECT_THAT(station::YieldCsv(view, filter, "pareto"), HasSubstr("\r\n'=1+1,'\tTest,2,"));
}

// One request and the refusal it must get. Name becomes part of the test's name, so it must be
// unique and made of letters and digits. Path is sent as written, so any percent-encoding is
// already in it. Says is a piece of the message, not the whole of it.
struct TBadRequest {
  const char* Name;
  std::string Path;
  int Status;
  std::string Says;
};
// googletest finds this by the argument's type, so it has to stay in the same namespace as
// TBadRequest. It keeps failure output to the case's name; some paths run to thousands of
// characters.
void PrintTo(const TBadRequest& c, std::ostream* os) { *os << c.Name; }

class DashboardBadRequestTest : public DashboardServerTest, public testing::WithParamInterface<TBadRequest> {};

TEST_P(DashboardBadRequestTest, GetsA4xxWithAPlainMessage) {
  TServed served(Options_);
  const TBadRequest& c = GetParam();
  const auto answer = served.Client().Get(c.Path);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, c.Status);
  // The messages repeat parts of the request, such as SN-404. As plain text, a browser shows them
  // and does not read them as markup.
  EXPECT_EQ(answer->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_THAT(answer->body, HasSubstr(c.Says));
  EXPECT_FALSE(answer->get_header_value("Content-Security-Policy").empty());
}

// Some cases depend on the seed or on the order of checks. "SN-1%00junk" would find the real board
// SN-1 if the serial were cut at the NUL. %C0%AF is an overlong "/", which is not valid UTF-8. The
// run "x" does not exist, yet detail=-1 gives 400 and not 404, so the page number is judged first.
// Length has two limits: a 300-character value gets 400 for passing 200, and a 10000-character one
// gets 414 for the request as a whole.
INSTANTIATE_TEST_SUITE_P(
    Requests, DashboardBadRequestTest,
    testing::Values(TBadRequest{"UnknownSerial", "/board/SN-404", 404, "no run of the board SN-404"},
                    TBadRequest{"UnknownRun", "/run/no-such-run", 404, "no run no-such-run"},
                    TBadRequest{"ADayThatDoesNotExist", "/yield?from=2026-02-30", 400, "days that exist"},
                    TBadRequest{"NotADate", "/yield?to=yesterday", 400, "YYYY-MM-DD"},
                    TBadRequest{"APeriodTurnedRound", "/yield?from=2026-12-10&to=2026-12-01", 400, "comes after"},
                    TBadRequest{"AnUnknownTable", "/yield.csv?table=everything", 400,
                                "period, station, plan or pareto"},
                    TBadRequest{"AnUnknownGrouping", "/yield?by=year", 400, "day, week or month"},
                    TBadRequest{"NotUtf8InThePath", "/board/%FF", 400, "not UTF-8"},
                    TBadRequest{"NotUtf8InAParameter", "/yield?station=%C0%AF", 400, "not UTF-8"},
                    TBadRequest{"ANulInTheSerial", "/board/SN-1%00junk", 400, "a NUL"},
                    TBadRequest{"ANulInAParameter", "/board?serial=SN-1%00junk", 400, "a NUL"},
                    TBadRequest{"AnUnknownReading", "/yield.json?final=best", 400, "period-end or latest"},
                    TBadRequest{"AHugeQueryString", "/yield?station=" + std::string(10000, 'x'), 414, "too long"},
                    TBadRequest{"ALongValue", "/yield?station=" + std::string(300, 'x'), 400, "longer than 200"},
                    TBadRequest{"APathThatClimbsOutOfTheAssets", "/assets/../../etc/passwd", 404, "no such"},
                    TBadRequest{"AnEncodedClimb", "/assets/..%2F..%2Fetc%2Fpasswd", 404, "no such"},
                    TBadRequest{"AnAssetThatIsNot", "/assets/secret.txt", 404, "no such file"},
                    TBadRequest{"ADetailPageThatIsNoNumber", "/run/x?detail=-1", 400, "page number"},
                    TBadRequest{"NoSuchPage", "/admin", 404, "no such page"},
                    TBadRequest{"AnEmptySearch", "/search?serial=", 400, "serial="}),
    [](const auto& info) { return info.param.Name; });

TEST_F(DashboardServerTest, ViewersSignInAndTheirCookieIsNotForScripts) {
  // Declared before the server, so it is destroyed after it and the viewers file lasts as long as
  // the dashboard that was given it.
  support::TTempDir dir;
  Options_.ViewersFile = LeadsViewersFile(dir);
  TServed served(Options_);
  auto& client = served.Client();

  for (const char* path : {"/", "/yield", "/board/SN-1"}) {
    const auto page = client.Get(path);
    ASSERT_TRUE(page);
    // 303 makes a browser fetch the sign-in page with GET. The event stream and the page fragments
    // below answer 401 instead, so their callers get a plain refusal and not a sign-in page in
    // place of data.
    EXPECT_EQ(page->status, 303) << path;
    EXPECT_EQ(page->get_header_value("Location"), "/signin") << path;
  }
  EXPECT_EQ(client.Get("/events")->status, 401);
  EXPECT_EQ(client.Get("/fragment/tiles")->status, 401);

  const auto wrong = client.Post("/signin", "name=lead&password=wrong", "application/x-www-form-urlencoded");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  EXPECT_FALSE(wrong->has_header("Set-Cookie"));

  // In a form body + stands for a space, so the password sent is "right password".
  const auto right = client.Post("/signin", "name=lead&password=right+password", "application/x-www-form-urlencoded");
  ASSERT_TRUE(right);
  EXPECT_EQ(right->status, 303);
  const std::string cookie = right->get_header_value("Set-Cookie");
  EXPECT_THAT(cookie, HasSubstr("HttpOnly"));
  EXPECT_THAT(cookie, HasSubstr("SameSite=Strict"));
  // Keeps what stands before the first ";", the name=value pair. The attributes after it are for
  // the browser and are not sent back in a Cookie header.
  const std::string session = cookie.substr(0, cookie.find(';'));
  const auto line = client.Get("/", {{"Cookie", session}});
  ASSERT_TRUE(line);
  EXPECT_EQ(line->status, 200);

  // A cookie whose signature does not hold is nobody's.
  std::string forged = session;
  // Swaps the last character for one that is sure to differ: '0' becomes '1', and anything else
  // becomes '0'. The rest of the cookie stays as issued, so one wrong character must be enough to
  // lose the session.
  forged.back() = forged.back() == '0' ? '1' : '0';
  EXPECT_EQ(client.Get("/", {{"Cookie", forged}})->status, 303);
}

// The sign-in's limits: five wrong passwords from one address make that
// address wait for the name, not another address; twenty from an address
// whatever the names make the address wait; a burst at once counts as many;
// a foreign page's form is refused.
TEST(DashboardViewersTest, WrongPasswordsCountPerAddressAndBurstsCountWhole) {
  support::TTempDir dir;
  std::string why;
  // One viewers object serves the whole test, and failures add up in it. Each part therefore uses
  // its own address, ending in .9, .8 or .6, so that one part's failures do not count against the
  // next.
  auto viewers = station::TViewers::Load(LeadsViewersFile(dir), why);
  ASSERT_TRUE(viewers) << why;
  for (int i = 0; i < station::TViewers::kFailuresBeforeAWait; ++i)
    EXPECT_FALSE(viewers->Check("lead", "wrong", "10.0.0.9", why));
  // The right password is refused too while the wait lasts, so someone guessing cannot tell that
  // this guess was the one.
  EXPECT_FALSE(viewers->Check("lead", "right password", "10.0.0.9", why));
  EXPECT_THAT(why, HasSubstr("try again in a minute"));
  EXPECT_TRUE(viewers->Check("lead", "right password", "10.0.0.7", why)) << "another address is not held up";

  // A burst at once from one address: no more than the limit are checked.
  std::vector<std::thread> burst;
  // Eight threads add to this at once, so it is atomic. Each thread also has its own message
  // string, because sharing one between them would be a data race.
  std::atomic<int> refusedUnchecked{0};
  for (int i = 0; i < 8; ++i)
    burst.emplace_back([&] {
      std::string said;
      viewers->Check("lead", "wrong", "10.0.0.8", said);
      // The comparison adds 1 for an attempt turned away by the wait and 0 for one whose password
      // was checked.
      refusedUnchecked += said.find("try again in a minute") != std::string::npos;
    });
  for (std::thread& t : burst) t.join();
  // With a limit of five, exactly three of the eight are turned away. That holds only if an
  // attempt is counted before its password is checked; otherwise all eight could see a count below
  // the limit and go through.
  EXPECT_EQ(refusedUnchecked, 8 - station::TViewers::kFailuresBeforeAWait);

  // Many names from one address.
  for (int i = 0; i < station::TViewers::kFailuresFromAnAddress; ++i)
    viewers->Check("guess" + std::to_string(i), "x", "10.0.0.6", why);
  // "lead" has not failed from this address, and each guessed name failed just once, so only the
  // address's own total can cause this refusal.
  EXPECT_FALSE(viewers->Check("lead", "right password", "10.0.0.6", why));
  EXPECT_THAT(why, HasSubstr("from here"));
}

TEST_F(DashboardServerTest, ASignInFromAnotherSitesPageIsRefused) {
  support::TTempDir dir;
  Options_.ViewersFile = LeadsViewersFile(dir);
  TServed served(Options_);
  // The name and password are right on purpose, so the 403 can only come from the Origin header.
  const std::string form = "name=lead&password=right+password";
  const auto foreign = served.Client().Post("/signin", {{"Origin", "http://elsewhere.example"}}, form,
                                            "application/x-www-form-urlencoded");
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);
  EXPECT_FALSE(foreign->has_header("Set-Cookie"));
  const auto signOut = served.Client().Post("/signout", {{"Origin", "http://elsewhere.example"}}, "", "text/plain");
  ASSERT_TRUE(signOut);
  EXPECT_EQ(signOut->status, 403);
}

TEST(DashboardOptionsTest, ListeningBeyondThisMachineNeedsViewers) {
  std::string message;
  bool help = false;
  EXPECT_FALSE(
      station::ParseDashboardOptions({"--line-database", "dbname=line", "--listen", "0.0.0.0:8080"}, message, help));
  EXPECT_THAT(message, HasSubstr("beyond this machine, needs viewers who sign in"));
  EXPECT_TRUE(station::ParseDashboardOptions(
      {"--line-database", "dbname=line", "--listen", "0.0.0.0:8080", "--viewers", "v"}, message, help));
  // Command-line arguments can be read in the system's process list, so a password inside the
  // connection string is turned down.
  EXPECT_FALSE(station::ParseDashboardOptions({"--line-database", "dbname=line password=x"}, message, help));
  EXPECT_THAT(message, HasSubstr("holds a password"));
  for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "localhost"})
    EXPECT_TRUE(station::IsLoopback(host)) << host;
  for (const char* host : {"0.0.0.0", "10.0.0.5", "::", "db.line.example"})
    EXPECT_FALSE(station::IsLoopback(host)) << host;
}

TEST(DashboardOptionsTest, RefusesWhatItCannotStartWithAndSaysWhy) {
  struct TCase {
    std::vector<std::string> Arguments;
    const char* Said;  // none: accepted
  };
  const std::vector<std::string> line{"--line-database", "dbname=line"};
  // Puts the required database option in front, so the arguments under test are the only thing
  // that can be refused. Cases that leave the database out spell their arguments in full.
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), line.begin(), line.end());
    return more;
  };
  // The numbers sit just outside their ranges: 0 for 1 to 64, and 601 for 1 to 600. The last case
  // shows that adding a viewer needs a viewers file but no database.
  const TCase cases[] = {
      {with({"--bogus"}), "not expected: --bogus"},
      {with({"--listen"}), "--listen"},
      {with({"--listen", "8080"}), "--listen takes ADDR:PORT"},
      {with({"--listen", "[::1]:80"}), nullptr},
      {with({"--database-connections", "0"}), "not in range 1 to 64"},
      {with({"--statement-limit", "601"}), "not in range 1 to 600"},
      {with({"--connections-per-address", "many"}), "--connections-per-address"},
      {with({"--tls-cert", "c.pem"}), "--tls-cert and --tls-key go together"},
      {with({"--listen-database", "dbname=line password=x"}), "--listen-database: "},
      {{"--listen", "127.0.0.1:80"}, "--line-database CONNINFO is needed"},
      {{"--add-viewer", "lead"}, "--add-viewer needs --viewers FILE"},
      {{"--add-viewer", "lead", "--viewers", "v"}, nullptr},
  };
  for (const TCase& c : cases) {
    std::string message;
    bool help = false;
    const auto options = station::ParseDashboardOptions(c.Arguments, message, help);
    EXPECT_FALSE(help);
    if (!c.Said) {
      EXPECT_TRUE(options) << message;
      continue;
    }
    EXPECT_FALSE(options) << c.Said;
    EXPECT_THAT(message, HasSubstr(c.Said));
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the message begins with the program's name.
    EXPECT_EQ(message.rfind("line_dashboard: ", 0), 0u) << message;
  }

  std::string message;
  bool help = false;
  // Checks that accepted values reach their fields. A repeated --public-name adds to the list and
  // is stored in lower case, so "Line.Plant" becomes "line.plant". The limit per address is not
  // given and keeps its default of 256.
  const auto options = station::ParseDashboardOptions(
      with({"--public-name", "Line.Plant", "--public-name", "other", "--database-connections", "2", "--statement-limit",
            "9", "--listen", "127.0.0.1:9090"}),
      message, help);
  ASSERT_TRUE(options) << message;
  EXPECT_EQ(options->PublicNames, (std::vector<std::string>{"line.plant", "other"}));
  EXPECT_EQ(options->DatabaseConnections, 2u);
  EXPECT_EQ(options->StatementLimit, std::chrono::seconds(9));
  EXPECT_EQ(options->ConnectionsPerAddress, 256u);
  EXPECT_EQ(options->Port, 9090);
  // Help returns no options, just as a refusal does. The flag is what tells the two apart, and the
  // message then holds the usage text.
  EXPECT_FALSE(station::ParseDashboardOptions({"--help"}, message, help));
  EXPECT_TRUE(help);
  EXPECT_THAT(message, HasSubstr("--connections-per-address N"));
}

// A dashboard nobody signs in to answers only to loopback's names and the
// names it is given: a page elsewhere that rebinds its own name to
// 127.0.0.1 sends that name, and is refused.
TEST(DashboardOptionsTest, WithoutViewersOnlyLoopbacksNamesAreServed) {
  const std::vector<std::string> proxy{"line.plant"};
  // The port is dropped and case ignored before the name is compared, and an IPv6 address comes in
  // brackets.
  for (const char* host : {"127.0.0.1:8080", "127.0.0.1", "localhost", "LOCALHOST:80", "[::1]:8080", "127.9.9.9"})
    EXPECT_TRUE(station::HostIsServed(host, {})) << host;
  // "127.0.0.1.evil.example" is an ordinary name that merely starts like a loopback address, so
  // comparing the beginning is not enough. An empty host is refused, and "line.plant" is too until
  // it is passed in as a public name.
  for (const char* host : {"", "evil.example", "127.0.0.1.evil.example:8080", "line.plant", "[::2]:80"})
    EXPECT_FALSE(station::HostIsServed(host, {})) << host;
  EXPECT_TRUE(station::HostIsServed("Line.Plant:443", proxy));
}

TEST_F(DashboardServerTest, AForeignHostIsRefused) {
  TServed served(Options_);
  // The connection still goes to the local dashboard; only the Host header differs, which is what
  // a rebound name looks like from the server's side.
  const auto foreign = served.Client().Get("/", {{"Host", "rebound.example:8080"}});
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);
  EXPECT_THAT(foreign->body, HasSubstr("answers to localhost only"));
  // Static files are held to the same rule as the pages.
  const auto asset = served.Client().Get("/assets/dashboard.css", {{"Host", "rebound.example"}});
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->status, 403);
  EXPECT_EQ(served.Client().Get("/")->status, 200);
}

// The database goes away and comes back; the dashboard says so meanwhile,
// and needs no restart.
TEST_F(DashboardServerTest, DatabaseAwayGivesA503ThatSaysSoThenRecovers) {
  if (!TLineServer::CanStop()) GTEST_SKIP() << "the test server's script is out of reach";
  TServed served(Options_);
  ASSERT_EQ(served.Client().Get("/yield")->status, 200);
  TLineServer::Stop();
  const auto away = served.Client().Get("/yield");
  // Started again before anything is asserted. A failed ASSERT returns from the test at once, and
  // the server would then stay down for the tests that follow.
  TLineServer::Start();
  ASSERT_TRUE(away);
  EXPECT_EQ(away->status, 503);
  EXPECT_THAT(away->body, HasSubstr("The line's database cannot be reached"));
  int status = 0;
  // Recovery may take a moment, so this asks up to 100 times with 100 ms between, about ten
  // seconds of waiting in all. The same served dashboard answers throughout, which is what shows
  // that no restart was needed.
  for (int i = 0; i < 100 && status != 200; ++i) {
    status = served.Client().Get("/yield")->status;
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(status, 200);
}

}  // namespace
