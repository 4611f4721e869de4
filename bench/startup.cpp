// Start-up cost of a run: the program on a small page, paired in turn with
// /bin/true, each pair started the same way (posix_spawn, then wait4), so
// that everything but the program's own start and work cancels out.
//   pagefilter_startup PROGRAM DIR RUNS [fresh]
// DIR holds the run's files. Prints the median ratio of wall time and of CPU
// time (user + system) of the program against /bin/true, over RUNS pairs.
// With "fresh", the outputs of the previous run are removed before each run
// (untimed), as for a caller that gives every page a new directory; without
// it each run finds them and truncates them, as for a caller that reuses one.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Cost {
  double wall;  // seconds
  double cpu;   // seconds, user + system
};

double seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

Cost run(const char* program) {
  char* argv[] = {const_cast<char*>(program), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
    std::perror(program);
    std::exit(2);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) {
    std::fprintf(stderr, "%s did not exit normally\n", program);
    std::exit(2);
  }
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  return {wall.count(), seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "fresh")) {
    std::fprintf(stderr, "usage: %s PROGRAM DIR RUNS [fresh]\n", argv[0]);
    return 2;
  }
  const bool fresh = argc == 5;
  const std::string program = argv[1];
  if (chdir(argv[2]) != 0) {
    std::perror(argv[2]);
    return 2;
  }
  const int runs = std::atoi(argv[3]);
  std::vector<double> wallRatios;
  std::vector<double> cpuRatios;
  std::vector<double> trueWall;
  for (int i = 0; i < runs; ++i) {
    // Alternate which goes first, so that neither always finds the other's
    // caches warm.
    if (fresh) {
      unlink("abcx1_");
      unlink("abcx2_");
    }
    Cost ours{};
    Cost baseline{};
    if (i % 2 == 0) {
      ours = run(program.c_str());
      baseline = run("/bin/true");
    } else {
      baseline = run("/bin/true");
      ours = run(program.c_str());
    }
    wallRatios.push_back(ours.wall / baseline.wall);
    // CPU times come in clock ticks of a few milliseconds on some kernels;
    // a pair with a zero is left out of that ratio.
    if (baseline.cpu > 0 && ours.cpu > 0) cpuRatios.push_back(ours.cpu / baseline.cpu);
    trueWall.push_back(baseline.wall);
  }
  std::printf("wall time x /bin/true (median of %d pairs): %.2f\n", runs, median(wallRatios));
  if (cpuRatios.empty()) {
    std::printf("CPU time x /bin/true: not measurable here (too coarse)\n");
  } else {
    std::printf("CPU time x /bin/true (median of %zu pairs): %.2f\n", cpuRatios.size(), median(cpuRatios));
  }
  std::printf("(/bin/true itself: median %.0f us)\n", median(trueWall) * 1e6);
  return 0;
}
