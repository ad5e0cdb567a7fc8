// The desktop program: one copy per profile, the tray window, its wizard and
// the end of the session, around the one wiring both programs share.
#pragma once

class QApplication;

namespace rn {

// Runs the tray program in `app`; its exit status.
int RunTrayProgram(QApplication& app);

// When a tray program runs for this profile, asks it to open its wizard and
// says so: its settings are the ones that count, and it saves them whenever
// its window hides. False when none answers.
bool OpenWizardOfRunningCopy();

}  // namespace rn
