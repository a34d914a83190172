/*
 * Renders the dashboard's query results as HTML, and the yield as CSV and JSON too. Each page
 * function builds its body as a string and hands it to Page for the frame, while Tiles also serves
 * alone as a fragment. Text from the records is encoded where it is written out: Escape for HTML,
 * UrlPart for links, SheetCell for CSV and JsonString for JSON, so a new field needs the one that
 * fits its place. The functions work only on their arguments and never query the database.
 */
#include "Pages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "Html.h"
#include "records/Export.h"

namespace station {

namespace {

// Returns finished HTML, which callers must not escape again. The serial is encoded twice in
// different ways: A/1 links to serial=A%2F1 and shows as A/1. An empty serial gets no link, since
// that page would list every run that lacks a serial as if they were one board.
std::string BoardLink(const std::string& serial) {
  if (serial.empty()) return "a board without a serial";
  return "<a href=\"/board?serial=" + UrlPart(serial) + "\">" + Escape(serial) + "</a>";
}

// Takes plain text, not HTML, for the link's words, because it escapes them here.
std::string RunLink(const std::string& runId, const std::string& text) {
  return "<a href=\"/run/" + UrlPart(runId) + "\">" + Escape(text) + "</a>";
}

// Maps a verdict to one of three fixed class names, so that a record's own text never lands in a
// class attribute. An empty or unfamiliar verdict is "other".
std::string VerdictClass(const std::string& verdict) {
  if (verdict == "PASS") return "pass";
  if (verdict == "FAIL") return "fail";
  return "other";
}

// What a tile says the station is doing.
std::string StateLine(const TStationTile& t) {
  if (t.State == "running") return "Running: board " + (t.Detail.empty() ? "without a serial" : Escape(t.Detail));
  if (t.State == "device host down") return "Device host down: " + Escape(t.Detail);
  if (t.State == "records not writable") return "Records not writable: " + Escape(t.Detail);
  return "Idle";
}

// " version 2", marked where the line has published a newer one since.
std::string PlanVersionText(const TStationTile& t) {
  if (t.PlanVersion <= 0) return {};
  std::string text = " version " + std::to_string(t.PlanVersion);
  // Version 2 with version 3 published reads "version 2 (version 3 is out)". When none is
  // published under the plan's name the newest is 0, which is never greater, so no mark appears.
  if (t.NewestPlanVersion > t.PlanVersion)
    text += " <span class=\"older\">(version " + std::to_string(t.NewestPlanVersion) + " is out)</span>";
  return text;
}

// Builds one station's tile from its row and the database server's clock, which is passed in so
// that all tiles of a page are judged at the same moment.
std::string Tile(const TStationTile& t, int64_t nowMs) {
  const std::string& seen = t.LastSeen;
  // A station is silent once more than three update intervals have passed: at 5 seconds each,
  // 15,000 ms is still current and 15,001 ms is silent.
  const bool silent = nowMs - t.LastSeenMs > 3 * t.UpdateSeconds * 1000;
  // Silence outranks the reported state, which may no longer hold. It changes only the tile's
  // class and its last line; StateLine still shows what the station reported last. Any state other
  // than idle and running takes the class "down".
  std::string state = silent ? "silent" : t.State == "idle" ? "idle" : t.State == "running" ? "running" : "down";
  std::ostringstream out;
  out << "<section class=\"tile " << state << "\" data-station=\"" << Escape(t.Station) << "\">"
      << "<h2>" << Escape(t.Station) << "</h2>"
      << "<p class=\"state\">" << StateLine(t) << "</p>";
  // While a station runs, its state line already speaks of the current board, so the previous one
  // is left out.
  if (t.State != "running") {
    if (t.LastRunId.empty())
      out << "<p class=\"last\">No run on the line yet.</p>";
    else
      out << "<p class=\"last\">Last board: " << BoardLink(t.LastSerial) << ", <span class=\"verdict "
          << VerdictClass(t.LastVerdict) << "\">" << RunLink(t.LastRunId, t.LastVerdict) << "</span></p>";
  }
  // The yield is taken over boards and not runs: a board first tested here today and then tested
  // again is two runs but one board. With no boards yet, Percent gives "-".
  out << "<p class=\"today\">Today: " << t.RunsToday << (t.RunsToday == 1 ? " run" : " runs") << "; first-pass yield "
      << Percent(t.FirstPassToday, t.BoardsToday) << " (" << t.FirstPassToday << " of " << t.BoardsToday
      << (t.BoardsToday == 1 ? " board)" : " boards)") << "</p>";
  if (!t.FixtureNotice.empty()) out << "<p class=\"notice\">" << Escape(t.FixtureNotice) << "</p>";
  out << "<p class=\"meta\">Runs waiting: " << t.RunsWaiting << " &middot; v" << Escape(t.Version) << " &middot; plan "
      << Escape(t.PlanName) << PlanVersionText(t) << (t.Operator.empty() ? "" : " &middot; " + Escape(t.Operator))
      << "</p>";
  // The script keeps this true between updates: a station that stops
  // updating sends nothing to say so.
  const std::string since = seen.size() >= 16 ? seen.substr(11, 5) : seen;
  // The attributes carry the same milliseconds and the same limit as the silent test above, so
  // that both judge alike; change them together. The text cut out for a silent station is the hour
  // and minute: "2024-05-01 09:30:12" has "09:30" in the five characters from index 11.
  out << "<p class=\"seen\" data-last-seen=\"" << t.LastSeenMs << "\" data-now=\"" << nowMs << "\" data-silent-after=\""
      << 3 * t.UpdateSeconds * 1000 << "\">"
      << (silent ? "not heard from since " + Escape(since) : "last seen " + Escape(seen)) << "</p></section>";
  return out.str();
}

// Writes one table for periods, stations or plans, with the total as its last row. The total is
// printed as the caller gives it, not summed from the rows. The id and keyName go out unescaped,
// so they must be fixed words of the program, and keyName must not be empty, as its first letter
// is changed for the heading.
std::string YieldTable(const char* id, const char* keyName, const std::vector<TYieldRow>& rows, const TYieldRow& total,
                       const std::string& csv) {
  std::ostringstream out;
  std::string heading = keyName;
  heading[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(heading[0])));
  // The link is escaped as a whole because its parameters are joined by &, which an attribute
  // needs as &amp;.
  out << "<h2>By " << heading << " <a class=\"csv\" href=\"" << Escape(csv) << "\">CSV</a></h2>"
      << "<table id=\"" << id << "\"><thead><tr><th>" << keyName
      << "</th><th>Boards</th><th>First pass</th><th>First-pass yield</th><th>Final pass</th><th>Final yield</th>"
         "</tr></thead><tbody>";
  // The same cells serve the plain rows and the total, so that the columns cannot drift apart;
  // only the class differs.
  auto row = [&](const TYieldRow& r, bool sum) {
    out << "<tr" << (sum ? " class=\"total\"" : "") << "><td>" << Escape(r.Key) << "</td><td>" << r.Boards
        << "</td><td>" << r.FirstPass << "</td><td>" << Percent(r.FirstPass, r.Boards) << "</td><td>" << r.FinalPass
        << "</td><td>" << Percent(r.FinalPass, r.Boards) << "</td></tr>";
  };
  for (const TYieldRow& r : rows) row(r, false);
  row(total, true);
  out << "</tbody></table>";
  return out.str();
}

// A cell of a download: text that a spreadsheet would take for a formula
// (=, +, -, @, a tab or a carriage return first) gets a ' before it, as
// spreadsheets expect, so that a station's or a test's name never runs.
std::string SheetCell(const std::string& text) {
  // The mark is added before CsvField, so that it ends up inside any quotes that CsvField puts
  // around the cell: a test named -5V goes out as '-5V.
  if (!text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos) return CsvField("'" + text);
  return CsvField(text);
}

// These words are more than labels: they are also the values of by= in links and in the form, the
// end of the period table's id, the first CSV heading and the grouping in the JSON. Changing one
// means changing the form's options with it.
const char* GroupingName(TYieldGrouping by) {
  return by == TYieldGrouping::ygWeek ? "week" : by == TYieldGrouping::ygMonth ? "month" : "day";
}

}  // namespace

// The name is the value of final= in links as well as the reading shown in the CSV and JSON. It
// must equal an option's value in YieldPage, or the form would not mark the reading in use.
const char* FinalReadingName(TFinalReading final) { return final == TFinalReading::frLatest ? "latest" : "period-end"; }

namespace {

// Writes the filter as URL parameters, so that a CSV link asks for the same figures the page
// shows. The engineering parameter is left out when off, just as a form sends nothing for an
// unchecked box.
std::string Query(const TYieldFilter& f) {
  return "from=" + UrlPart(f.FromDate) + "&to=" + UrlPart(f.ToDate) + "&station=" + UrlPart(f.Station) +
         "&plan=" + UrlPart(f.Plan) + "&by=" + GroupingName(f.By) + "&final=" + FinalReadingName(f.Final) +
         (f.WithEngineering ? "&engineering=1" : "");
}

// Each pair is the value sent and the text shown. Neither is escaped, so this takes fixed words
// only; Choice is for values from the records.
std::string Options(const char* name, const std::vector<std::pair<std::string, std::string>>& options,
                    const std::string& chosen) {
  std::string out = std::string("<select name=\"") + name + "\">";
  for (const auto& [value, text] : options)
    out += "<option value=\"" + value + "\"" + (value == chosen ? " selected" : "") + ">" + text + "</option>";
  return out + "</select>";
}

// How each figure is counted, a sentence each, for the filter's choices.
std::string Rules(const TYieldFilter& f) {
  // The sentences follow the same filter as the figures, so a change in how a figure is counted
  // needs its sentence changed here too.
  std::string out =
      "<div class=\"rule\" id=\"rules\"><p>A board counts in the period of its first finished run "
      "(PASS or FAIL), on the local day that run started, in this dashboard's time zone.</p>"
      "<p>First-pass yield: the share of those boards that passed that first run.</p>";
  // The two readings part when a board is tested again after the period: one that fails on 31 May
  // and passes on 2 June counts against May's final yield at the period's end, but for it in the
  // latest reading.
  out += f.Final == TFinalReading::frLatest
             ? "<p>Final yield: the share whose last finished run so far passed; a closed period's figure changes "
               "when one of its boards is tested again.</p>"
             : "<p>Final yield: the share whose last finished run up to the end of the period (" + Escape(f.ToDate) +
                   ") passed; a closed period's figure stays as it is.</p>";
  out += "<p>Runs not made (\"not run\") and interrupted runs count in neither.</p>";
  out += f.WithEngineering
             ? "<p>Engineering runs (choices that differ from the station's plan) count in every figure here, "
               "the failures too.</p>"
             : "<p>Engineering runs (choices that differ from the station's plan) are left out of every figure here, "
               "the failures too.</p>";
  return out + "</div>";
}

// The empty value means no restriction. It stands first, so it is what the browser shows when no
// value is marked as selected.
std::string Choice(const char* name, const std::vector<std::string>& values, const std::string& chosen,
                   const char* any) {
  std::string out = std::string("<select name=\"") + name + "\"><option value=\"\">" + any + "</option>";
  for (const std::string& value : values)
    out += "<option value=\"" + Escape(value) + "\"" + (value == chosen ? " selected" : "") + ">" + Escape(value) +
           "</option>";
  return out + "</select>";
}

// The form for machines: two decimals and no percent sign, so 11 of 12 gives 91.67 where Percent
// gives "91.7 %". A whole of zero gives null, which keeps the JSON valid and marks a missing
// figure apart from a true 0.00; the CSV carries the same word.
std::string PercentNumber(int64_t part, int64_t whole) {
  if (whole <= 0) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

}  // namespace

// The text is the same whether it stands inside LinePage or is fetched alone, so the stations'
// tiles have one source.
std::string Tiles(const TLineView& line) {
  if (line.Stations.empty())
    return "<p class=\"empty\">No station has reported to the line yet. A station reports once it runs with "
           "--line-database.</p>";
  std::string out;
  for (const TStationTile& tile : line.Stations) out += Tile(tile, line.NowMs);
  return out;
}

// The form goes by GET, which keeps the choice in the page's address, where a reload or a bookmark
// finds it again.
std::string LinePage(const TLineView& line, bool withEngineering) {
  std::string form = std::string("<form class=\"period\" action=\"/\" method=\"get\"><p class=\"rule\" id=\"rules\">") +
                     (withEngineering ? "Today's figures count engineering runs too (choices that differ from the "
                                        "station's plan)."
                                      : "Today's figures leave engineering runs out (choices that differ from the "
                                        "station's plan).") +
                     " <label><input type=\"checkbox\" name=\"engineering\" value=\"1\"" +
                     (withEngineering ? " checked" : "") +
                     "> Engineering runs too</label> <button type=\"submit\">Show</button></p></form>";
  return Page("Stations", "<h1>The line</h1>" + form + "<div id=\"tiles\" class=\"tiles\">" + Tiles(line) + "</div>",
              "<script src=\"/assets/line.js\"></script>");
}

// The form, the rules and the links come from f and the figures from y, so f must be the filter
// that y was queried with. Otherwise the page would describe figures other than those it shows.
std::string YieldPage(const TYieldView& y, const TYieldFilter& f) {
  std::ostringstream body;
  const std::string by = GroupingName(f.By);
  body << "<h1>Yield</h1>"
       << "<form class=\"period\" action=\"/yield\" method=\"get\">"
       << "<label>From <input type=\"date\" name=\"from\" value=\"" << Escape(f.FromDate) << "\" required></label> "
       << "<label>to <input type=\"date\" name=\"to\" value=\"" << Escape(f.ToDate) << "\" required></label> "
       << "<label>by " << Options("by", {{"day", "day"}, {"week", "week"}, {"month", "month"}}, by) << "</label> "
       << "<label>Station " << Choice("station", y.Stations, f.Station, "every station") << "</label> "
       << "<label>Plan " << Choice("plan", y.Plans, f.Plan, "every plan") << "</label> "
       << "<label>Final yield takes "
       << Options("final", {{"period-end", "the last run up to the period's end"}, {"latest", "the last run so far"}},
                  FinalReadingName(f.Final))
       << "</label> "
       << "<label><input type=\"checkbox\" name=\"engineering\" value=\"1\"" << (f.WithEngineering ? " checked" : "")
       << "> Engineering runs too</label> "
       << "<button type=\"submit\">Show</button></form>" << Rules(f) << "<p id=\"total\" class=\"total\">"
       << y.Total.Boards << " boards; first-pass yield " << Percent(y.Total.FirstPass, y.Total.Boards)
       << "; final yield " << Percent(y.Total.FinalPass, y.Total.Boards) << "</p>"
       << "<div class=\"charts\"><div class=\"chart\"><canvas id=\"yield-chart\" aria-label=\"Yield by " << by
       << "\"></canvas></div><div class=\"chart\"><canvas id=\"pareto-chart\" aria-label=\"Failures by first "
          "failure\"></canvas></div></div>";
  const std::string q = Query(f);
  // The column heading needs a capital, "Week" for "week"; YieldTable lowers it again for its "By
  // week" title.
  std::string heading = by;
  heading[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(heading[0])));
  // The temporary string behind c_str() lives until the end of this whole statement, so the
  // pointer holds while YieldTable runs. All three tables end in the same total, since each
  // divides the same boards in its own way.
  body << YieldTable(("by-" + by).c_str(), heading.c_str(), y.ByPeriod, y.Total, "/yield.csv?table=period&" + q)
       << YieldTable("by-station", "Station", y.ByStation, y.Total, "/yield.csv?table=station&" + q)
       << YieldTable("by-plan", "Plan", y.ByPlan, y.Total, "/yield.csv?table=plan&" + q);
  body << "<h2>Failures by first failure <a class=\"csv\" href=\"" << Escape("/yield.csv?table=pareto&" + q)
       << "\">CSV</a></h2><table id=\"pareto\"><thead><tr><th>Section</th><th>Test</th><th>Failed runs</th>"
          "<th>Cumulative</th></tr></thead><tbody>";
  // The percentage is a running one, worked out before it gets here, so the rows must keep the
  // order they come in.
  for (const TParetoRow& r : y.Pareto) {
    char cumulative[32];
    std::snprintf(cumulative, sizeof cumulative, "%.1f %%", r.CumulativePercent);
    body << "<tr><td>" << Escape(r.Section) << "</td><td>" << Escape(r.Test) << "</td><td>" << r.Runs << "</td><td>"
         << cumulative << "</td></tr>";
  }
  body << "</tbody></table>";
  return Page("Yield", body.str(),
              "<script src=\"/assets/chart.min.js\"></script><script src=\"/assets/yield.js\"></script>");
}

// Knows the tables period, station, plan and pareto. Any other name gives an empty string, which a
// caller can tell from a table without rows, since that still has its heading line.
std::string YieldCsv(const TYieldView& y, const TYieldFilter& f, const std::string& table) {
  std::ostringstream out;
  // Every row names what its figures left out and which run the final
  // yield took, so that a sheet pasted elsewhere still says so.
  const std::string reading =
      std::string(",") + FinalReadingName(f.Final) + "," + (f.WithEngineering ? "included" : "left out");
  // Stays null for pareto as well as for unknown names, as its rows have other columns and are
  // written further down.
  const std::vector<TYieldRow>* rows = table == "period"    ? &y.ByPeriod
                                       : table == "station" ? &y.ByStation
                                       : table == "plan"    ? &y.ByPlan
                                                            : nullptr;
  if (rows) {
    // The first column of the period table is headed by its grouping, day, week or month; the
    // others use the table's own name.
    out << (table == "period" ? GroupingName(f.By) : table.c_str())
        << ",boards,first_pass,first_pass_yield_percent,final_pass,final_yield_percent,final_reading,"
           "engineering_runs\r\n";
    // The reading text begins with its own comma, which is why none is written before it.
    for (const TYieldRow& r : *rows)
      out << SheetCell(r.Key) << ',' << r.Boards << ',' << r.FirstPass << ',' << PercentNumber(r.FirstPass, r.Boards)
          << ',' << r.FinalPass << ',' << PercentNumber(r.FinalPass, r.Boards) << reading << "\r\n";
    return out.str();
  }
  if (table != "pareto") return {};
  // This table holds no yield, so its rows repeat only the engineering choice and not the final
  // reading.
  out << "section,test,failed_runs,cumulative_percent,engineering_runs\r\n";
  for (const TParetoRow& r : y.Pareto) {
    char cumulative[32];
    std::snprintf(cumulative, sizeof cumulative, "%.2f", r.CumulativePercent);
    out << SheetCell(r.Section) << ',' << SheetCell(r.Test) << ',' << r.Runs << ',' << cumulative << ','
        << (f.WithEngineering ? "included" : "left out") << "\r\n";
  }
  return out.str();
}

// Writes parallel arrays: one index means the same period in periods, first_pass_yield and
// final_yield, and the same failure in labels, runs and cumulative. Each loop must therefore walk
// its whole vector in order; skipping an entry in one would shift its figures against the labels.
std::string YieldJson(const TYieldView& y, const TYieldFilter& f) {
  std::ostringstream out;
  out << "{\"grouping\": " << JsonString(GroupingName(f.By))
      << ", \"final_reading\": " << JsonString(FinalReadingName(f.Final))
      << ", \"engineering_runs\": " << (f.WithEngineering ? "true" : "false") << ", \"periods\": [";
  // The separator goes before each entry but the first, so an empty vector leaves a valid [].
  for (size_t i = 0; i < y.ByPeriod.size(); ++i) out << (i ? ", " : "") << JsonString(y.ByPeriod[i].Key);
  out << "], \"first_pass_yield\": [";
  for (size_t i = 0; i < y.ByPeriod.size(); ++i)
    out << (i ? ", " : "") << PercentNumber(y.ByPeriod[i].FirstPass, y.ByPeriod[i].Boards);
  out << "], \"final_yield\": [";
  for (size_t i = 0; i < y.ByPeriod.size(); ++i)
    out << (i ? ", " : "") << PercentNumber(y.ByPeriod[i].FinalPass, y.ByPeriod[i].Boards);
  out << "], \"pareto\": {\"labels\": [";
  for (size_t i = 0; i < y.Pareto.size(); ++i)
    out << (i ? ", " : "") << JsonString(SectionTitle(y.Pareto[i].Section, y.Pareto[i].Test));
  out << "], \"runs\": [";
  for (size_t i = 0; i < y.Pareto.size(); ++i) out << (i ? ", " : "") << y.Pareto[i].Runs;
  out << "], \"cumulative\": [";
  for (size_t i = 0; i < y.Pareto.size(); ++i) {
    char cumulative[32];
    std::snprintf(cumulative, sizeof cumulative, "%.2f", y.Pareto[i].CumulativePercent);
    out << (i ? ", " : "") << cumulative;
  }
  out << "]}}";
  return out.str();
}

// Relies on the caller for the order, which the page states as oldest first and QueryBoard
// provides. The route answers a board without runs itself and does not come here.
std::string BoardPage(const std::string& serial, const std::vector<TBoardRun>& runs) {
  std::ostringstream body;
  body << "<h1>Board " << Escape(serial) << "</h1><p>" << runs.size() << (runs.size() == 1 ? " run" : " runs")
       << " on the line, oldest first.</p><table id=\"runs\"><thead><tr><th>Time</th><th>Station</th>"
          "<th>Operator</th><th>Plan</th><th>Verdict</th><th>First failure</th></tr></thead><tbody>";
  for (const TBoardRun& r : runs) {
    // Joined as plain text and escaped once, when the cell is written. A run without a failure
    // leaves the cell empty and not a lone colon.
    const std::string failure =
        r.FirstFailureSection.empty()
            ? ""
            : SectionTitle(r.FirstFailureSection, r.FirstFailureTest) + ": " + r.FirstFailureLine;
    body << "<tr><td>" << RunLink(r.RunId, r.Started) << "</td><td>" << Escape(r.Station) << "</td><td>"
         << Escape(r.Operator) << "</td><td>" << Escape(r.Plan) << "</td><td class=\"verdict "
         << VerdictClass(r.Verdict) << "\">" << Escape(r.Verdict) << "</td><td>" << Escape(failure) << "</td></tr>";
  }
  body << "</tbody></table>";
  // The serial goes in unescaped because Page escapes its title; doing it here too would show the
  // escapes themselves.
  return Page("Board " + serial, body.str());
}

// Shows one run from three sources: the record, its times already put into text by the caller, and
// a single page of its detail log. Rows that apply to some runs only, such as the reason for not
// running, are left out when their field is empty.
std::string RunPage(const TRunRecord& r, const std::string& started, const std::string& ended,
                    const TDetailPage& detail) {
  std::ostringstream body;
  const std::string verdict = RunVerdictText(r.Verdict);
  body << "<h1>Run of " << (r.Serial.empty() ? "a board without a serial" : BoardLink(r.Serial))
       << ": <span class=\"verdict " << VerdictClass(verdict) << "\">" << Escape(verdict) << "</span></h1>"
       << "<p><a href=\"/run/" << UrlPart(r.RunId) << ".json\" download>The whole record, as JSON</a></p>"
       << "<table class=\"record\"><tbody>"
       << "<tr><th>Run</th><td>" << Escape(r.RunId) << "</td></tr>"
       << "<tr><th>Station</th><td>" << Escape(r.StationId) << " (v" << Escape(r.Version) << ")</td></tr>"
       << "<tr><th>Operator</th><td>" << Escape(r.Operator) << "</td></tr>"
       << "<tr><th>Started</th><td>" << Escape(started) << "</td></tr>"
       << "<tr><th>Ended</th><td>" << Escape(ended) << "</td></tr>"
       << "<tr><th>Plan</th><td>" << Escape(r.PlanName)
       << (r.PlanDigest.empty() ? "" : " (SHA-256 " + Escape(r.PlanDigest) + ")") << "</td></tr>"
       << "<tr><th>Boards</th><td>reference " << Escape(PidText(r.RefPid)) << " at " << r.RefIndex << ", under test "
       << Escape(PidText(r.UutPid)) << " at " << r.UutIndex << "</td></tr>";
  if (!r.NotRunReason.empty()) body << "<tr><th>Not run</th><td>" << Escape(r.NotRunReason) << "</td></tr>";
  if (!r.FirstFailureSection.empty())
    body << "<tr><th>First failure</th><td>" << Escape(SectionTitle(r.FirstFailureSection, r.FirstFailureTest)) << ": "
         << Escape(r.FirstFailureLine) << "</td></tr>";
  // Fifo may hold nothing, so it is tested before it is read.
  if (r.Fifo)
    body << "<tr><th>FIFO</th><td>" << r.Fifo->MeasuredBytes << " bytes measured, " << r.Fifo->ExpectedBytes
         << " expected</td></tr>";
  if (!r.FixtureNotice.empty())
    body << "<tr><th>Fixture</th><td class=\"notice\">" << Escape(r.FixtureNotice) << "</td></tr>";
  body << "</tbody></table><h2>Sections</h2><table id=\"sections\"><thead><tr><th>Section</th><th>Verdict</th>"
          "<th>First failure line</th></tr></thead><tbody>";
  for (const TSectionResult& s : r.Sections) {
    const std::string v = VerdictText(s.Verdict);
    body << "<tr><td>" << Escape(SectionTitle(s.Section, s.Test)) << "</td><td class=\"verdict " << VerdictClass(v)
         << "\">" << Escape(v) << "</td><td>" << Escape(s.FailureLine) << "</td></tr>";
  }
  body << "</tbody></table><h2>Result log</h2><pre id=\"result-log\">" << Escape(r.ResultLog) << "</pre>";
  const int page = detail.Page, pages = detail.Pages;
  const size_t first = detail.First, last = detail.First + detail.Lines.size();
  body << "<h2 id=\"detail\">Detail log</h2><p class=\"pages\">" << detail.TotalLines << " lines";
  if (pages > 1) {
    body << "; lines " << first + 1 << " to " << last << " (page " << page << " of " << pages << ")";
    // The links count from the page that was read, not the one asked for. ReadDetailPage has
    // already moved a number past the end to the last page, so both links stay within 1 and pages.
    // The #detail part brings the browser back to the log's heading.
    const std::string base = "/run/" + UrlPart(r.RunId) + "?detail=";
    if (page > 1) body << " <a href=\"" << base << page - 1 << "#detail\">previous</a>";
    if (page < pages) body << " <a href=\"" << base << page + 1 << "#detail\">next</a>";
  }
  body << "</p><pre id=\"detail-log\">";
  // The lines come without their breaks, so each gets one back here.
  for (const std::string& line : detail.Lines) body << Escape(line) << '\n';
  body << "</pre>";
  return Page("Run " + r.RunId, body.str());
}

// The caller decides on more by asking for one serial beyond the 50 it shows: 51 found means 50
// listed and the notice below them.
std::string SearchPage(const std::string& prefix, const std::vector<std::string>& serials, bool more) {
  std::ostringstream body;
  body << "<h1>Serials starting with " << Escape(prefix) << "</h1>";
  if (serials.empty()) body << "<p>None on the line.</p>";
  body << "<ul id=\"serials\">";
  for (const std::string& serial : serials) body << "<li>" << BoardLink(serial) << "</li>";
  body << "</ul>";
  if (more) body << "<p>More start so; type more of the serial.</p>";
  return Page("Search", body.str());
}

// The message is plain text and is escaped here; an empty one leaves its paragraph out. The form
// posts, so that the name and password travel in the request's body and not in its address.
std::string SignInPage(const std::string& message) {
  std::ostringstream body;
  body << "<h1>Sign in to the line</h1>";
  if (!message.empty()) body << "<p class=\"error\">" << Escape(message) << "</p>";
  body << "<form class=\"signin\" action=\"/signin\" method=\"post\">"
          "<label>Name <input name=\"name\" autocomplete=\"username\" required maxlength=\"64\"></label>"
          "<label>Password <input type=\"password\" name=\"password\" autocomplete=\"current-password\" required "
          "maxlength=\"256\"></label><button type=\"submit\">Sign in</button></form>";
  return Page("Sign in", body.str());
}

}  // namespace station
