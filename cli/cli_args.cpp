/*
 * Turns a command's arguments into checked values and writes its usage line and help from the same
 * CommandSpec, so that parsing and help share one list of options. parse_args sorts the arguments
 * into positionals and a map from flag to text, without looking at numbers. Conversion and range
 * checks come later, when a command asks ParsedArgs for a setting. Bad input from the user is
 * thrown as UsageError at either stage.
 */
#include "cli/cli_args.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>

namespace quarlen::cli {
namespace {

constexpr std::size_t HELP_COLUMN = 24;  // where an option's help starts in --help
constexpr std::size_t HELP_WIDTH = 100;  // --help wraps its lines before this column

// A lone "-" is too short to be an option, so it counts as a positional, as do "-5" and "-.5".
bool looks_like_option(const std::string& a) {
    // A leading "-" followed by a digit or a point is a negative number, not an option.
    return a.size() > 1 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1])) && a[1] != '.';
}

// The pointer leads into command.options and is valid only as long as that list is; null means the
// command has no such flag.
const OptionSpec* find_option(const CommandSpec& command, const std::string& flag) {
    for (const OptionSpec& option : command.options)
        if (option.flag == flag) return &option;
    return nullptr;
}

// "--islands N", or the flag alone for an option without a value name.
std::string flag_and_value(const OptionSpec& option) {
    return option.value.empty() ? option.flag : option.flag + " " + option.value;
}

// What --help says of a setting's range and default.
std::string range_and_default(const OptionSpec& option) {
    const SettingSpec& s = *option.setting;
    std::string text = "Range: " + setting_number(s.min) + " to " + setting_number(s.max);
    if (s.is_integer()) text += ", whole numbers";
    text += "; default: " + (option.default_text.empty() ? setting_number(s.initial) : option.default_text) + ".";
    return text;
}

std::string option_help(const OptionSpec& option) {
    if (!option.setting) return option.help;
    return std::string(option.setting->tooltip) + " " + range_and_default(option);
}

// `text` broken into lines before HELP_WIDTH, each but the first indented to HELP_COLUMN.
std::string wrapped(const std::string& text) {
    // Reading word by word collapses line breaks and repeated spaces in the text to single spaces.
    std::istringstream words(text);
    std::string word, out, line;
    const std::size_t room = HELP_WIDTH - HELP_COLUMN;
    while (words >> word) {
        // The 1 is the joining space. With room for 76 characters, a line of 70 still takes a word
        // of 5 but not one of 6. A word longer than the room is left whole on a line of its own.
        if (!line.empty() && line.size() + 1 + word.size() > room) {
            out += line + "\n" + std::string(HELP_COLUMN, ' ');
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + line;
}

[[noreturn]] void out_of_range(const std::string& flag, const std::string& lo, const std::string& hi) {
    throw UsageError(flag + " must lie in " + lo + " ... " + hi);
}

double parse_real(const std::string& flag, const std::string& text) {
    double value = 0.0;
    const char* last = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), last, value);
    // from_chars stops at the first character it can't use, so "12abc" is caught by ptr != last.
    // It accepts "inf" and "nan", which only the isfinite test turns away. It ignores the locale
    // and takes neither leading blanks nor a leading "+".
    if (text.empty() || ec != std::errc() || ptr != last || !std::isfinite(value))
        throw UsageError(flag + " takes a number, not '" + text + "'");
    return value;
}

long long parse_whole(const std::string& flag, const std::string& text) {
    long long value = 0;
    const char* last = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), last, value);
    // "3.5" stops at the point and is refused; a number too large for long long sets ec and gets
    // the same message.
    if (text.empty() || ec != std::errc() || ptr != last)
        throw UsageError(flag + " takes a whole number, not '" + text + "'");
    return value;
}

}  // namespace

// The option keeps a pointer to the setting, so the setting must outlive it. Its help, range and
// default are read through that pointer when the help is written.
OptionSpec setting_option(const SettingSpec& setting) {
    if (!setting.cli_flag) throw std::logic_error(std::string("the setting ") + setting.label + " has no option");
    OptionSpec option;
    option.flag = setting.cli_flag;
    option.value = setting.cli_value;
    option.setting = &setting;
    return option;
}

// An empty value name together with no setting is what parse_args recognises as a switch.
OptionSpec switch_option(std::string flag, std::string help) { return {std::move(flag), "", std::move(help)}; }

OptionSpec output_option(std::string help) {
    OptionSpec option{"-o", "OUT", std::move(help)};
    option.required = true;
    return option;
}

OptionSpec seed_option() {
    return {"--seed", "S",
            "Makes the run reproducible: every random draw comes from this seed. Range: 0 to 4294967295; "
            "default: a new seed for every run."};
}

std::string usage_line(const CommandSpec& command) {
    std::string line = command.name;
    for (const std::string& input : command.positionals) line.append(" ").append(input);
    for (std::size_t i = 0; i < command.options.size(); ++i) {
        const OptionSpec& option = command.options[i];
        std::string entry = flag_and_value(option);
        // Neighbouring options with the same non-zero group share one pair of brackets, as in
        // "[--a X --b Y]". The inner ++i consumes them, so the outer loop doesn't list them again.
        // The first option of the group decides whether the brackets appear.
        while (option.group != 0 && i + 1 < command.options.size() && command.options[i + 1].group == option.group)
            entry.append(" ").append(flag_and_value(command.options[++i]));
        line += option.required ? " " : " [";
        line += entry;
        if (!option.required) line += "]";
    }
    return line;
}

std::string help_text(const CommandSpec& command) {
    std::string text = "Usage: quarlen-cli " + usage_line(command) + "\n" + command.summary + "\n";
    if (!command.options.empty()) {
        text += "\nOptions:\n";
        for (const OptionSpec& option : command.options) {
            std::string name = "  " + flag_and_value(option);
            // "  --islands N" has 13 characters and gets 11 spaces to reach column 24. Names of up
            // to 22 characters fit, which leaves at least two spaces; longer ones push the help to
            // the next line.
            name += name.size() + 1 < HELP_COLUMN ? std::string(HELP_COLUMN - name.size(), ' ')
                                                  : "\n" + std::string(HELP_COLUMN, ' ');
            text += name + wrapped(option_help(option)) + "\n";
        }
    }
    if (!command.notes.empty()) text += "\n" + command.notes;
    return text;
}

// A switch that was given yields an empty string, and nullopt means that the flag was absent.
std::optional<std::string> ParsedArgs::get(const std::string& flag) const {
    auto it = values_.find(flag);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::string ParsedArgs::required(const std::string& flag) const {
    const auto value = get(flag);
    // An empty value, as from -o "", counts as missing too.
    if (!value || value->empty()) throw UsageError("missing " + flag + " OUT");
    return *value;
}

double ParsedArgs::real_or(const SettingSpec& setting, double fallback) const {
    const auto text = get(setting.cli_flag);
    // The fallback is returned as it is, without a range check or rounding, even for an integer
    // setting.
    if (!text) return fallback;
    if (setting.is_integer()) return static_cast<double>(integer_or(setting, static_cast<int>(fallback)));
    const double value = parse_real(setting.cli_flag, *text);
    if (value < setting.min || value > setting.max)
        out_of_range(setting.cli_flag, setting_number(setting.min), setting_number(setting.max));
    return value;
}

int ParsedArgs::integer_or(const SettingSpec& setting, int fallback) const {
    // Fractional limits are narrowed to the whole numbers inside them: 0.5 to 3.7 allows 1 to 3.
    // The cast to int below relies on these limits fitting in an int.
    const long long lo = static_cast<long long>(std::ceil(setting.min));
    const long long hi = static_cast<long long>(std::floor(setting.max));
    return static_cast<int>(whole_number(setting.cli_flag, fallback, lo, hi));
}

double ParsedArgs::real(const SettingSpec& setting) const { return real_or(setting, setting.initial); }

int ParsedArgs::integer(const SettingSpec& setting) const {
    // The cast cuts off any fraction of the initial value.
    return integer_or(setting, static_cast<int>(setting.initial));
}

long long ParsedArgs::whole_number(const std::string& flag, long long fallback, long long lo, long long hi) const {
    const auto text = get(flag);
    if (!text) return fallback;
    const long long value = parse_whole(flag, *text);
    if (value < lo || value > hi) out_of_range(flag, std::to_string(lo), std::to_string(hi));
    return value;
}

ParsedArgs parse_args(const Args& args, const CommandSpec& command) {
    ParsedArgs parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {  // ends the options: what follows are file names, even those beginning with "-"
            parsed.positional.insert(parsed.positional.end(), args.begin() + std::ptrdiff_t(i) + 1, args.end());
            break;
        }
        if (!looks_like_option(a)) {
            parsed.positional.push_back(a);
            continue;
        }
        std::string flag = a;
        std::optional<std::string> value;
        // Only "--" options may carry their value after "=", split at the first one, so
        // "--name=a=b" gives "a=b". "-o=x" is looked up whole as a flag.
        if (auto eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) == 0) {
            flag = a.substr(0, eq);
            value = a.substr(eq + 1);
        }
        const OptionSpec* option = find_option(command, flag);
        if (!option) throw UsageError("unknown option " + flag);
        const bool is_switch = option->value.empty() && !option->setting;
        if (is_switch && value) throw UsageError("option " + flag + " takes no value");
        if (is_switch) value = "";
        if (!value) {
            if (i + 1 >= args.size()) throw UsageError("option " + flag + " needs a value");
            // The next argument is taken whatever it looks like, which lets a negative number be a
            // value. The ++i keeps it from being parsed again as an argument.
            value = args[++i];
        }
        if (parsed.values_.count(flag)) throw UsageError("option " + flag + " given twice");
        parsed.values_[flag] = *value;
    }
    // The count is checked after the loop because inputs and options may come in any order. In the
    // surplus case, index `inputs` is the first argument too many.
    const std::size_t inputs = command.positionals.size();
    if (parsed.positional.size() < inputs) throw UsageError("missing input file");
    if (parsed.positional.size() > inputs) throw UsageError("unexpected argument '" + parsed.positional[inputs] + "'");
    return parsed;
}

Rng rng_from(const ParsedArgs& args) {
    if (!args.has("--seed")) return Rng::unseeded();
    // The range check ensures the seed fits in 32 bits, so the cast loses nothing.
    return Rng(static_cast<std::uint32_t>(args.whole_number("--seed", 0, 0, 4294967295LL)));
}

LogFn stdout_log() {
    // Flushing after each line shows progress at once, even when the output goes to a pipe or
    // file.
    return [](const std::string& line) { std::cout << line << '\n' << std::flush; };
}

}  // namespace quarlen::cli
