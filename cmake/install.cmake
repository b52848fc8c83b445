# What a build installs (cmake --install BUILD --prefix P) and packs (cpack). Each build
# installs its own part into the same prefix:
#   the host build           bin/tarvos-onefile and the shared files (below)
#   the Windows packer       bin/tarvos-onefile.exe and the shared files
#   the cross build          share/tarvos-onefile/: the launcher stub and the default icon
# The shared files: include/tarvos_onefile.h, lib/cmake/TarvosOnefile/ (the CMake package),
# share/tarvos-onefile/mingw-w64-x86_64.cmake (the cross toolchain) with
# x86_64-w64-mingw32/lib/cmake/TarvosOnefile/ (the package where that toolchain looks),
# x86_64-w64-mingw32/include/tarvos_onefile.h (the header where a mingw compiler looks),
# share/doc/tarvos-onefile/ (README, licence, zstd's licence, copyright summary). The packer
# finds its share folder as ../share/tarvos-onefile from its own location, so an installed
# tree can be moved anywhere. The paths are fixed, not GNUInstallDirs': the package file finds
# the tree's top three levels above itself.
set(TARVOS_DOC_DIR share/doc/tarvos-onefile)
set(TARVOS_SHARE_DIR share/tarvos-onefile)

# The packer TARGET and the files every packer's tree carries beside it.
function(tarvos_install_packer target)
  install(TARGETS ${target} RUNTIME DESTINATION bin)
  install(FILES ${CMAKE_SOURCE_DIR}/include/tarvos_onefile.h DESTINATION include)
  # Once more in the folder a mingw-w64 cross compiler searches by itself when the tree is the
  # system's (/usr/x86_64-w64-mingw32/include): /usr/include is the host's, and giving it to a
  # cross compiler brings the host's C library headers in place of mingw's.
  install(FILES ${CMAKE_SOURCE_DIR}/include/tarvos_onefile.h DESTINATION x86_64-w64-mingw32/include)
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/package/TarvosOnefileConfig.cmake
                ${CMAKE_BINARY_DIR}/package/TarvosOnefileConfigVersion.cmake
          DESTINATION lib/cmake/TarvosOnefile)
  # The cross toolchain, and the package once more where it looks (see the two files).
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/package/mingw-w64-x86_64.cmake DESTINATION ${TARVOS_SHARE_DIR})
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/package/target-root/TarvosOnefileConfig.cmake
                ${CMAKE_BINARY_DIR}/package/TarvosOnefileConfigVersion.cmake
          DESTINATION x86_64-w64-mingw32/lib/cmake/TarvosOnefile)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
                ${CMAKE_SOURCE_DIR}/cmake/packaging/copyright
          DESTINATION ${TARVOS_DOC_DIR})
  # zstd's decoder is in every stub and its encoder in the packer: its licence goes along.
  set(zstd_license ${CMAKE_SOURCE_DIR}/third_party/zstd/LICENSE)
  if(NOT EXISTS ${zstd_license})
    message(FATAL_ERROR "${zstd_license} is missing (scripts/setup unpacks the zstd sources)")
  endif()
  install(FILES ${zstd_license} DESTINATION ${TARVOS_DOC_DIR} RENAME zstd-LICENSE)
endfunction()

# The stub and the default icon, from the cross build. install(FILES), not install(TARGETS):
# the stub is stripped when linked, and an install-time strip must not rewrite it.
function(tarvos_install_stub target)
  install(FILES $<TARGET_FILE:${target}> DESTINATION ${TARVOS_SHARE_DIR} RENAME launcher.exe)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/tarvos.ico DESTINATION ${TARVOS_SHARE_DIR})
endfunction()

# CPack for a packer's build: GENERATOR makes the package from this build's install and the
# cross build's in STUB_BUILD_DIR (the stub and icon the packer needs), as cpack's
# CPACK_INSTALL_CMAKE_PROJECTS, so the package holds exactly what the two installs make. A
# fourth argument names the native build whose linux_stub component (the Linux stub) goes in
# as well: the Windows packer's zip; the native build installs that stub itself.
function(tarvos_packaging generator file_name stub_build_dir)
  set(CPACK_GENERATOR ${generator})
  set(CPACK_PACKAGE_NAME tarvos-onefile)
  set(CPACK_PACKAGE_VENDOR "the Tarvos Onefile authors")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "packs an application folder into one self-extracting Windows .exe or Linux executable")
  set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
  set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${CMAKE_BINARY_DIR};tarvos_onefile;ALL;/"
      "${stub_build_dir};tarvos_onefile;ALL;/")
  if(ARGC GREATER 3)
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${ARGV3};tarvos_onefile;linux_stub;/")
  endif()
  set(CPACK_PACKAGE_FILE_NAME ${file_name})
  # The zip's one top folder has the zip's name.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

  set(CPACK_DEBIAN_PACKAGE_NAME tarvos-onefile)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  if(generator STREQUAL "DEB")
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)  # the zip's tree starts at its top folder
  endif()
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARVOS_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The packer needs no compiler; the cross compiler builds the main modules, with the header
  # and the CMake package's toolchain file. Debian installs Recommends by default, which fits a
  # package that is found with this one in all but unusual installations: applications built
  # elsewhere (on Windows, say) are packed here without it, so a suggestion.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "g++-mingw-w64-x86-64-win32")
  # CPack puts the summary above it as the synopsis line.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "The packer compresses an application folder (its main module, its libraries
and data) into a payload and joins it with a launcher stub for Windows x86-64
or for Linux x86-64 (glibc 2.17 or newer), which unpacks and runs it and
removes what it unpacked. The main module is a program, started as it is, or
a library exporting run_code (a DLL, or a Linux shared library). Includes both
stubs, the header for main modules and a CMake package with a toolchain file
for the mingw-w64 cross compiler (g++-mingw-w64-x86-64-win32). Licence: MIT;
the stubs and the packer contain zstd (BSD).")
  include(CPack)
endfunction()
