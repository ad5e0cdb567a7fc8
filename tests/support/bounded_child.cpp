/*
 * Runs a piece of work in a forked child and watches it from the parent until it ends. The child
 * reports readiness with one byte over a pipe. Just before that, it sets a processor-time limit of
 * its own. The parent then takes baselines of the child's resident memory and processor seconds.
 * Every 5 ms it reads both from /proc, keeps the highest amounts above those baselines and asks
 * the caller's watch. It kills the child at the first broken bound. The final processor figure
 * also takes in what wait4 reports when the child is reaped.
 */
#include "bounded_child.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace rn::test {
namespace {

// Whole seconds plus microseconds as a fraction, e.g. 2 s and 500000 µs give 2.5.
double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// The processor seconds a process has used so far, user and system (0 when
// it is gone), in the kernel's ticks.
double CpuSecondsOf(pid_t pid) {
  // When the process is gone the file cannot be read, the text stays empty, no ')' is found and
  // the result is 0.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // The fields after the command, which is in parentheses and may hold spaces.
  const size_t close = text.rfind(')');
  if (close == std::string::npos)
    return 0;
  // Skipping ") " makes the first token field 3, the state, so counting from 3 puts utime at 14
  // and stime at 15.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14)
      utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15)
      stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  // Ticks to seconds, e.g. 250 ticks at 100 ticks a second give 2.5.
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

// strtol skips the spaces after the six-character label and stops at " kB"; a gone process has no
// file and gives 0.
long ResidentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0)
      return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

TChildOutcome RunBoundedChild(const std::function<void(const std::function<void()>& ready)>& work,
                              TChildBounds bounds, const std::function<std::string()>& watch) {
  TChildOutcome out;
  // The child writes one byte here once `ready()` runs; the parent blocks reading it.
  int ready[2];
  if (::pipe(ready) != 0) {
    out.Broken = "no pipe";
    return out;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    work([&] {
      // A last guard of the child's own, should the parent not end it: a
      // few seconds past the bound, from here on.
      rusage used{};
      ::getrusage(RUSAGE_SELF, &used);
      // Soft limit is the processor time used so far plus the bound, rounded up, plus 5; e.g. 0.3
      // s used and a bound of 60 give 66 s soft and 67 s hard.
      const auto guard = static_cast<rlim_t>(
          std::ceil(Seconds(used.ru_utime) + Seconds(used.ru_stime) + bounds.MostCpuSeconds) + 5);
      const rlimit cpu{guard, guard + 1};
      ::setrlimit(RLIMIT_CPU, &cpu);
      (void)!::write(ready[1], "R", 1);
    });
    // _Exit ends the child without running atexit handlers or static destructors of the state it
    // shares with the parent's copy.
    std::_Exit(0);
  }
  ::close(ready[1]);
  char r = 0;
  // The parent closed its write end first, so a child that ends before calling `ready()` gives end
  // of file here and `started` is false.
  const bool started = child > 0 && ::read(ready[0], &r, 1) == 1;
  ::close(ready[0]);
  if (child < 0) {
    out.Broken = "no child";
    return out;
  }
  // Taken right after `ready()`, so memory and time spent setting up are not counted against the
  // bounds.
  const long baseline = started ? ResidentKilobytes(child) : 0;
  const double cpuBaseline = started ? CpuSecondsOf(child) : 0;
  int status = 0;
  rusage usage{};
  for (;;) {
    if (::wait4(child, &status, WNOHANG, &usage) == child)
      break;
    // Maxima only: once the child is gone /proc reads 0, and the negative difference cannot lower
    // what was seen.
    out.AddedKilobytes = std::max(out.AddedKilobytes, ResidentKilobytes(child) - baseline);
    out.CpuSeconds = std::max(out.CpuSeconds, CpuSecondsOf(child) - cpuBaseline);
    // Memory is checked first, then processor time, then the caller's watch, so only the first
    // broken bound is reported.
    if (out.AddedKilobytes > bounds.MostAddedKilobytes)
      out.Broken = "memory";
    else if (out.CpuSeconds > bounds.MostCpuSeconds)
      out.Broken = "processor time";
    else if (watch)
      out.Broken = watch();
    // A blocking wait4 after the kill reaps the child, so `status` and `usage` describe its end.
    if (!out.Broken.empty()) {
      ::kill(child, SIGKILL);
      ::wait4(child, &status, 0, &usage);
      break;
    }
    ::poll(nullptr, 0, 5);
  }
  // The rusage covers the child's whole life, including setup, hence the baseline; it also catches
  // time used between the last poll and the exit.
  out.CpuSeconds =
      std::max(out.CpuSeconds, Seconds(usage.ru_utime) + Seconds(usage.ru_stime) - cpuBaseline);
  if (out.Broken.empty() && out.CpuSeconds > bounds.MostCpuSeconds)
    out.Broken = "processor time";
  // A child that exited 0 without ever calling `ready()` is not counted as exited, so it reports
  // "failed".
  out.Exited = started && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  out.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (out.Broken.empty() && !out.Exited)
    out.Broken = out.Signal != 0 ? "ended by signal " + std::to_string(out.Signal) : "failed";
  return out;
}

// E.g. "1.25 processor seconds, 2048 kB added; broke: memory"; a longer text is cut at the
// 160-byte buffer.
std::string Describe(const TChildOutcome& out) {
  char text[160];
  std::snprintf(text, sizeof text, "%.2f processor seconds, %ld kB added%s%s", out.CpuSeconds,
                out.AddedKilobytes, out.Broken.empty() ? "" : "; broke: ", out.Broken.c_str());
  return text;
}

}  // namespace rn::test
