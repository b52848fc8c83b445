// The whole run of the launcher, in both roles.
#pragma once

// Decides the role, unpacks the payload (parent) or enters the main module (child), and
// returns the exit code.
int launcher_main(void);
