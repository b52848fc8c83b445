# The fuzz targets (tests/fuzz) as a build of their own beside the host build, in
# build/host/fuzz: they need clang, whose libFuzzer drives them, and the host build uses g++.
# Made only where clang++ and its fuzzer and sanitizer runtimes are there (Debian: clang-14,
# libclang-rt-14-dev; scripts/setup installs them). The fuzz.replay tests run every committed
# seed and regression input once; scripts/fuzz runs the targets for a given time.
find_program(TARVOS_FUZZ_CXX NAMES clang++-14 clang++)
find_program(TARVOS_FUZZ_CC NAMES clang-14 clang)
set(TARVOS_FUZZ_ENABLED OFF)
if(TARVOS_FUZZ_CXX AND TARVOS_FUZZ_CC)
  # A compiler without the runtimes links nothing with -fsanitize=fuzzer: ask it once.
  set(probe_dir ${CMAKE_BINARY_DIR}/fuzz_probe)
  file(WRITE ${probe_dir}/probe.cpp
       "#include <stddef.h>\n#include <stdint.h>\n"
       "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
  execute_process(
    COMMAND ${TARVOS_FUZZ_CXX} -fsanitize=fuzzer,address,undefined ${probe_dir}/probe.cpp
            -o ${probe_dir}/probe
    RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
  if(probe_result EQUAL 0)
    set(TARVOS_FUZZ_ENABLED ON)
  else()
    message(WARNING "${TARVOS_FUZZ_CXX} cannot link libFuzzer with the sanitizers "
                    "(libclang-rt-14-dev missing?): no fuzz targets")
  endif()
else()
  message(STATUS "clang++ not found: no fuzz targets")
endif()

if(TARVOS_FUZZ_ENABLED)
  include(ExternalProject)
  set(TARVOS_FUZZ_BIN ${CMAKE_BINARY_DIR}/fuzz)
  ExternalProject_Add(fuzz_targets
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/tests/fuzz
    BINARY_DIR ${TARVOS_FUZZ_BIN}
    CMAKE_ARGS
      -G Ninja
      -DCMAKE_C_COMPILER=${TARVOS_FUZZ_CC}
      -DCMAKE_CXX_COMPILER=${TARVOS_FUZZ_CXX}
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
  foreach(target list launcher cached)
    # -runs=0 with folders: every input in them once, no fuzzing.
    add_test(NAME fuzz.replay.${target}
             COMMAND ${TARVOS_FUZZ_BIN}/${target}_fuzzer -runs=0
                     ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${target}
                     ${CMAKE_SOURCE_DIR}/tests/fuzz/regressions/${target})
  endforeach()
endif()
