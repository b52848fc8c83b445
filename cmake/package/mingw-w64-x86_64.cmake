# The cross toolchain that comes with a Tarvos Onefile tree, for building Windows x86-64
# applications with mingw-w64 on Linux:
#   cmake -DCMAKE_TOOLCHAIN_FILE=<tree>/share/tarvos-onefile/mingw-w64-x86_64.cmake ...
# It is the usual one: the compilers by their plain target names (their thread model is the one
# the system's alternatives choose), programs found on the build host, libraries, headers and
# packages only below the find roots, which are the system's mingw-w64 folder and the tree's
# own target folder. That folder, <tree>/x86_64-w64-mingw32, is laid out like the system's and
# holds only the TarvosOnefile package (the .deb's is the system's own), so find_package finds
# this tree's package without a prefix path and without widening any other search: the tree's
# top is no find root, since for the .deb that is /usr, whose headers, libraries and packages
# are the build host's and would be found for Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

get_filename_component(_tarvos_onefile_target_root "${CMAKE_CURRENT_LIST_DIR}/../../x86_64-w64-mingw32"
                       ABSOLUTE)
# This tree's first, so that it is the one found when another installation is in the system's
# folder too; roots the project was given stay. CMake reads a toolchain file more than once.
list(PREPEND CMAKE_FIND_ROOT_PATH "${_tarvos_onefile_target_root}")
list(APPEND CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
unset(_tarvos_onefile_target_root)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
