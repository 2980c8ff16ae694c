#pragma once
// Option parsing shared by the quarlen-cli subcommands.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/rng.h"

namespace quarlen::cli {

// Bad usage: quarlen-cli prints the message and the subcommand's usage line and exits with 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ParsedArgs {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // "--islands" -> "5"; "-o" -> path
    bool help = false;

    bool has(const std::string& name) const { return options.count(name) != 0; }
    std::optional<std::string> get(const std::string& name) const;
};

// Splits args into positional values and options; every option in `value_options` takes one value
// ("--beach 5" or "--beach=5"). Unknown options and missing values are usage errors. "--" ends the
// options: every argument after it is positional.
ParsedArgs parse_args(const std::vector<std::string>& args, const std::set<std::string>& value_options);

// A whole number in [lo, hi] (no fraction, no trailing text), or `fallback` when the option is absent.
long long int_option(const ParsedArgs& args, const std::string& name, long long fallback, long long lo, long long hi);
// A real number in [lo, hi], or `fallback` when the option is absent.
double real_option(const ParsedArgs& args, const std::string& name, double fallback, double lo, double hi);
// The value of a required option such as -o.
std::string required_option(const ParsedArgs& args, const std::string& name);
// Exactly `count` positional arguments.
void expect_positional(const ParsedArgs& args, std::size_t count);

// The generator of a run: seeded by --seed S (0 ... 2^32 - 1) for a reproducible run, else unseeded.
Rng rng_from(const ParsedArgs& args);

// Prints one log line to standard output, as the windows log it.
LogFn stdout_log();

}  // namespace quarlen::cli
