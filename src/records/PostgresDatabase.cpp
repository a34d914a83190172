/*
 * Speaks to a PostgreSQL server through libpq and turns its results and errors into the station's
 * own rows and faults. ParseLineAddress checks a connection string and makes the text shown for
 * it; the constructor connects with that string. Execute goes through Query, which sends the
 * parameters, hands failures to Fail and converts each column by its type. WaitForNotices reads
 * notifications from the same connection. One object holds one connection from constructor to
 * destructor.
 */
#include "PostgresDatabase.h"

#include <libpq-fe.h>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

#include <cstring>
#include <memory>

namespace station {

namespace {

// Type ids of the columns the records read.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701,
              kNumeric = 1700;

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// libpq says why a connection failed in its own words only; these are what
// the station shows for the usual cases.
std::pair<TDbFault, std::string> ConnectionFault(const std::string& message) {
  // The tests run from top to bottom and the first match wins, so their order is part of the
  // result.
  if (Contains(message, "password authentication failed") || Contains(message, "no password supplied"))
    return {TDbFault::dfRejected, "password rejected"};
  if (Contains(message, "does not exist") && Contains(message, "database"))
    return {TDbFault::dfRejected, "no such database"};
  if (Contains(message, "does not exist") && Contains(message, "role")) return {TDbFault::dfRejected, "no such role"};
  // Tested before SSL, because the server's message for a missing entry can itself speak of SSL
  // and would otherwise be shown as a TLS fault.
  if (Contains(message, "no pg_hba.conf entry")) return {TDbFault::dfRejected, "not let in by the server"};
  if (Contains(message, "SSL") || Contains(message, "certificate")) return {TDbFault::dfTls, "TLS required or refused"};
  if (Contains(message, "Connection refused")) return {TDbFault::dfUnreachable, "refused"};
  if (Contains(message, "could not translate host name") || Contains(message, "Name or service not known"))
    return {TDbFault::dfUnreachable, "unknown host"};
  if (Contains(message, "timeout expired") || Contains(message, "timed out"))
    return {TDbFault::dfUnreachable, "timed out"};
  if (Contains(message, "No such file or directory") || Contains(message, "Network is unreachable") ||
      Contains(message, "No route to host"))
    return {TDbFault::dfUnreachable, "no server there"};
  // Wording that matches none of the above, such as a message in another language, counts as
  // unreachable.
  return {TDbFault::dfUnreachable, "cannot connect"};
}

// SQLSTATE classes and codes the station tells apart.
std::pair<TDbFault, std::string> QueryFault(const std::string& sqlState) {
  // The full code comes before its class: 53100 would also match the test for 53 below and lose
  // the mention of the disk.
  if (sqlState == "53100") return {TDbFault::dfFull, "the server's disk is full"};
  if (sqlState.rfind("53", 0) == 0) return {TDbFault::dfFull, "the server is out of resources"};
  if (sqlState == "42501") return {TDbFault::dfRejected, "this role may not do that"};
  if (sqlState == "57014") return {TDbFault::dfTimedOut, "a statement ran past its time limit"};
  // An empty code means that no server error came with the failure; Fail also passes one when the
  // connection is bad.
  if (sqlState.rfind("08", 0) == 0 || sqlState.rfind("57P", 0) == 0 || sqlState.empty())
    return {TDbFault::dfGone, "the connection broke"};
  return {TDbFault::dfOther, "the server refused a statement"};
}

std::string FirstLine(const char* message) {
  std::string line = message ? message : "";
  if (const size_t end = line.find('\n'); end != std::string::npos) line.resize(end);
  return line;
}

using TResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

}  // namespace

// On failure returns false with the reason in message and leaves address as it was.
bool ParseLineAddress(const std::string& conninfo, TLineAddress& address, std::string& message) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (!options) {
    message = "the line database's connection string cannot be read: " + FirstLine(error ? error : "out of memory");
    PQfreemem(error);
    return false;
  }
  std::string host, port, dbname, user, service;
  bool password = false;
  for (PQconninfoOption* o = options; o->keyword; ++o) {
    // libpq lists every option it knows, and those the string does not set have no value.
    if (!o->val || !*o->val) continue;
    const std::string key = o->keyword;
    if (key == "password") password = true;
    // The first of the two that has a value is the one shown.
    if (key == "host" || key == "hostaddr") host = host.empty() ? o->val : host;
    if (key == "port") port = o->val;
    if (key == "dbname") dbname = o->val;
    if (key == "user") user = o->val;
    if (key == "service") service = o->val;
  }
  PQconninfoFree(options);
  if (password) {
    message = std::string("the line database's connection string holds a password; put it in ") + kPasswordFile +
              ", PGPASSFILE or a service file instead, where other users of this PC cannot read it";
    return false;
  }
  address.ConnInfo = conninfo;
  // A string of host=db1 dbname=line is shown as "host db1, database line".
  std::string display = service.empty() ? "" : "service " + service;
  auto add = [&display](const std::string& label, const std::string& value) {
    if (!value.empty()) display += (display.empty() ? "" : ", ") + label + value;
  };
  add("host ", host);
  add("port ", port);
  add("database ", dbname);
  add("user ", user);
  address.Display = display.empty() ? "the default server" : display;
  return true;
}

TPostgresDatabase::TPostgresDatabase(const TLineAddress& address, std::chrono::seconds limit)
    : Display_(address.Display) {
  // Defaults first: the connection string, expanded after them, overrides
  // them; a limit asked for comes after it and overrides it. A server that
  // stops answering mid-transaction is noticed within half a minute rather
  // than never.
  const std::string seconds = std::to_string(limit.count());
  // The statement limit is in milliseconds, the connection limit in seconds: a limit of 5 gives
  // 5000 here and 5 above.
  const std::string statements = "-c statement_timeout=" + std::to_string(limit.count() * 1000);
  const char* keywords[] = {
      "connect_timeout",  "keepalives_idle", "keepalives_interval", "keepalives_count", "tcp_user_timeout",
      "application_name", "dbname",          "connect_timeout",     "options",          nullptr};
  const char* values[] = {
      "10", "10", "5", "3", "30000", "station", address.ConnInfo.c_str(), seconds.c_str(), statements.c_str(), nullptr};
  // The null ends the list early, so that with no limit asked for both the second connect_timeout
  // and the options after it are left out.
  if (limit.count() <= 0) keywords[7] = nullptr;
  // The final 1 makes libpq expand dbname as a whole connection string rather than take it as a
  // database's name.
  Conn_ = PQconnectdbParams(keywords, values, 1);
  if (!Conn_ || PQstatus(Conn_) != CONNECTION_OK) {
    // Copied before PQfinish, which frees libpq's text. The connection is closed here because the
    // destructor does not run when a constructor throws.
    const std::string message = Conn_ ? PQerrorMessage(Conn_) : "out of memory";
    PQfinish(Conn_);
    Conn_ = nullptr;
    const auto [fault, reason] = ConnectionFault(message);
    throw TDbError(fault, reason);
  }
  // Server notices (a table that already exists, say) are not for the
  // operator.
  PQsetNoticeProcessor(
      Conn_, [](void*, const char*) {}, nullptr);
}

TPostgresDatabase::~TPostgresDatabase() { PQfinish(Conn_); }

bool TPostgresDatabase::Usable() const {
  // Asks libpq for the state it last knew, without a trip to the server. A connection inside a
  // transaction, even a failed one, does not count as usable.
  return PQstatus(Conn_) == CONNECTION_OK && PQtransactionStatus(Conn_) == PQTRANS_IDLE;
}

void TPostgresDatabase::Fail(const char* what, const std::string& sqlState) const {
  // On a broken connection the SQLSTATE is set aside, so the fault is dfGone whatever the
  // statement reported.
  const auto [fault, reason] = QueryFault(PQstatus(Conn_) == CONNECTION_BAD ? std::string() : sqlState);
  throw TDbError(fault, reason + " (" + FirstLine(what) + ")");
}

std::vector<std::string> TPostgresDatabase::WaitForNotices(std::chrono::milliseconds limit) {
  std::vector<std::string> notices;
  const auto take = [&] {
    if (!PQconsumeInput(Conn_))
      throw TDbError(TDbFault::dfGone, "the connection broke (" + FirstLine(PQerrorMessage(Conn_)) + ")");
    while (PGnotify* notice = PQnotifies(Conn_)) {
      notices.emplace_back(notice->extra ? notice->extra : "");
      PQfreemem(notice);
    }
  };
  // Looks before waiting: a notification may have been read in with an earlier query's answer, and
  // the socket would then not signal it.
  take();
  if (!notices.empty()) return notices;
  const int fd = PQsocket(Conn_);
  if (fd < 0) throw TDbError(TDbFault::dfGone, "the connection broke");
#ifdef _WIN32
  WSAPOLLFD socket{static_cast<SOCKET>(fd), POLLRDNORM, 0};
  const int ready = WSAPoll(&socket, 1, static_cast<int>(limit.count()));
#else
  pollfd socket{fd, POLLIN, 0};
  const int ready = poll(&socket, 1, static_cast<int>(limit.count()));
#endif
  // Waits once at most. The list can be empty before the time is up, when what arrived was not a
  // whole notification.
  if (ready > 0) take();
  return notices;
}

void TPostgresDatabase::Execute(const std::string& sql, const std::vector<TDbValue>& params) { Query(sql, params); }

std::vector<TDbRow> TPostgresDatabase::Query(const std::string& sql, const std::vector<TDbValue>& params) {
  // Every value goes as a parameter: text, bytes as binary.
  std::vector<std::string> texts(params.size());
  // Starts as null pointers, which libpq sends as SQL NULL; a null parameter is therefore simply
  // left alone. The pointers set below lead into texts and params, which must not change before
  // the call returns.
  std::vector<const char*> values(params.size());
  std::vector<int> lengths(params.size()), formats(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    const TDbValue& v = params[i];
    if (const auto* n = std::get_if<int64_t>(&v)) texts[i] = std::to_string(*n);
    if (const auto* d = std::get_if<double>(&v)) texts[i] = std::to_string(*d);
    if (const auto* s = std::get_if<std::string>(&v)) texts[i] = *s;
    if (const auto* b = std::get_if<TBlob>(&v)) {
      values[i] = reinterpret_cast<const char*>(b->data());
      lengths[i] = static_cast<int>(b->size());
      formats[i] = 1;
    } else if (!IsNull(v)) {
      values[i] = texts[i].c_str();
    }
  }
  const TResult result(
      // Without parameters, as one or several statements (a migration's
      // functions hold $$-quoted bodies).
      params.empty() ? PQexec(Conn_, sql.c_str())
                     : PQexecParams(Conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(),
                                    lengths.data(), formats.data(), 0),
      &PQclear);
  // libpq gives no result at all when it runs out of memory or cannot send; that is treated as a
  // fatal error.
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
    Fail(PQerrorMessage(Conn_), state ? state : "");
  }
  // A statement that returns no rows has a count of 0 and gives an empty list, which Execute
  // drops.
  std::vector<TDbRow> rows;
  const int count = PQntuples(result.get());
  const int columns = PQnfields(result.get());
  rows.reserve(static_cast<size_t>(count));
  for (int r = 0; r < count; ++r) {
    TDbRow row;
    row.reserve(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      // Tested first, because libpq returns an empty string for a null and the two could not be
      // told apart afterwards.
      if (PQgetisnull(result.get(), r, c)) {
        row.emplace_back(std::monostate{});
        continue;
      }
      const char* text = PQgetvalue(result.get(), r, c);
      // Results come as text. Whole numbers and booleans become int64_t, with "t" as 1 and "f" as
      // 0; floats and numerics become double; types not named here stay text.
      switch (PQftype(result.get(), c)) {
        case kInt2:
        case kInt4:
        case kInt8: row.emplace_back(static_cast<int64_t>(std::strtoll(text, nullptr, 10))); break;
        case kBool: row.emplace_back(static_cast<int64_t>(text[0] == 't')); break;
        case kFloat4:
        case kFloat8:
        case kNumeric: row.emplace_back(std::strtod(text, nullptr)); break;
        case kBytea: {
          size_t size = 0;
          // The server's text form is turned back into bytes: \x5a00 gives two, 5a and 00. size
          // carries the length, as a zero byte does not end the value.
          unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
          row.emplace_back(TBlob(bytes, bytes + size));
          PQfreemem(bytes);
          break;
        }
        default: row.emplace_back(std::string(text, static_cast<size_t>(PQgetlength(result.get(), r, c))));
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace station
