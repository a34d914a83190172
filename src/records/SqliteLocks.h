// SQLite locks a records file with POSIX record locks, which on Linux belong
// to the process: a close of any descriptor of the file anywhere in the
// process drops them all (a file dialog that reads the file to show its
// type, say). Another process then takes itself for the file's only user,
// checkpoints, and deletes the -wal and -shm this one still writes to; what
// this process commits afterwards reaches no one, and a kill loses it.
//
// KeepLocksThroughOtherCloses routes SQLite's locking to open-file-
// description locks, which belong to one open of the file and go only with
// it. Called before the first records file is opened; elsewhere than Linux
// (where a lock belongs to its handle already) it does nothing.
#pragma once

namespace station {

void KeepLocksThroughOtherCloses();

}  // namespace station
