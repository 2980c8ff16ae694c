#pragma once
// What a quarlen-cli command takes, declared once: its inputs and options, each setting's option made
// from the setting's declaration (name, range, default, help). The parser, its errors, the usage line
// and --help are all built from that declaration.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/rng.h"
#include "core/setting_spec.h"

namespace quarlen::cli {

using Args = std::vector<std::string>;

// Bad usage: quarlen-cli prints the message and the command's usage line and exits with 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One option of a command. An option of a setting takes its flag, range, default and help from the
// setting's declaration; any other option carries its own help.
struct OptionSpec {
    std::string flag = {};   // "-o", "--seed"
    std::string value = {};  // the value's name in the usage line ("OUT"); none for a switch (--flip-y),
                             // which takes no value
    std::string help = {};   // what it does (a setting's help comes from its declaration)
    const SettingSpec* setting = nullptr;
    bool required = false;          // shown without brackets in the usage line
    std::string default_text = {};  // said instead of a setting's own default when that depends on other options
    int group = 0;                  // neighbouring options of one nonzero group share a pair of brackets in the usage
};

// The option of a setting (it must have a flag).
OptionSpec setting_option(const SettingSpec& setting);
// A switch: an option that takes no value ("--normal-map"); ParsedArgs::has tells whether it was given.
OptionSpec switch_option(std::string flag, std::string help);
// -o OUT, required, with what the command writes there.
OptionSpec output_option(std::string help);
// --seed S, which makes a run reproducible.
OptionSpec seed_option();

class ParsedArgs;

// A command: its name, what it does, its inputs and options in the order of its usage line, and what
// runs it (throwing UsageError for bad usage and any other exception for a failure).
struct CommandSpec {
    std::string name = {};
    std::string summary = {};                   // one line
    std::vector<std::string> positionals = {};  // "IN", "MASK": each required, in order
    std::vector<OptionSpec> options = {};
    int (*run)(const ParsedArgs& args) = nullptr;
    std::string notes = {};  // printed by --help after the options
};

// "fix IN -o OUT [--beach-width W] ..." (without "quarlen-cli ").
std::string usage_line(const CommandSpec& command);
// What `quarlen-cli <command> --help` prints: the usage line, the summary, every option with its range
// and default, then the notes.
std::string help_text(const CommandSpec& command);

// A command's arguments, checked against its declaration.
class ParsedArgs {
public:
    std::vector<std::string> positional;  // as many as the command has inputs

    bool has(const std::string& flag) const { return values_.count(flag) != 0; }
    std::optional<std::string> get(const std::string& flag) const;
    // The value of a required option such as -o.
    std::string required(const std::string& flag) const;
    // A setting's value: a number in its range (a whole number for an integer setting), or its default
    // when the option is absent.
    double real(const SettingSpec& setting) const;
    int integer(const SettingSpec& setting) const;
    // The same with another default, for a setting whose default depends on other options.
    double real_or(const SettingSpec& setting, double fallback) const;
    int integer_or(const SettingSpec& setting, int fallback) const;
    // A whole number in [lo, hi] for an option that is no setting, or `fallback` when absent.
    long long whole_number(const std::string& flag, long long fallback, long long lo, long long hi) const;

private:
    friend ParsedArgs parse_args(const Args& args, const CommandSpec& command);
    std::map<std::string, std::string> values_;  // "--islands" -> "5"
};

// Splits `args` into the command's inputs and option values ("--beach 5" or "--beach=5"). "--" ends the
// options: every argument after it is an input. Unknown options, missing values, options given twice
// and a wrong number of inputs are usage errors.
ParsedArgs parse_args(const Args& args, const CommandSpec& command);

// The generator of a run: seeded by --seed S (0 ... 2^32 - 1) for a reproducible run, else unseeded.
Rng rng_from(const ParsedArgs& args);

// Prints one log line to standard output, as the windows log them.
LogFn stdout_log();

}  // namespace quarlen::cli
