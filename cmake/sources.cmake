# Source lists shared by the host build, the cross build and the Windows-side test build.
set(TARVOS_TOP ${CMAKE_CURRENT_LIST_DIR}/..)

# The launcher's logic: operating-system independent, built for Linux and Windows alike.
set(LAUNCHER_LOGIC_SOURCES
  ${TARVOS_TOP}/cache/cache_content_check.cpp
  ${TARVOS_TOP}/cache/cache_siblings.cpp
  ${TARVOS_TOP}/cache/cache_stamp.cpp
  ${TARVOS_TOP}/cache/directory_location.cpp
  ${TARVOS_TOP}/cache/leftover_copy.cpp
  ${TARVOS_TOP}/cache/old_versions.cpp
  ${TARVOS_TOP}/child/child_command_line.cpp
  ${TARVOS_TOP}/child/child_launch.cpp
  ${TARVOS_TOP}/child/extraction_directory_hold.cpp
  ${TARVOS_TOP}/child/leftover_runs.cpp
  ${TARVOS_TOP}/child/console_cleanup.cpp
  ${TARVOS_TOP}/launcher/cached_sequence.cpp
  ${TARVOS_TOP}/launcher/directory_spec.cpp
  ${TARVOS_TOP}/launcher/failure.cpp
  ${TARVOS_TOP}/launcher/launch_sequence.cpp
  ${TARVOS_TOP}/launcher/parent_check.cpp
  ${TARVOS_TOP}/launcher/missing_import.cpp
  ${TARVOS_TOP}/launcher/parent_environment.cpp
  ${TARVOS_TOP}/launcher/run_state.cpp
  ${TARVOS_TOP}/paths/bounded_text.cpp
  ${TARVOS_TOP}/paths/decimal_text.cpp
  ${TARVOS_TOP}/paths/environment.cpp
  ${TARVOS_TOP}/paths/program_path.cpp
  ${TARVOS_TOP}/paths/random_component.cpp
  ${TARVOS_TOP}/paths/spec_expansion.cpp
  ${TARVOS_TOP}/payload/extraction.cpp
  ${TARVOS_TOP}/payload/payload_block.cpp
  ${TARVOS_TOP}/payload/payload_reader.cpp
)

# The seam, real: the launcher and the Windows-side tests.
set(PLATFORM_WIN32_SOURCES
  ${TARVOS_TOP}/platform/win32/cache_files.cpp
  ${TARVOS_TOP}/platform/win32/directory_listing.cpp
  ${TARVOS_TOP}/platform/win32/elevation.cpp
  ${TARVOS_TOP}/platform/win32/environment.cpp
  ${TARVOS_TOP}/platform/win32/errors.cpp
  ${TARVOS_TOP}/platform/win32/failure_dialog.cpp
  ${TARVOS_TOP}/platform/win32/files.cpp
  ${TARVOS_TOP}/platform/win32/folders.cpp
  ${TARVOS_TOP}/platform/win32/image.cpp
  ${TARVOS_TOP}/platform/win32/paths.cpp
  ${TARVOS_TOP}/platform/win32/system.cpp
  ${TARVOS_TOP}/platform/win32/private_directory.cpp
  ${TARVOS_TOP}/platform/win32/processes.cpp
  ${TARVOS_TOP}/platform/win32/shell32.cpp
  ${TARVOS_TOP}/platform/win32/tree_removal.cpp
)
set(PLATFORM_WIN32_LIBRARIES psapi)

# The seam, fake: native tests.
set(PLATFORM_FAKE_SOURCES
  ${TARVOS_TOP}/platform/fake/abort.cpp
  ${TARVOS_TOP}/platform/fake/cache_files.cpp
  ${TARVOS_TOP}/platform/fake/directory_listing.cpp
  ${TARVOS_TOP}/platform/fake/environment.cpp
  ${TARVOS_TOP}/platform/fake/errors.cpp
  ${TARVOS_TOP}/platform/fake/failure_dialog.cpp
  ${TARVOS_TOP}/platform/fake/files.cpp
  ${TARVOS_TOP}/platform/fake/image.cpp
  ${TARVOS_TOP}/platform/fake/paths.cpp
  ${TARVOS_TOP}/platform/fake/settings.cpp
  ${TARVOS_TOP}/platform/fake/private_directory.cpp
  ${TARVOS_TOP}/platform/fake/processes.cpp
  ${TARVOS_TOP}/platform/fake/folders.cpp
  ${TARVOS_TOP}/platform/fake/system.cpp
  ${TARVOS_TOP}/platform/fake/state.cpp
  ${TARVOS_TOP}/platform/fake/tree_removal.cpp
)

# Warnings for our own code.
set(TARVOS_WARNINGS -Wall -Wextra -Wno-unused-parameter)
