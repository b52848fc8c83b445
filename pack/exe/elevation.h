// Whether an executable asks Windows to run it elevated, from the manifest it carries.
#pragma once

#include <string>

namespace pack::exe {

// True when MANIFEST (checked XML) asks for requireAdministrator, or for highestAvailable, which
// elevates whenever the user is an administrator, in any of its requestedExecutionLevel
// elements. The level is read as Windows reads it, with the white space around it trimmed;
// letter case aside: a refusal that rests on this answer errs on the safe side.
bool asks_for_elevation(const std::string& manifest);

}  // namespace pack::exe
