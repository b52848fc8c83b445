# The TarvosOnefile package where a cross toolchain looks for packages of the target: in the
# tree's x86_64-w64-mingw32/lib/cmake/TarvosOnefile, laid out like the system's mingw-w64 folder
# (for the .deb it is that folder, /usr/x86_64-w64-mingw32), which is a find root of the tree's
# own toolchain file and of the usual mingw-w64 toolchain files. The package itself, which
# finds the tree from where it lies, is the tree's lib/cmake/TarvosOnefile.
include("${CMAKE_CURRENT_LIST_DIR}/../../../../lib/cmake/TarvosOnefile/TarvosOnefileConfig.cmake")
