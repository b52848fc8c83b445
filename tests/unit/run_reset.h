// Puts the launcher's process-wide state back to how a new process finds it, so that several
// runs can happen in one test process.
#pragma once

void reset_launcher_state(void);
