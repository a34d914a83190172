/*
 * Ties the timer setting to an object's lifetime: construction raises it and destruction restores
 * it, through two replaceable function pointers.
 */
#include "TimerResolution.h"

#ifdef _WIN32
#include <windows.h>
#include <timeapi.h>
#endif

namespace station {

namespace {

// Used for both calls, because timeEndPeriod must be given the same period as the timeBeginPeriod
// it undoes.
constexpr unsigned kMilliseconds = 1;

#ifdef _WIN32
void RaiseSystemTimer(unsigned milliseconds) { timeBeginPeriod(milliseconds); }
void RestoreSystemTimer(unsigned milliseconds) { timeEndPeriod(milliseconds); }
#else
void RaiseSystemTimer(unsigned) {}
void RestoreSystemTimer(unsigned) {}
#endif

}  // namespace

TTimerResolution::TCall TTimerResolution::Raise = RaiseSystemTimer;
TTimerResolution::TCall TTimerResolution::Restore = RestoreSystemTimer;

TTimerResolution::TTimerResolution() { Raise(kMilliseconds); }

TTimerResolution::~TTimerResolution() { Restore(kMilliseconds); }

}  // namespace station
