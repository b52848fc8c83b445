// Whether an executable asks Windows to run it elevated, from the manifest it carries.
#pragma once

#include <string>

namespace pack::exe {

// True when MANIFEST (checked XML) asks for requireAdministrator, or for highestAvailable, which
// elevates whenever the user is an administrator, in any of its requestedExecutionLevel
// elements. The level is read as Windows reads it, with the white space around it trimmed;
// letter case aside: a refusal that rests on this answer errs on the safe side.
bool asks_for_elevation(const std::string& manifest);

// The level a program's own MANIFEST asks Windows to start it with, written as our manifest
// writes it: "requireAdministrator" or "highestAvailable", read as asks_for_elevation reads
// them; "" for asInvoker, for none, and for a manifest that is not well-formed XML. With
// several levels, the one that elevates most.
std::string elevation_level_of(const std::string& manifest);

}  // namespace pack::exe
