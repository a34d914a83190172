// The host as a process on Linux: fork and exec, its end of a socketpair
// crossing the exec, SIGKILL to end it, waitpid to learn how it ended.
#include "client/HostProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace host {

namespace {

// The process and what became of it. End and HowItEnded may come from
// several threads, and End after the process was reaped must not signal a
// stranger that took its pid.
struct TProcess {
  std::mutex Mutex;  // guards Pid, Ended
  pid_t Pid = -1;
  std::string Ended;

  void End() {
    std::lock_guard lock(Mutex);
    if (Pid > 0) kill(Pid, SIGKILL);
  }
  // Waits for the process to end, up to a bound: one that SIGKILL cannot
  // end at once (asleep in a driver that does not let go) must not hold up
  // the calls that wait to hear that the host is down.
  std::string HowItEnded() {
    std::lock_guard lock(Mutex);
    if (Pid > 0) {
      int status = 0;
      pid_t reaped = 0;
      for (int waited = 0; waited < 50'000; ++waited) {  // 10 s
        reaped = waitpid(Pid, &status, WNOHANG);
        if (reaped != 0 && !(reaped < 0 && errno == EINTR)) break;
        usleep(200);
      }
      if (reaped == 0) return "ended, but still in the system after 10 s";
      Pid = -1;
      if (reaped < 0)
        Ended = std::string("not to be waited for (") + std::strerror(errno) + ")";
      else if (WIFEXITED(status))
        Ended = "exit code " + std::to_string(WEXITSTATUS(status));
      else if (WIFSIGNALED(status))
        Ended = "signal " + std::to_string(WTERMSIG(status)) + ", " + strsignal(WTERMSIG(status));
      else
        Ended = "status " + std::to_string(status);
    }
    return Ended;
  }
};

}  // namespace

std::string HostProgram() {
  if (const char* named = std::getenv("STATION_DEVICE_HOST"); named && *named) return named;
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string folder = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
  folder = folder.substr(0, folder.find_last_of('/') + 1);
  return folder + "station_device_host";
}

std::optional<THostLink> StartHostProcess(const std::string& program, const std::vector<std::string>& arguments,
                                          std::string& why) {
  if (access(program.c_str(), X_OK) != 0) {
    why = program + " cannot be run (" + std::strerror(errno) + ")";
    return std::nullopt;
  }
  // The channel first, then the lanes: ours[i] and theirs[i] are the two
  // ends of one.
  std::vector<int> ours, theirs;
  for (int i = 0; i <= kLanes; ++i) {
    const auto [mine, its] = MakeSocketPair();
    ours.push_back(mine);
    theirs.push_back(its);
  }
  // Everything the child needs, made before fork: after it, only calls that
  // are safe in a child of a threaded process.
  std::vector<std::string> strings{program, "--fd", std::to_string(theirs[0])};
  for (int i = 1; i <= kLanes; ++i) strings.insert(strings.end(), {"--lane", std::to_string(theirs[i])});
  strings.insert(strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    why = std::string("fork failed (") + std::strerror(errno) + ")";
    for (int fd : ours) close(fd);
    for (int fd : theirs) close(fd);
    return std::nullopt;
  }
  if (pid == 0) {
    // Only the host's ends cross the exec.
    for (int fd : theirs) fcntl(fd, F_SETFD, 0);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  for (int fd : theirs) close(fd);
  auto process = std::make_shared<TProcess>();
  process->Pid = pid;
  return LinkTo(ours, process);
}

}  // namespace host
