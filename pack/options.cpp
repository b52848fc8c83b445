/*
 * Subcommands declare options with pointers to their outputs, then parse walks the arguments once,
 * writing through those pointers and returning the rest in order; the outputs must outlive parse,
 * and each option may appear once.
 */
#include "pack/options.h"

#include "pack/error.h"

namespace pack {

void OptionParser::value(const std::string& name, std::string* out, bool* given) {
    options_.push_back(Option{name, true, out, given});
}

// A flag keeps its output in the given slot, so parse sets it true the same way it marks a value
// as given.
void OptionParser::flag(const std::string& name, bool* out) { options_.push_back(Option{name, false, nullptr, out}); }

std::vector<std::string> OptionParser::parse(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        }
        // A lone "-" is positional; "-x" goes to the lookup and fails unless declared.
        if (arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        // The name ends at the first '=', so "--out=a=b" gives "--out" the value "a=b".
        size_t equals = arg.find('=');
        std::string name = arg.substr(0, equals);
        Option* option = nullptr;
        for (Option& candidate : options_) {
            if (candidate.name == name) option = &candidate;
        }
        if (!option) throw UsageError(command_ + ": unknown option '" + printable(name) + "'");
        if (option->seen) throw UsageError(command_ + ": option " + name + " given twice");
        option->seen = true;
        if (option->given) *option->given = true;
        if (!option->takes_value) {
            if (equals != std::string::npos) throw UsageError(command_ + ": option " + name + " takes no value");
            continue;
        }
        if (equals != std::string::npos) {
            *option->value = arg.substr(equals + 1);
        } else {
            // Without '=', the next argument is the value, even one starting with '-'.
            if (i + 1 == args.size()) throw UsageError(command_ + ": option " + name + " needs a value");
            *option->value = args[++i];
        }
    }
    return positional;
}

int parse_int_option(const std::string& option, const std::string& text, int low, int high) {
    // At most nine digits, so stoi cannot overflow an int; signs are refused, and "08" gives 8.
    bool digits = !text.empty() && text.size() <= 9;
    for (char c : text) digits = digits && c >= '0' && c <= '9';
    int value = digits ? std::stoi(text) : -1;
    if (!digits || value < low || value > high) {
        throw UsageError(option + " " + printable(text) + ": must be a whole number from " + std::to_string(low) +
                         " to " + std::to_string(high));
    }
    return value;
}

}  // namespace pack
