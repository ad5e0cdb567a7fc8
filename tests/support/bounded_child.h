// Running a piece of work in a child process held to bounds: the resident
// memory it may add and the processor seconds it may use, both watched from
// the parent, which ends the child the moment one is passed. Processor time,
// not the clock: a busy machine slows the work down but does not make it use
// more of the processor. A fault therefore shows as a broken bound, never as
// a hang or as the end of the test program.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace rn::test {

struct TChildBounds {
  long MostAddedKilobytes = 64 * 1024;
  // Processor seconds (user and system) the work may use from `ready()` on.
  double MostCpuSeconds = 60;
};

struct TChildOutcome {
  bool Exited = false;      // the work ended by itself and the child exited 0
  int Signal = 0;           // what ended the child otherwise
  long AddedKilobytes = 0;  // resident memory added since the work began, at its most
  double CpuSeconds = 0;    // processor seconds the work used
  std::string Broken;       // the bound it broke, empty when it kept them all
};

// The resident memory of a process, in kilobytes (0 when it is gone).
long ResidentKilobytes(pid_t pid);

// Forks; the child calls `work(ready)`, where `ready()` marks the start of
// what is measured (setting up before it is not counted), and exits 0 when
// `work` returns. The parent watches until the child ends; `watch`, when
// given, is asked every few milliseconds too, and a text it returns is a
// broken bound of the caller's (the child is ended and that text reported).
TChildOutcome RunBoundedChild(const std::function<void(const std::function<void()>& ready)>& work,
                              TChildBounds bounds = {},
                              const std::function<std::string()>& watch = {});

// What a test says of an outcome when it fails.
std::string Describe(const TChildOutcome& out);

}  // namespace rn::test
