# zstd for Windows, compiled from Debian's libzstd source package that scripts/setup unpacks
# into third_party/zstd. zstd_decompress is what the launcher links; zstd_full adds the
# compressor for Windows-side tests that make their own frames.
set(ZSTD_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../third_party/zstd/lib)
if(NOT EXISTS ${ZSTD_SOURCE_DIR}/zstd.h)
  message(FATAL_ERROR "zstd sources missing in ${ZSTD_SOURCE_DIR}: run scripts/setup")
endif()

file(GLOB ZSTD_COMMON_SOURCES ${ZSTD_SOURCE_DIR}/common/*.c)
file(GLOB ZSTD_DECOMPRESS_SOURCES ${ZSTD_SOURCE_DIR}/decompress/*.c)
file(GLOB ZSTD_COMPRESS_SOURCES ${ZSTD_SOURCE_DIR}/compress/*.c)

function(tarvos_zstd_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} SYSTEM PUBLIC ${ZSTD_SOURCE_DIR})
  # No legacy formats, no dictionary builder, no threads: one frame in, bytes out.
  target_compile_definitions(${name} PRIVATE ZSTD_LEGACY_SUPPORT=0 XXH_NAMESPACE=ZSTD_)
  # Each function in a section of its own, so that a link with --gc-sections keeps only the
  # ones that are called.
  target_compile_options(${name} PRIVATE -O3 -w -ffunction-sections)
endfunction()

tarvos_zstd_library(zstd_decompress ${ZSTD_COMMON_SOURCES} ${ZSTD_DECOMPRESS_SOURCES})
if(TARVOS_ZSTD_FULL)
  tarvos_zstd_library(zstd_full ${ZSTD_COMMON_SOURCES} ${ZSTD_DECOMPRESS_SOURCES}
                      ${ZSTD_COMPRESS_SOURCES})
endif()
