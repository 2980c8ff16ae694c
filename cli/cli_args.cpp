#include "cli/cli_args.h"

#include <charconv>
#include <cmath>
#include <iostream>

namespace quarlen::cli {

std::optional<std::string> ParsedArgs::get(const std::string& name) const {
    auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second;
}

ParsedArgs parse_args(const std::vector<std::string>& args, const std::set<std::string>& value_options) {
    ParsedArgs parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {  // ends the options: what follows are file names, even those beginning with "-"
            parsed.positional.insert(parsed.positional.end(), args.begin() + std::ptrdiff_t(i) + 1, args.end());
            break;
        }
        if (a == "--help" || a == "-h") {
            parsed.help = true;
            continue;
        }
        if (a.size() > 1 && a[0] == '-' &&
            !(a.size() > 1 && (std::isdigit(static_cast<unsigned char>(a[1])) || a[1] == '.'))) {
            std::string name = a;
            std::optional<std::string> value;
            if (auto eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) == 0) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
            }
            if (!value_options.count(name)) throw UsageError("unknown option " + name);
            if (!value) {
                if (i + 1 >= args.size()) throw UsageError("option " + name + " needs a value");
                value = args[++i];
            }
            if (parsed.options.count(name)) throw UsageError("option " + name + " given twice");
            parsed.options[name] = *value;
            continue;
        }
        parsed.positional.push_back(a);
    }
    return parsed;
}

long long int_option(const ParsedArgs& args, const std::string& name, long long fallback, long long lo, long long hi) {
    const auto text = args.get(name);
    if (!text) return fallback;
    long long value = 0;
    const char* first = text->data();
    const char* last = first + text->size();
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (text->empty() || ec != std::errc() || ptr != last)
        throw UsageError(name + " takes a whole number, not '" + *text + "'");
    if (value < lo || value > hi)
        throw UsageError(name + " must lie in " + std::to_string(lo) + " ... " + std::to_string(hi));
    return value;
}

double real_option(const ParsedArgs& args, const std::string& name, double fallback, double lo, double hi) {
    const auto text = args.get(name);
    if (!text) return fallback;
    double value = 0.0;
    const char* first = text->data();
    const char* last = first + text->size();
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (text->empty() || ec != std::errc() || ptr != last || !std::isfinite(value))
        throw UsageError(name + " takes a number, not '" + *text + "'");
    if (value < lo || value > hi) {
        char range[96];
        std::snprintf(range, sizeof range, "%g ... %g", lo, hi);
        throw UsageError(name + " must lie in " + range);
    }
    return value;
}

std::string required_option(const ParsedArgs& args, const std::string& name) {
    const auto value = args.get(name);
    if (!value || value->empty()) throw UsageError("missing " + name + " OUT");
    return *value;
}

void expect_positional(const ParsedArgs& args, std::size_t count) {
    if (args.positional.size() < count) throw UsageError("missing input file");
    if (args.positional.size() > count) throw UsageError("unexpected argument '" + args.positional[count] + "'");
}

Rng rng_from(const ParsedArgs& args) {
    if (!args.has("--seed")) return Rng::unseeded();
    return Rng(static_cast<std::uint32_t>(int_option(args, "--seed", 0, 0, 4294967295LL)));
}

LogFn stdout_log() {
    return [](const std::string& line) { std::cout << line << '\n' << std::flush; };
}

}  // namespace quarlen::cli
