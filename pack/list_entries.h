// What `list` shows of a file, as data: the entries of the payload block in a block file or in
// an executable's ".tvpay" section, and for each program or library among them whether its
// signature matches it. Works on bytes in memory, not on a path.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>

#include "pack/block_reader.h"

namespace pack {

// Calls ON_LINE with each entry's size, UTF-8 name and mark, in stream order. The mark is ""
// for an entry that does not start as a PE file (found by content, as the pack-time checks
// find them), else "signed", "unsigned" or "signature does not match" (sign/authenticode.h);
// the first entry's mark, when it is a program the launcher starts as it is, goes on with a tab
// and "main program" ("main program, x86 (32-bit)" for an x86 one).
// Refuses, as PackError "WHAT: PROBLEM", whatever is not a well-formed block or executable
// carrying one; ON_LINE may have been called for the entries before the problem.
void list_entries(ByteView file, const std::string& what,
                  const std::function<void(uint64_t size, const std::string& name, const std::string& mark)>& on_line);

}  // namespace pack
