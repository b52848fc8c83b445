# The CMake package of a Tarvos Onefile distribution: find_package(TarvosOnefile CONFIG) gives
#   TarvosOnefile::headers                 the folder of tarvos_onefile.h
#   tarvos_onefile_add_executable(<name> MAIN_MODULE <dll target>
#       [FILES file...] [DIRECTORIES dir...] [ICON file] [OUTPUT_NAME name]
#       [PACKER_OPTIONS option...])
# which packs the main module, the runtime DLLs of that target that CMake knows, and the listed
# files and folders into <OUTPUT_NAME or name>.exe in the current binary folder, at build time.
# The packer that runs is this distribution's own, a program of the build host: a Linux
# distribution serves builds on Linux (mingw cross builds included), a Windows one builds on
# Windows.
cmake_minimum_required(VERSION 3.21)  # $<TARGET_RUNTIME_DLLS>

get_filename_component(_tarvos_onefile_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

find_program(TARVOS_ONEFILE_PACKER
  NAMES tarvos-onefile tarvos-onefile.exe
  PATHS "${_tarvos_onefile_prefix}/bin"
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT TARVOS_ONEFILE_PACKER)
  set(TarvosOnefile_FOUND FALSE)
  set(TarvosOnefile_NOT_FOUND_MESSAGE
      "no tarvos-onefile packer in ${_tarvos_onefile_prefix}/bin")
  return()
endif()
set(_tarvos_onefile_share "${_tarvos_onefile_prefix}/share/tarvos-onefile")

if(NOT TARGET TarvosOnefile::headers)
  add_library(TarvosOnefile::headers INTERFACE IMPORTED)
  set_target_properties(TarvosOnefile::headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_tarvos_onefile_prefix}/include")
endif()

function(tarvos_onefile_add_executable name)
  cmake_parse_arguments(PARSE_ARGV 1 arg ""
    "MAIN_MODULE;ICON;OUTPUT_NAME" "FILES;DIRECTORIES;PACKER_OPTIONS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tarvos_onefile_add_executable(${name}): unknown arguments "
                        "${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_MAIN_MODULE OR NOT TARGET "${arg_MAIN_MODULE}")
    message(FATAL_ERROR "tarvos_onefile_add_executable(${name}): MAIN_MODULE must name a "
                        "SHARED library target")
  endif()
  get_target_property(_type "${arg_MAIN_MODULE}" TYPE)
  if(NOT _type STREQUAL "SHARED_LIBRARY")
    message(FATAL_ERROR "tarvos_onefile_add_executable(${name}): ${arg_MAIN_MODULE} is a "
                        "${_type}, not a SHARED library")
  endif()
  set(_output_name "${name}")
  if(arg_OUTPUT_NAME)
    set(_output_name "${arg_OUTPUT_NAME}")
  endif()
  set(_exe "${CMAKE_CURRENT_BINARY_DIR}/${_output_name}.exe")
  set(_staging "${CMAKE_CURRENT_BINARY_DIR}/${name}.tarvos-onefile")
  set(_main "${arg_MAIN_MODULE}")

  # Everything the exe is made of is a dependency, the files inside the listed folders
  # included: a folder that gains or loses a file makes CMake look again at the next build.
  set(_depends "${_main}" "$<TARGET_FILE:${_main}>" "$<TARGET_RUNTIME_DLLS:${_main}>"
      "${TARVOS_ONEFILE_PACKER}" "${_tarvos_onefile_share}/launcher.exe")
  set(_copy_files)
  foreach(_file IN LISTS arg_FILES)
    get_filename_component(_file "${_file}" ABSOLUTE)
    list(APPEND _copy_files COMMAND "${CMAKE_COMMAND}" -E copy "${_file}" "${_staging}/")
    list(APPEND _depends "${_file}")
  endforeach()
  set(_copy_directories)
  foreach(_directory IN LISTS arg_DIRECTORIES)
    get_filename_component(_directory "${_directory}" ABSOLUTE)
    get_filename_component(_leaf "${_directory}" NAME)
    list(APPEND _copy_directories
         COMMAND "${CMAKE_COMMAND}" -E copy_directory "${_directory}" "${_staging}/${_leaf}")
    file(GLOB_RECURSE _inside CONFIGURE_DEPENDS LIST_DIRECTORIES false "${_directory}/*")
    list(APPEND _depends ${_inside})
  endforeach()
  set(_icon_option)
  if(arg_ICON)
    get_filename_component(_icon "${arg_ICON}" ABSOLUTE)
    set(_icon_option --icon "${_icon}")
    list(APPEND _depends "${_icon}")
  endif()

  # The staging folder is made afresh each time, so a file dropped from the lists is dropped
  # from the exe too. A main module without runtime DLLs copies none.
  set(_runtime_dlls "$<TARGET_RUNTIME_DLLS:${_main}>")
  add_custom_command(OUTPUT "${_exe}"
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${_staging}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${_staging}"
    COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:${_main}>" "${_staging}/"
    COMMAND "$<IF:$<BOOL:${_runtime_dlls}>,${CMAKE_COMMAND};-E;copy;${_runtime_dlls};${_staging}/,${CMAKE_COMMAND};-E;true>"
    ${_copy_files}
    ${_copy_directories}
    COMMAND "${TARVOS_ONEFILE_PACKER}" build "${_staging}"
            --main "$<TARGET_FILE_NAME:${_main}>" --output "${_exe}" --quiet
            ${_icon_option} ${arg_PACKER_OPTIONS}
    DEPENDS ${_depends}
    COMMENT "Packing ${_output_name}.exe"
    COMMAND_EXPAND_LISTS
    VERBATIM)
  add_custom_target("${name}" ALL DEPENDS "${_exe}")
endfunction()
