# The CMake package of a Tarvos Onefile installation: find_package(TarvosOnefile CONFIG) gives
#   TarvosOnefile::headers                 the folder of tarvos_onefile.h
#   tarvos_onefile_add_executable(<name> MAIN_MODULE <library target> | MAIN_PROGRAM <exe target>
#       [PACK_TARGET windows-x86_64 | linux-x86_64]
#       [FILES file...] [DIRECTORIES dir...] [ICON file.ico] [ICON_NAME name] [MANIFEST file.manifest]
#       [OUTPUT_NAME name] [CONSOLE | GUI] [UAC_ADMIN] [STRICT] [UTF8] [FAILURE_DIALOG]
#       [CACHE | EXTRACT_DIR spec] [START_IN_APP]
#       [VERSION A.B.C.D [COMPANY text] [PRODUCT text] [DESCRIPTION text] [COPYRIGHT text]]
#       [SIGN_COMMAND command [SIGN_TIMEOUT seconds]] [REQUIRE_SIGNED]
#       [PACKER_OPTIONS option...])
# which packs the main module (a library exporting run_code, or a program started as it is), the
# runtime DLLs of that target that CMake knows, and the listed files and folders into
# <OUTPUT_NAME or name>.exe in the current binary folder (for Linux: linux-x86_64/<OUTPUT_NAME or
# name> there), at build time; the custom target <name> holds that file's full path in its property
# TARVOS_ONEFILE_OUTPUT. PACK_TARGET is the system the executable is for; by default the one the
# project builds for (CMAKE_SYSTEM_NAME Linux: linux-x86_64, else windows-x86_64), so that one
# project makes each system's executable in its own build. The keywords that only a Windows
# executable has (ICON, ICON_NAME, MANIFEST, CONSOLE, GUI, UAC_ADMIN, UTF8, FAILURE_DIALOG,
# VERSION and its texts, SIGN_COMMAND, REQUIRE_SIGNED) are refused for Linux.
#   tarvos_onefile_install(TARGET <name> DESTINATION dir [COMPONENT component])
# installs that exe into dir (install(TARGETS) takes no custom target).
# Relative paths (FILES, DIRECTORIES, ICON, MANIFEST, and paths in PACKER_OPTIONS) are taken
# from the current source folder.
# The packer that runs is this installation's own, a program of the build host: a Linux
# installation serves builds on Linux (mingw cross builds included), a Windows one builds on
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
  # The header is for Windows compilers. In an include folder of its own (a distribution
  # folder, a private prefix) that folder is used as it is; in one shared with the build host's
  # own headers (/usr/include, where the .deb puts it), a mingw compiler told to search there
  # would pick up the host's C library headers, so the header is copied into a folder of its
  # own in this build (copied again when the installed one changes).
  set(_tarvos_onefile_include "${_tarvos_onefile_prefix}/include")
  file(GLOB _tarvos_onefile_include_entries LIST_DIRECTORIES true "${_tarvos_onefile_include}/*")
  list(REMOVE_ITEM _tarvos_onefile_include_entries "${_tarvos_onefile_include}/tarvos_onefile.h")
  if(_tarvos_onefile_include_entries)
    set(_tarvos_onefile_include "${CMAKE_BINARY_DIR}/tarvos-onefile-include")
    configure_file("${_tarvos_onefile_prefix}/include/tarvos_onefile.h"
                   "${_tarvos_onefile_include}/tarvos_onefile.h" COPYONLY)
  endif()
  add_library(TarvosOnefile::headers INTERFACE IMPORTED)
  set_target_properties(TarvosOnefile::headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_tarvos_onefile_include}")
  unset(_tarvos_onefile_include_entries)
endif()

# Writes TEXT to FILE only when it differs from what FILE holds, so that FILE's time says when
# the text last changed.
function(_tarvos_onefile_write_if_changed file text)
  if(EXISTS "${file}")
    file(READ "${file}" _old)
    if(_old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${file}" "${text}")
endfunction()

# Sets OUT to the one packer argument OPTION=VALUE that carries VALUE, a keyword's value, to
# the packer as written. The packing command expands lists (COMMAND_EXPAND_LISTS, which the
# runtime DLLs need), so a ';' of VALUE is escaped, or the value would fall apart into
# arguments of their own, options included; the argument is handed to add_custom_command
# quoted and on its own, so that a '[' or ']' in it (a CMake list does not split inside
# brackets) cannot join it with its neighbours. The OPTION=VALUE form keeps a VALUE that starts
# with '-' a value. A generator expression would be evaluated after the escaping, and its ';'
# would split the argument after all: _tarvos_onefile_refuse_unsafe_text first.
function(_tarvos_onefile_value_argument out option value)
  string(REPLACE ";" "\\;" value "${value}")
  set(${out} "${option}=${value}" PARENT_SCOPE)
endfunction()

# Ends the configuration, with one line naming the call and the keyword, for a VALUE that no
# build file carries as written: a generator expression (evaluated after the escaping above),
# "$(" (Make expands it as a variable, and Ninja refuses the whole build.ninja over it) and the
# control characters (a line break ends a rule's line in either; Windows names and the
# packer's texts hold none anyway).
string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 127
       _tarvos_onefile_controls)
function(_tarvos_onefile_refuse_unsafe_text where keyword value)
  string(FIND "${value}" "$<" _genex)
  if(NOT _genex EQUAL -1)
    message(FATAL_ERROR "${where}: ${keyword} holds a generator expression ($<...>), which it does not "
                        "take: write the text itself")
  endif()
  string(FIND "${value}" "$(" _variable)
  if(NOT _variable EQUAL -1)
    message(FATAL_ERROR "${where}: ${keyword} holds '$(', which Make would expand as a variable and "
                        "Ninja refuses: write the text without it")
  endif()
  string(REGEX MATCH "[${_tarvos_onefile_controls}]" _control "${value}")
  if(NOT _control STREQUAL "")
    message(FATAL_ERROR "${where}: ${keyword} holds a control character (a line break or a tab, say), which "
                        "a build file cannot carry: write it on one line, without them")
  endif()
endfunction()

# Sets OUT_count to the number of files below DIRECTORY (absolute) and OUT_1, OUT_2, ... to
# their paths, in the glob's order, which is sorted: variables of their own, not a list, since a
# CMake list splits at a ';' in a name and joins elements across an unbalanced '[' or ']'.
# file(GLOB) escapes nothing: a file named "a;b.txt" comes back as the two elements ".../a" and
# "b.txt". Every path it returns starts with DIRECTORY and '/', and what follows a ';' inside a
# name does not (a name holds no '/'), so such an element continues the one before it; the glob
# is split here as text. Each path put together must be a file, so that a name crafted to look
# like the start of another path cannot make a dependency up, and must hold no control
# character, which no build file carries.
function(_tarvos_onefile_files_below out where directory)
  file(GLOB_RECURSE _found CONFIGURE_DEPENDS LIST_DIRECTORIES false "${directory}/*")
  set(_count 0)
  string(LENGTH "${directory}/" _prefix_length)
  while(NOT _found STREQUAL "")
    string(FIND "${_found}" ";" _end)
    if(_end EQUAL -1)
      set(_piece "${_found}")
      set(_found "")
    else()
      string(SUBSTRING "${_found}" 0 ${_end} _piece)
      math(EXPR _rest "${_end} + 1")
      string(SUBSTRING "${_found}" ${_rest} -1 _found)
    endif()
    string(SUBSTRING "${_piece}" 0 ${_prefix_length} _start)
    if(_count GREATER 0 AND NOT _start STREQUAL "${directory}/")
      string(APPEND _file_${_count} ";${_piece}")
    else()
      math(EXPR _count "${_count} + 1")
      set(_file_${_count} "${_piece}")
    endif()
  endwhile()
  foreach(_i RANGE 1 ${_count})
    if(_i GREATER _count)  # RANGE 1 0 still counts 1 and 0
      break()
    endif()
    set(_file "${_file_${_i}}")
    if(NOT EXISTS "${_file}" OR IS_DIRECTORY "${_file}")
      message(FATAL_ERROR "${where}: DIRECTORIES: cannot tell the name of a file from the paths around it: "
                          "${_file}")
    endif()
    string(REGEX MATCH "[${_tarvos_onefile_controls}]" _control "${_file}")
    if(NOT _control STREQUAL "")
      message(FATAL_ERROR "${where}: DIRECTORIES: a file's name holds a control character (a line break or a "
                          "tab, say), which a build file cannot carry: ${_file}")
    endif()
    # A Makefile reads a ';' in a rule's line as the start of its recipe, and CMake writes it
    # there as it is: the build would fail, or, worse, run the rest of the name.
    string(FIND "${_file}" ";" _semicolon)
    if(NOT _semicolon EQUAL -1 AND CMAKE_GENERATOR MATCHES "Makefiles")
      message(FATAL_ERROR "${where}: DIRECTORIES: a file's name holds a ';', which a Makefile cannot name as "
                          "a dependency (Ninja can): ${_file}")
    endif()
    set(${out}_${_i} "${_file}" PARENT_SCOPE)
  endforeach()
  set(${out}_count ${_count} PARENT_SCOPE)
endfunction()

# What cmake_parse_arguments (prefix arg) left over or found without a value ends the
# configuration with one line, WHERE naming the call.
macro(_tarvos_onefile_refuse_leftover_arguments where)
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${where}: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(arg_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "${where}: no value given for ${arg_KEYWORDS_MISSING_VALUES}")
  endif()
endmacro()

function(tarvos_onefile_add_executable name)
  cmake_parse_arguments(PARSE_ARGV 1 arg
    "CONSOLE;GUI;CACHE;UAC_ADMIN;STRICT;UTF8;FAILURE_DIALOG;REQUIRE_SIGNED;START_IN_APP"
    "MAIN_MODULE;MAIN_PROGRAM;PACK_TARGET;ICON;ICON_NAME;MANIFEST;OUTPUT_NAME;EXTRACT_DIR;VERSION;COMPANY;PRODUCT;DESCRIPTION;COPYRIGHT;SIGN_COMMAND;SIGN_TIMEOUT"
    "FILES;DIRECTORIES;PACKER_OPTIONS")
  set(_where "tarvos_onefile_add_executable(${name})")
  _tarvos_onefile_refuse_leftover_arguments("${_where}")
  if(DEFINED arg_MAIN_PROGRAM)
    if(DEFINED arg_MAIN_MODULE)
      message(FATAL_ERROR "${_where}: MAIN_MODULE and MAIN_PROGRAM exclude each other (give the one main module)")
    endif()
    if(NOT TARGET "${arg_MAIN_PROGRAM}")
      message(FATAL_ERROR "${_where}: MAIN_PROGRAM must name an EXECUTABLE target")
    endif()
    get_target_property(_type "${arg_MAIN_PROGRAM}" TYPE)
    if(NOT _type STREQUAL "EXECUTABLE")
      message(FATAL_ERROR "${_where}: ${arg_MAIN_PROGRAM} is a ${_type}, not an EXECUTABLE")
    endif()
    set(arg_MAIN_MODULE "${arg_MAIN_PROGRAM}")
  else()
    if(NOT arg_MAIN_MODULE OR NOT TARGET "${arg_MAIN_MODULE}")
      message(FATAL_ERROR "${_where}: MAIN_MODULE must name a SHARED library target")
    endif()
    get_target_property(_type "${arg_MAIN_MODULE}" TYPE)
    if(NOT _type STREQUAL "SHARED_LIBRARY")
      message(FATAL_ERROR "${_where}: ${arg_MAIN_MODULE} is a ${_type}, not a SHARED library")
    endif()
  endif()
  if(NOT DEFINED arg_PACK_TARGET)
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
      set(arg_PACK_TARGET linux-x86_64)
    else()
      set(arg_PACK_TARGET windows-x86_64)
    endif()
  endif()
  if(arg_PACK_TARGET STREQUAL "linux-x86_64")
    set(_stub launcher-linux-x86_64)
    set(_suffix "")
    set(_output_folder "linux-x86_64/")
    foreach(_windows_only ICON ICON_NAME MANIFEST CONSOLE GUI UAC_ADMIN UTF8 FAILURE_DIALOG VERSION COMPANY PRODUCT
                          DESCRIPTION COPYRIGHT SIGN_COMMAND SIGN_TIMEOUT REQUIRE_SIGNED)
      if(DEFINED arg_${_windows_only} AND NOT arg_${_windows_only} STREQUAL "FALSE")
        message(FATAL_ERROR "${_where}: ${_windows_only} is for Windows executables; PACK_TARGET is linux-x86_64")
      endif()
    endforeach()
  elseif(arg_PACK_TARGET STREQUAL "windows-x86_64")
    set(_stub launcher.exe)
    set(_suffix ".exe")
    set(_output_folder "")
  else()
    message(FATAL_ERROR "${_where}: PACK_TARGET is windows-x86_64 or linux-x86_64, not '${arg_PACK_TARGET}'")
  endif()
  if(arg_CONSOLE AND arg_GUI)
    message(FATAL_ERROR "${_where}: CONSOLE and GUI exclude each other")
  endif()
  # The packer refuses these combinations too, but only when the build runs.
  if(arg_CACHE AND DEFINED arg_EXTRACT_DIR)
    message(FATAL_ERROR "${_where}: CACHE and EXTRACT_DIR exclude each other (CACHE is a "
                        "shorthand for an EXTRACT_DIR)")
  endif()
  if(DEFINED arg_MANIFEST AND arg_UAC_ADMIN)
    message(FATAL_ERROR "${_where}: MANIFEST and UAC_ADMIN exclude each other (UAC_ADMIN "
                        "changes our manifest; put the execution level in yours)")
  endif()
  if(DEFINED arg_SIGN_TIMEOUT AND NOT DEFINED arg_SIGN_COMMAND)
    message(FATAL_ERROR "${_where}: SIGN_TIMEOUT needs SIGN_COMMAND (it limits each run of that command)")
  endif()
  foreach(_text COMPANY PRODUCT DESCRIPTION COPYRIGHT)
    if(DEFINED arg_${_text} AND NOT DEFINED arg_VERSION)
      message(FATAL_ERROR "${_where}: ${_text} needs VERSION A.B.C.D (version information "
                          "always carries a file version)")
    endif()
  endforeach()

  set(_output_name "${name}")
  if(arg_OUTPUT_NAME)
    set(_output_name "${arg_OUTPUT_NAME}")
  endif()
  # The exe's name is also the name of the build's output file, which CMake reads as a list.
  string(FIND "${_output_name}" "$<" _genex)
  string(FIND "${_output_name}" ";" _semicolon)
  if(NOT _genex EQUAL -1 OR NOT _semicolon EQUAL -1)
    message(FATAL_ERROR "${_where}: OUTPUT_NAME holds a generator expression or a ';', which CMake cannot keep "
                        "in the name of a file the build makes: write the name itself")
  endif()
  _tarvos_onefile_refuse_unsafe_text("${_where}" OUTPUT_NAME "${_output_name}")
  # A Linux executable has no extension, so its name in the binary folder would be the custom
  # target's own, which the build tool cannot tell apart: it gets a folder of its own.
  set(_exe "${CMAKE_CURRENT_BINARY_DIR}/${_output_folder}${_output_name}${_suffix}")
  set(_staging "${CMAKE_CURRENT_BINARY_DIR}/${name}.tarvos-onefile")
  # The list of every file the exe is made of, written at configure time (and again when a
  # listed folder gains or loses a file, which makes CMake configure again): it changes when a
  # file is added or removed, and being an input of the packing it makes the exe follow.
  set(_inputs_file "${CMAKE_CURRENT_BINARY_DIR}/${name}.tarvos-onefile-inputs.txt")
  set(_main "${arg_MAIN_MODULE}")

  set(_depends "${_main}" "$<TARGET_FILE:${_main}>" "$<TARGET_RUNTIME_DLLS:${_main}>"
      "${TARVOS_ONEFILE_PACKER}" "${_tarvos_onefile_share}/${_stub}" "${_inputs_file}")
  set(_inputs)
  set(_copy_files)
  # The files listed and found, _listed_1, _listed_2, ...: each becomes a dependency of its
  # own (add_custom_command APPEND, below), as a list would split or join their names.
  set(_listed_count 0)
  foreach(_file IN LISTS arg_FILES)
    _tarvos_onefile_refuse_unsafe_text("${_where}" FILES "${_file}")
    get_filename_component(_file "${_file}" ABSOLUTE)
    list(APPEND _copy_files COMMAND "${CMAKE_COMMAND}" -E copy "${_file}" "${_staging}/")
    math(EXPR _listed_count "${_listed_count} + 1")
    set(_listed_${_listed_count} "${_file}")
    string(APPEND _inputs "file ${_file}\n")
  endforeach()
  set(_copy_directories)
  foreach(_directory IN LISTS arg_DIRECTORIES)
    _tarvos_onefile_refuse_unsafe_text("${_where}" DIRECTORIES "${_directory}")
    get_filename_component(_directory "${_directory}" ABSOLUTE)
    get_filename_component(_leaf "${_directory}" NAME)
    list(APPEND _copy_directories
         COMMAND "${CMAKE_COMMAND}" -E copy_directory "${_directory}" "${_staging}/${_leaf}")
    _tarvos_onefile_files_below(_inside "${_where}" "${_directory}")
    string(APPEND _inputs "folder ${_directory}\n")
    foreach(_i RANGE 1 ${_inside_count})
      if(_i GREATER _inside_count)  # RANGE 1 0 still counts 1 and 0
        break()
      endif()
      math(EXPR _listed_count "${_listed_count} + 1")
      set(_listed_${_listed_count} "${_inside_${_i}}")
      string(APPEND _inputs "file ${_inside_${_i}}\n")
    endforeach()
  endforeach()

  # The flags, which carry no text of the caller's, make one list; every keyword with a value
  # makes one argument of its own (_tarvos_onefile_value_argument), "" when not given, which
  # the expansion of the command's lists drops.
  set(_options --quiet --target "${arg_PACK_TARGET}")
  if(arg_START_IN_APP)
    list(APPEND _options --start-in app)
  endif()
  foreach(_flag CONSOLE GUI CACHE UAC_ADMIN STRICT UTF8 FAILURE_DIALOG REQUIRE_SIGNED)
    if(arg_${_flag})
      string(TOLOWER "--${_flag}" _option)
      string(REPLACE "_" "-" _option "${_option}")
      list(APPEND _options "${_option}")
    endif()
  endforeach()
  foreach(_file ICON MANIFEST)
    set(_${_file}_argument "")
    set(_${_file}_depend "")
    # An ICON whose value CMake takes for false (ICON "") has always been left out.
    if((_file STREQUAL "ICON" AND arg_ICON) OR (_file STREQUAL "MANIFEST" AND DEFINED arg_MANIFEST))
      _tarvos_onefile_refuse_unsafe_text("${_where}" ${_file} "${arg_${_file}}")
      get_filename_component(_path "${arg_${_file}}" ABSOLUTE)
      string(TOLOWER "${_file}" _kind)
      _tarvos_onefile_value_argument(_${_file}_argument "--${_kind}" "${_path}")
      # The same escaping for DEPENDS, which expands lists as well.
      string(REPLACE ";" "\\;" _${_file}_depend "${_path}")
      string(APPEND _inputs "${_kind} ${_path}\n")
    endif()
  endforeach()
  # SIGN_COMMAND is the whole command, one argument: the packer splits it by its own rules.
  foreach(_keyword ICON_NAME EXTRACT_DIR VERSION COMPANY PRODUCT DESCRIPTION COPYRIGHT SIGN_COMMAND SIGN_TIMEOUT)
    set(_${_keyword}_argument "")
    if(DEFINED arg_${_keyword})
      string(TOLOWER "--${_keyword}" _option)
      string(REPLACE "_" "-" _option "${_option}")
      if(_keyword STREQUAL "VERSION")
        set(_option --file-version)
      endif()
      _tarvos_onefile_refuse_unsafe_text("${_where}" ${_keyword} "${arg_${_keyword}}")
      _tarvos_onefile_value_argument(_${_keyword}_argument "${_option}" "${arg_${_keyword}}")
    endif()
  endforeach()
  _tarvos_onefile_write_if_changed("${_inputs_file}" "${_inputs}")

  # The staging folder is made afresh each time, so a file dropped from the lists is dropped
  # from the exe too. A main module without runtime DLLs copies none. The packer runs in the
  # current source folder, where relative paths in PACKER_OPTIONS are meant to start.
  set(_runtime_dlls "$<TARGET_RUNTIME_DLLS:${_main}>")
  add_custom_command(OUTPUT "${_exe}"
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${_staging}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${_staging}"
    COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:${_main}>" "${_staging}/"
    COMMAND "$<IF:$<BOOL:${_runtime_dlls}>,${CMAKE_COMMAND};-E;copy;${_runtime_dlls};${_staging}/,${CMAKE_COMMAND};-E;true>"
    ${_copy_files}
    ${_copy_directories}
    COMMAND "${TARVOS_ONEFILE_PACKER}" build "${_staging}"
            --main "$<TARGET_FILE_NAME:${_main}>" --output "${_exe}"
            ${_options} "${_ICON_argument}" "${_ICON_NAME_argument}" "${_MANIFEST_argument}" "${_EXTRACT_DIR_argument}"
            "${_VERSION_argument}" "${_COMPANY_argument}" "${_PRODUCT_argument}"
            "${_DESCRIPTION_argument}" "${_COPYRIGHT_argument}"
            "${_SIGN_COMMAND_argument}" "${_SIGN_TIMEOUT_argument}"
            ${arg_PACKER_OPTIONS}
    DEPENDS ${_depends} "${_ICON_depend}" "${_MANIFEST_depend}"
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    COMMENT "Packing ${_output_name}${_suffix}"
    COMMAND_EXPAND_LISTS
    VERBATIM)
  # One quoted argument each: DEPENDS reads it as a list, so its ';' is escaped, and no
  # neighbour is there for a '[' or ']' in it to join.
  foreach(_i RANGE 1 ${_listed_count})
    if(_i GREATER _listed_count)  # RANGE 1 0 still counts 1 and 0
      break()
    endif()
    string(REPLACE ";" "\\;" _escaped "${_listed_${_i}}")
    add_custom_command(OUTPUT "${_exe}" APPEND DEPENDS "${_escaped}")
  endforeach()
  add_custom_target("${name}" ALL DEPENDS "${_exe}")
  set_target_properties("${name}" PROPERTIES TARVOS_ONEFILE_OUTPUT "${_exe}")
endfunction()

# install(TARGETS) refuses a custom target, so the exe is installed as the file it is, with the
# permissions of a program.
function(tarvos_onefile_install)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;DESTINATION;COMPONENT" "")
  set(_where "tarvos_onefile_install(${arg_TARGET})")
  _tarvos_onefile_refuse_leftover_arguments("${_where}")
  if(NOT DEFINED arg_TARGET OR NOT DEFINED arg_DESTINATION)
    message(FATAL_ERROR "${_where}: TARGET <name> and DESTINATION <dir> are required")
  endif()
  if(TARGET "${arg_TARGET}")
    get_target_property(_exe "${arg_TARGET}" TARVOS_ONEFILE_OUTPUT)
  endif()
  if(NOT _exe)
    message(FATAL_ERROR "${_where}: ${arg_TARGET} is not a target made by tarvos_onefile_add_executable "
                        "(call that first)")
  endif()
  set(_component)
  if(DEFINED arg_COMPONENT)
    set(_component COMPONENT "${arg_COMPONENT}")
  endif()
  install(PROGRAMS "${_exe}" DESTINATION "${arg_DESTINATION}" ${_component})
endfunction()
