#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "pack/commands.h"
#include "pack/error.h"
#include "pack/list_entries.h"
#include "pack/mapped_file.h"
#include "pack/options.h"
#include "pack/os/os.h"

namespace pack {

int run_list(const std::vector<std::string>& args) {
    OptionParser parser("list");
    std::vector<std::string> positional = parser.parse(args);
    if (positional.empty()) throw UsageError("list: missing FILE");
    if (positional.size() > 1) throw UsageError("list: unexpected argument '" + printable(positional[1]) + "'");
    const std::string& path = positional[0];

    MappedFile file(path);
    list_entries(file.bytes(), path, [](uint64_t size, const std::string& name, const std::string& mark) {
        // A name from a block made elsewhere may hold a C1 or bidi control, which would rewrite
        // or reorder the listing on a terminal; its backslashes separate folders.
        if (!os::write_standard_output(std::to_string(size) + "\t" + printable(name, PathStyle::windows) +
                                       (mark.empty() ? "" : "\t" + mark) + "\n")) {
            fail("standard output", std::string("cannot write: ") + strerror(errno));
        }
    });
    if (fflush(stdout) != 0 || ferror(stdout)) fail("standard output", std::string("cannot write: ") + strerror(errno));
    return 0;
}

}  // namespace pack
