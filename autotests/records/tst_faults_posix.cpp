// The records file misbehaving where the test needs a process or a file
// system of its own: read-only, full, locked by another program, its station
// killed mid-run, two stations writing it at once. The verdict always
// stands, the window learns why a run was not recorded, and nothing
// committed is lost.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <filesystem>
#include <functional>

#include "RecordFiles.h"
#include "records/RunRows.h"
#include "platform/Uuid.h"

namespace {

using namespace support;
using station::TRunVerdict;

// A file system of a few hundred kilobytes of the test's own, which it can
// fill or make read-only: a tmpfs, mounted where the system lets the test
// (as root); elsewhere the test is skipped.
class TScratchDisk {
 public:
  explicit TScratchDisk(const std::string& at, const char* size) : At_(at) {
    Mounted_ = mount("tmpfs", at.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  ~TScratchDisk() {
    if (Mounted_) umount2(At_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return Mounted_; }
  bool MakeReadOnly(bool readOnly) {
    return mount("tmpfs", At_.c_str(), "tmpfs", MS_REMOUNT | (readOnly ? MS_RDONLY : 0), nullptr) == 0;
  }

 private:
  std::string At_;
  bool Mounted_ = false;
};

// Fills the disk to the last byte.
void FillDisk(const std::string& filler) {
  const int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
  const std::string block(65536, 'x');
  for (size_t size = block.size(); size > 0; size /= 2)
    while (write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
    }
  close(fd);
}

TEST(RecordFaultTest, ReadOnlyFileKeepsTheVerdictAndSaysSo) {
  TTempDir dir;
  TScratchDisk disk(dir.Path(), "4m");
  if (!disk.Mounted()) GTEST_SKIP() << "needs to mount a scratch file system (run as root)";
  const std::string path = dir.File("records.sqlite");
  sim::ResetToDefault();
  {
    TRecordingRig first(path);
    QuickRun(first);
  }
  ASSERT_TRUE(disk.MakeReadOnly(true));
  const std::string before = ReadBytes(path);
  {
    TRecordingRig recording(path);
    QuickRun(recording);
    EXPECT_EQ(recording.Rig.ResultLines()[0], "Overall: PASS");
    const auto outcomes = recording.Outcomes();
    ASSERT_FALSE(outcomes.empty());
    EXPECT_FALSE(outcomes.back().Recorded);
    EXPECT_EQ(outcomes.back().RunId, recording.Sink.Last->RunId);
    EXPECT_THAT(outcomes.back().Reason,
                testing::AnyOf(testing::HasSubstr("read-only"), testing::HasSubstr("cannot be")));
  }
  EXPECT_EQ(ReadBytes(path), before);
  ASSERT_TRUE(disk.MakeReadOnly(false));
  EXPECT_EQ(RunsIn(path), 1);
}

TEST(RecordFaultTest, FullDiskLosesNothingOnceThereIsRoomAgain) {
  TTempDir dir;
  TScratchDisk disk(dir.Path(), "8m");
  if (!disk.Mounted()) GTEST_SKIP() << "needs to mount a scratch file system (run as root)";
  const std::string path = dir.File("records.sqlite");
  sim::ResetToDefault();
  TRecordingRig recording(path);
  QuickRun(recording);
  ASSERT_TRUE(recording.Outcomes().back().Recorded);

  const std::string filler = dir.File("filler");
  FillDisk(filler);
  // A verbose run: its record needs more room than the file can reuse.
  recording.Rig.SetUpFullRun();
  recording.Rig.Station->Workers->VerboseLog = true;
  recording.Run(false);
  recording.Rig.Station->Workers->VerboseLog = false;
  EXPECT_EQ(recording.Rig.ResultLines()[0], "Overall: PASS");
  const std::string lost = recording.Sink.Last->RunId;
  auto outcomes = recording.Outcomes();
  ASSERT_FALSE(outcomes.empty());
  EXPECT_FALSE(outcomes.back().Recorded);
  EXPECT_THAT(outcomes.back().Reason, testing::HasSubstr("is full"));

  // Room again: the next run records the one that was not, then itself.
  std::filesystem::remove(filler);
  QuickRun(recording);
  outcomes = recording.Outcomes();
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].RunId, lost);
  EXPECT_TRUE(outcomes[0].Recorded);
  EXPECT_TRUE(outcomes[1].Recorded);
  const auto db = station::OpenRecordsForReading(path);
  EXPECT_EQ(station::CountRuns(*db, {}), 3);
  EXPECT_EQ(station::LoadRun(*db, lost)->Verdict, TRunVerdict::rvPass);
}

// The next morning's station opens yesterday's file on a disk that filled
// overnight: whatever part of SQLite meets it, the operator reads that the
// disk is full.
TEST(RecordFaultTest, FullDiskUnderAnExistingFileSaysTheDiskIsFull) {
  TTempDir dir;
  TScratchDisk disk(dir.Path(), "8m");
  if (!disk.Mounted()) GTEST_SKIP() << "needs to mount a scratch file system (run as root)";
  const std::string path = dir.File("records.sqlite");
  sim::ResetToDefault();
  {
    TRecordingRig yesterday(path);
    QuickRun(yesterday);
  }
  FillDisk(dir.File("filler"));
  TRecordingRig recording(path);
  recording.Rig.SetUpFullRun();
  recording.Run(false);
  EXPECT_EQ(recording.Rig.ResultLines()[0], "Overall: PASS");
  const auto outcomes = recording.Outcomes();
  ASSERT_FALSE(outcomes.empty());
  EXPECT_FALSE(outcomes.back().Recorded);
  EXPECT_EQ(outcomes.back().Reason, "the disk that holds " + path + " is full");
}

TEST(RecordFaultTest, FileLockedByAnotherProgramIsWaitedForThenReported) {
  TTempDir dir;
  const std::string path = dir.File("records.sqlite");
  sim::ResetToDefault();
  {
    TRecordingRig first(path);
    QuickRun(first);
  }

  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  if (child == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    char byte = 1;
    (void)!write(ready[1], &byte, 1);
    (void)!read(release[0], &byte, 1);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  {
    TRecordingRig recording(path);
    QuickRun(recording);
    EXPECT_EQ(recording.Rig.ResultLines()[0], "Overall: PASS");
    auto outcomes = recording.Outcomes();
    ASSERT_FALSE(outcomes.empty());
    EXPECT_FALSE(outcomes.back().Recorded);
    EXPECT_THAT(outcomes.back().Reason, testing::HasSubstr("locked by another program"));

    (void)!write(release[1], &byte, 1);
    waitpid(child, nullptr, 0);
    QuickRun(recording);
    outcomes = recording.Outcomes();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_TRUE(outcomes[0].Recorded);
    EXPECT_TRUE(outcomes[1].Recorded);
  }
  EXPECT_EQ(RunsIn(path), 3);
}

// The station process is killed between a run's start and its end; the next
// station to open the file finds the run interrupted.
TEST(RecordFaultTest, StationKilledMidRunLeavesTheRunInterrupted) {
  TTempDir dir;
  const std::string path = dir.File("records.sqlite");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    sim::ResetToDefault();
    TRecordingRig recording(path);
    recording.Rig.View.Serial = "SN-KILLED";
    recording.Rig.View.RunList = {"Test 0"};
    recording.Rig.View.OnPump = [&] {
      // Mid-run, in the streaming test, with the run's start on record.
      if (!recording.Rig.Station->Status.Buffers) return;
      recording.Recorder.WaitIdle(std::chrono::seconds(10));
      char byte = 1;
      (void)!write(ready[1], &byte, 1);
      pause();
    };
    recording.Rig.Run(false);
    _exit(1);
  }
  // However this test ends, the child does not outlive it.
  const std::unique_ptr<void, std::function<void(void*)>> reaper(reinterpret_cast<void*>(1), [child](void*) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  });
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  {
    // While it lives, its run is running, whoever looks.
    station::TRecordStore other(path);
    const auto rows = station::QueryRuns(other.Db(), {}, std::nullopt, 10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Verdict, TRunVerdict::rvRunning);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);

  station::TRecordStore next(path);
  const auto rows = station::QueryRuns(next.Db(), {}, std::nullopt, 10);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Serial, "SN-KILLED");
  EXPECT_EQ(rows[0].Verdict, TRunVerdict::rvInterrupted);
}

TEST(RecordFaultTest, TwoStationsWriteOneFile) {
  TTempDir dir;
  const std::string path = dir.File("records.sqlite");
  constexpr int kRuns = 6;
  std::vector<pid_t> children;
  for (const char* station : {"station-A", "station-B"}) {
    const pid_t child = fork();
    if (child == 0) {
      sim::ResetToDefault();
      TRecordingRig recording(path, station, std::chrono::seconds(10));
      int recorded = 0;
      for (int i = 0; i < kRuns; ++i) {
        QuickRun(recording);
        for (const auto& outcome : recording.Outcomes()) recorded += outcome.Recorded && !outcome.RunId.empty();
      }
      _exit(recorded == kRuns ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto db = station::OpenRecordsForReading(path);
  EXPECT_EQ(station::CountRuns(*db, {}), 2 * kRuns);
  for (const char* station : {"station-A", "station-B"}) {
    station::THistoryFilter filter;
    filter.Station = station;
    filter.Verdict = TRunVerdict::rvPass;
    EXPECT_EQ(station::CountRuns(*db, filter), kRuns) << station;
  }
}

}  // namespace

namespace {

station::TRunRecord PassedRun(const std::string& serial, const std::string& station) {
  station::TRunRecord r;
  r.RunId = station::NewUuid();
  r.StationId = station;
  r.Version = "1.0.0.1";
  r.Operator = "Ann";
  r.Serial = serial;
  r.StartedAtMs = station::UtcNowMs();
  r.EndedAtMs = r.StartedAtMs + 400;
  r.Verdict = TRunVerdict::rvPass;
  return r;
}

// Something else in the station's process opens and closes the records
// file, its -wal and its -shm, as a file dialog does to show their types,
// while a second process writes the file and reads it (another station's
// scripted run, an export). The station's own runs still reach the file for
// everyone: once it is killed, nothing it committed is missing.
TEST(RecordFaultTest, AnotherOpenOfTheFileInTheProcessCostsNoRun) {
  TTempDir dir;
  const std::string path = dir.File("records.sqlite");
  { station::TRecordStore made(path); }
  constexpr int kRuns = 40;
  int committed[2];
  ASSERT_EQ(pipe(committed), 0);
  const pid_t child = fork();
  if (child == 0) {
    station::TRecordStore store(path);
    std::atomic<bool> stop{false};
    std::thread dialog([&] {
      while (!stop)
        for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
          const int fd = open(file.c_str(), O_RDONLY);
          if (fd >= 0) close(fd);
        }
    });
    for (int i = 0; i < kRuns; ++i) {
      store.RunEnded(PassedRun("SN-WINDOW-" + std::to_string(i), "window"));
      const char byte = 1;
      (void)!write(committed[1], &byte, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    dialog.join();
    pause();
    _exit(0);
  }
  const std::unique_ptr<void, std::function<void(void*)>> reaper(reinterpret_cast<void*>(1), [child](void*) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  });
  int seen = 0, mine = 0;
  while (seen < kRuns) {
    {
      station::TRecordStore other(path);
      other.RunEnded(PassedRun("SN-OTHER-" + std::to_string(mine++), "other"));
    }
    RunsIn(path);
    char byte = 0;
    while (seen < kRuns && read(committed[0], &byte, 1) == 1 && ++seen % 4 != 0) {
    }
  }
  // The locks' own opens of the file went with the last lock they held.
  int opens = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    opens += std::filesystem::read_symlink(entry.path(), error).string().rfind(path, 0) == 0;
  }
  EXPECT_EQ(opens, 0);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  const auto db = station::OpenRecordsForReading(path);
  station::THistoryFilter window;
  window.Station = "window";
  EXPECT_EQ(station::CountRuns(*db, window), kRuns) << "every run the station committed";
  station::THistoryFilter other;
  other.Station = "other";
  EXPECT_EQ(station::CountRuns(*db, other), mine);
}

}  // namespace
