// The run's record at its ends: what the run starts with, what it ended
// with, and handing it to the sink.
#pragma once

#include <string>

#include "model/RunRecord.h"

namespace station {

struct TEngine;

// The record of a run that starts now: its identity, the boards, the
// choices and the sections they ask for; handed to the sink as started.
void BeginRunRecord(TEngine& engine, bool single);
// Completes the record with the verdict and both logs (the detail log's
// transcript since the run's start) and hands it to the sink.
void EndRunRecord(TEngine& engine, TRunVerdict verdict);
// A run refused before it started: "not run", with the reason.
void RecordRefusedRun(TEngine& engine, bool single, const std::string& reason);
// Fast DIO and its tests were skipped after an earlier failure.
void SkipFastDioInRecord(TEngine& engine);

}  // namespace station
