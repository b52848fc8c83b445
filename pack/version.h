// The packer's version, as the project() call in the top CMakeLists.txt declares it.
#pragma once

namespace pack {

const char* packer_version();

}  // namespace pack
