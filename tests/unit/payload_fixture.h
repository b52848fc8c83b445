// Native-only payload helpers: an independent frame writer and the reader over a fake block.
#pragma once

#include <string>

#include "tests/common/payload_builder.h"

// The frame the zstd command writes for `content` read from standard input.
std::string zstd_command_frame(const std::string& content);

// Makes `block` the fake executable's payload block and opens the reader over it.
void open_reader_over(const std::string& block);
