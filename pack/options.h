// Command-line options of one subcommand: "--name VALUE", "--name=VALUE" and "--flag"; "--"
// ends the options; anything else is positional. Each subcommand declares its own.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace pack {

// A mistake in how the program was called: reported with a hint to --help.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& line) : std::runtime_error(line) {}
};

class OptionParser {
public:
    explicit OptionParser(std::string command) : command_(std::move(command)) {}

    void value(const std::string& name, std::string* out, bool* given = nullptr);
    void flag(const std::string& name, bool* out);

    // Fills the declared outputs; returns the positional arguments. Throws UsageError on an
    // unknown option, a missing value or an option given twice.
    std::vector<std::string> parse(const std::vector<std::string>& args);

private:
    struct Option {
        std::string name;
        bool takes_value;
        std::string* value;
        bool* given;
        bool seen = false;
    };
    std::string command_;
    std::vector<Option> options_;
};

// A whole number from LOW to HIGH, as given to OPTION; UsageError otherwise.
int parse_int_option(const std::string& option, const std::string& text, int low, int high);

}  // namespace pack
