// The dashboard's pages, made from what the line's database said. Plain
// functions of their data: the server asks, these write.
#pragma once

#include <string>
#include <vector>

#include "DetailPages.h"
#include "LineQueries.h"
#include "model/RunRecord.h"

namespace station {

// "/": a tile per station, and the script that keeps them live; today's
// figures leave engineering runs out unless asked.
std::string LinePage(const TLineView& line, bool withEngineering);
// The tiles alone, for the script to put in place.
std::string Tiles(const TLineView& line);

// "/yield": the period's yield by day (week, month), station and plan, the
// failures, and how each figure is counted.
std::string YieldPage(const TYieldView& yield, const TYieldFilter& filter);
// One of its tables (period, station, plan, pareto) as CSV, each row naming
// the final yield's reading and whether engineering runs count; empty for
// another name.
std::string YieldCsv(const TYieldView& yield, const TYieldFilter& filter, const std::string& table);
// What the charts draw, with the same names.
std::string YieldJson(const TYieldView& yield, const TYieldFilter& filter);
// "period-end" or "latest", as the address and the downloads name it.
const char* FinalReadingName(TFinalReading final);

// "/board/SERIAL": every run of the board, oldest first.
std::string BoardPage(const std::string& serial, const std::vector<TBoardRun>& runs);

// "/run/ID": the record, its sections, the result log, and one page of the
// detail log.
std::string RunPage(const TRunRecord& run, const std::string& started, const std::string& ended,
                    const TDetailPage& detail);

// "/search?serial=PREFIX": the serials that start so.
std::string SearchPage(const std::string& prefix, const std::vector<std::string>& serials, bool more);

// "/signin", with what went wrong last, if anything.
std::string SignInPage(const std::string& message);

}  // namespace station
