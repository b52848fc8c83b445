#include <string>
#include <vector>

#include "pack/cli.h"
#include "pack/os/os.h"

// The arguments come from the seam: on Windows ARGV holds them in the ANSI code page, which
// cannot hold every name a file may have.
int main(int argc, char** argv) {
    std::vector<std::string> args = pack::os::arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& arg : args) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    return pack::run_cli(static_cast<int>(args.size()), pointers.data());
}
