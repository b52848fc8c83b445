// The subcommand info: what an executable made by build or embed carries besides its files.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "pack/commands.h"
#include "pack/error.h"
#include "pack/exe/extract_dir_setting.h"
#include "pack/extract_dir_spec.h"
#include "pack/locate_block.h"
#include "pack/mapped_file.h"
#include "pack/options.h"

namespace pack {

int run_info(const std::vector<std::string>& args) {
    OptionParser parser("info");
    std::vector<std::string> positional = parser.parse(args);
    if (positional.empty()) throw UsageError("info: missing FILE.exe");
    if (positional.size() > 1) throw UsageError("info: unexpected argument '" + printable(positional[1]) + "'");
    const std::string& path = positional[0];

    MappedFile file(path);
    ByteView block = find_pe_section(file.bytes(), ".tvpay", path);
    std::optional<ByteView> settings = find_optional_pe_section(file.bytes(), ".tvcfg", path);
    std::string spec = settings ? exe::stored_settings(settings->data, settings->size, path).spec
                                : std::string(kBuiltInExtractDirSpec);
    printf("payload: %zu bytes\n", block.size);
    printf("extract dir: %s (%s, %s)\n", spec.c_str(), settings ? "stored" : "built-in",
           spec_is_cached(spec) ? "cached: the same directory on every start" : "a fresh directory on every start");
    if (fflush(stdout) != 0 || ferror(stdout)) fail("standard output", std::string("cannot write: ") + strerror(errno));
    return 0;
}

}  // namespace pack
