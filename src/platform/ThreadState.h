// Whether a thread is asleep, waiting for something, or able to run.
#pragma once

#include <functional>

namespace station {

// The calling thread's id, as ThreadIsWaiting takes it.
int CurrentThreadId();

// True while the thread sleeps, waiting for an event (inside a blocking call,
// for instance); false while it runs or only waits for a processor, as a
// thread preempted on a loaded machine does. Where the system does not tell,
// every thread counts as waiting. A thread inside a device call that another
// process serves is asked about through the call-waiting probe.
bool ThreadIsWaiting(int threadId);

// What the system says of the thread, probe or no probe.
bool ThreadIsAsleep(int threadId);

// A thread whose device calls are served elsewhere (by the device host) sleeps
// on the channel whether or not the call itself waits in the library. Once a
// probe is set, every device call is served there, and the probe alone says
// whether a thread waits in the library: false for a thread in no call, which
// may sleep on its way into or out of one, on a lock of the station's own.
// Null: no probe. Cleared under the lock that calls it, so once
// SetCallWaitingProbe returns an old probe never runs.
using TCallWaitingProbe = std::function<bool(int threadId)>;
void SetCallWaitingProbe(TCallWaitingProbe probe);

}  // namespace station
