// Runs a command and prints its wall time and peak resident memory:
//
//   PeakResidentLauncher <program> [arguments...]
//   -> "<peak resident kB> <wall seconds> <exit status>" on standard output
//
// The command's standard output goes to /dev/null, its standard error is ours. A child's ru_maxrss
// also counts the resident memory of the process it was forked or spawned from (the memory image it
// started as, before its exec), so a large benchmark process reading it for git directly reports its
// own size. Started from the benchmark, this small launcher forks the command from itself, and the
// command's peak is its own. Plain C++ and POSIX: it links nothing of ours.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: PeakResidentLauncher <program> [arguments...]\n");
    return 2;
  }
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 2;
  }
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) _exit(127);
    close(null);
    execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  pid_t waited = 0;
  do {
    waited = wait4(pid, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);
  if (waited != pid) {
    std::perror("wait4");
    return 2;
  }
  const double seconds =
      static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
  const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%ld %.6f %d\n", usage.ru_maxrss, seconds, exitStatus);
  return 0;
}
