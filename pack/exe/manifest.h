// The application manifest every packed executable carries as RT_MANIFEST 1.
#pragma once

namespace pack::exe {

// UTF-8 XML without a byte order mark: runs as the invoking user (no elevation prompt, no
// installer detection), long paths on, the Windows versions from Vista to 10/11 declared
// supported (so the system applies no compatibility shims that would change what the launcher
// sees), and version 6 of the common controls for the message boxes the launcher may show.
extern const char kApplicationManifest[];

}  // namespace pack::exe
