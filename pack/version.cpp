// Alone in its file: the version is a compile definition of this file only, so that changing
// it rebuilds nothing else.
#include "pack/version.h"

namespace pack {

const char* packer_version() { return TARVOS_ONEFILE_VERSION; }

}  // namespace pack
