/*
 * Runs the engine's end from timers on the window thread. Begin stores `done` and a pointer to the
 * caller's engine pointer, then waits (Exit, with deadline_ and poll_), pauses (SessionEnd, with
 * pause_) or destroys at once. Destroy stops the deadline and the pauses and keeps poll_ running.
 * Poll resets the caller's engine once its thread reports finished, and Finish then clears the
 * state and runs `done`.
 */
#include "shell/window/stop_sequence.h"

#include <exception>

namespace rn {

TStopSequence::TStopSequence(ITimers& timers, std::function<void(const std::string&)> debugOutput)
    : deadline_(timers.Make("ExitWait", false)),
      pause_(timers.Make("SessionEndPause", true)),
      poll_(timers.Make("DestroyWait", true)),
      debugOutput_(std::move(debugOutput)) {
  deadline_->OnTimeout = [this] { Destroy(); };
  pause_->OnTimeout = [this] { Pause(); };
  poll_->OnTimeout = [this] { Poll(); };
}

void TStopSequence::Begin(TMode mode, std::unique_ptr<IEngine>& engine,
                          std::function<void()> done) {
  done_ = std::move(done);
  // With no engine, `done` runs before Begin returns.
  if (!engine) {
    Finish();
    return;
  }
  engine_ = &engine;
  pauses_ = 0;
  if (mode == TMode::Exit) {
    if (ThreadFinished()) {
      Destroy();
      return;
    }
    step_ = TStep::Waiting;
    deadline_->Start(static_cast<int>(kExitWaitMs));
    poll_->Start(kFinishPollMs);  // ends the wait as soon as the thread has
    return;
  }
  if (!engine->EngineRunning()) {
    Destroy();
    return;
  }
  step_ = TStep::Pausing;
  pause_->Start(static_cast<int>(kSessionEndPauseMs));
}

void TStopSequence::Pause() {
  IEngine& engine = **engine_;
  try {
    engine.SetWakeEvent();
  } catch (const std::exception& error) {
    Report(error);
  }
  ++pauses_;
  // A running engine is destroyed after kSessionEndPauses ticks. One that stops sooner is
  // destroyed at the first tick that sees it stopped.
  if (pauses_ >= kSessionEndPauses || !engine.EngineRunning())
    Destroy();
}

void TStopSequence::Destroy() {
  deadline_->Stop();
  pause_->Stop();
  step_ = TStep::Destroying;
  if (!poll_->IsActive())
    poll_->Start(kFinishPollMs);
  Poll();
}

void TStopSequence::Poll() {
  // A tick still queued after Finish finds engine_ null and does nothing.
  if (!engine_)
    return;
  if (!ThreadFinished())
    return;
  poll_->Stop();
  deadline_->Stop();
  // The thread has finished: the destruction frees what it used and returns.
  engine_->reset();
  Finish();
}

bool TStopSequence::ThreadFinished() {
  try {
    return (*engine_)->WaitFor(0);
  } catch (const std::exception& error) {
    // The wait cannot be asked: the destruction's own wait takes over, and
    // the end goes on.
    Report(error);
    return true;
  }
}

void TStopSequence::Report(const std::exception& error) {
  debugOutput_(std::string("***ERROR:") + error.what());
}

void TStopSequence::Finish() {
  engine_ = nullptr;
  step_ = TStep::Idle;
  // done_ is moved out first, so it runs once, and it may call Begin again without losing the new
  // callback.
  if (auto done = std::move(done_))
    done();
}

}  // namespace rn
