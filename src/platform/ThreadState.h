// Whether a thread is asleep, waiting for something, or able to run.
#pragma once

namespace station {

// The calling thread's id, as ThreadIsWaiting takes it.
int CurrentThreadId();

// True while the thread sleeps, waiting for an event (inside a blocking call,
// for instance); false while it runs or only waits for a processor, as a
// thread preempted on a loaded machine does. Where the system does not tell,
// every thread counts as waiting.
bool ThreadIsWaiting(int threadId);

}  // namespace station
