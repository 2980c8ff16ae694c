/*
 * Turns an optional JSON file into the table of colour and font strings that the window looks up.
 * theme_path picks the file and load_theme reads, parses and checks it, key by key, before
 * building a Theme. A missing file gives the complete default table, while a file that exists but
 * is faulty ends in a ThemeError, so a bad value never reaches a style sheet half accepted. Keys
 * absent from a good file stay absent, and Theme::value supplies the caller's fallback at lookup.
 */
#include "terrain_gui/theme.h"

#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <array>
#include <cstdint>

#include "core/regular_file.h"
#include "ui/asset_paths.h"

namespace quarlen {
namespace {

const std::array<QString, 5> kThemeKeys = {"background_color", "panel_bg", "text_color", "font_family", "font_size"};

std::string describe(const QString& path) { return "theme file '" + path.toStdString() + "'"; }

// A theme file is a few lines; anything far larger is not one.
constexpr std::int64_t MAX_THEME_BYTES = 64 * 1024;

// Must stay in step with kThemeKeys: a colour key missing here would be stored without a colour
// check.
bool is_colour_key(const QString& key) { return key == "background_color" || key == "panel_bg" || key == "text_color"; }

// A colour as the README promises it: "#RRGGBB", or a colour name (letters only, one the toolkit knows).
bool is_colour(const QString& value) {
    static const QRegularExpression hex("^#[0-9A-Fa-f]{6}$");
    // The letters-only test comes first because QColor also accepts forms such as "#FFF", which
    // this format refuses.
    static const QRegularExpression name("^[A-Za-z]+$");
    if (hex.match(value).hasMatch()) return true;
    return name.match(value).hasMatch() && QColor::isValidColorName(value);
}

// A font family is pasted into style sheets between double quotes: it may not end the quotes or the
// rule, nor hold control characters.
bool is_font_family(const QString& value) {
    for (const QChar c : value)
        if (c.category() == QChar::Other_Control || c == u'"' || c == u'\\' || c == u';' || c == u'{' || c == u'}')
            return false;
    return true;
}

// Shortened for a message: the value is outside input and may be of any length.
std::string quoted_value(const QString& value) {
    // A value of 45 characters is cut to its first 40 plus "..."; one of exactly 40 is shown
    // whole.
    constexpr int SHOWN = 40;
    const QString shown = value.size() > SHOWN ? value.left(SHOWN) + "..." : value;
    std::string text = "'";
    text += shown.toStdString();
    text += '\'';
    return text;
}

// Why `value` cannot be the theme's `key`, or "" when it can.
std::string value_problem(const QString& key, const QString& value) {
    if (is_colour_key(key) && !is_colour(value))
        return "is not a colour (a colour name or #RRGGBB): " + quoted_value(value);
    if (key == "font_family" && !is_font_family(value))
        return "is not a font family name (it holds quotes, braces, semicolons, backslashes or control characters): " +
               quoted_value(value);
    return {};
}

}  // namespace

QString Theme::value(const QString& key, const QString& fallback) const {
    const auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

Theme default_theme() {
    return Theme({{"background_color", "#000000"},
                  {"panel_bg", "#111111"},
                  {"text_color", "#FFFFFF"},
                  {"font_family", "Segoe UI"},
                  {"font_size", "11"}});
}

QString theme_path() {
    const QString beside_program = QCoreApplication::applicationDirPath() + "/assets/theme.json";
    const QString installed = installed_data_folder() + "/assets/theme.json";
    // The copy beside the program wins when both exist. When neither does, its path is returned
    // all the same, and load_theme then falls back to the defaults.
    return !QFileInfo::exists(beside_program) && QFileInfo::exists(installed) ? installed : beside_program;
}

Theme load_theme(const QString& path, std::ostream& out) {
    if (!QFileInfo::exists(path)) {
        out << "Warning: theme not found. Using default theme." << std::endl;
        return default_theme();
    }
    const SmallFile file = read_small_regular_file(path.toStdString(), MAX_THEME_BYTES);
    if (!file.problem.empty()) throw ThemeError("cannot read " + describe(path) + ": " + file.problem);

    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(file.bytes), &parse_error);
    if (parse_error.error != QJsonParseError::NoError)
        throw ThemeError(describe(path) + " is not valid JSON: " + parse_error.errorString().toStdString() +
                         " at offset " + std::to_string(parse_error.offset));
    if (!document.isObject()) throw ThemeError(describe(path) + " does not hold a JSON object");

    const QJsonObject object = document.object();
    std::map<QString, QString> values;
    for (const QString& key : kThemeKeys) {
        // Not filled from default_theme: without "panel_bg", panels become #000000 and slider
        // blocks #111111, whereas the default table gives #111111 to both.
        if (!object.contains(key)) continue;
        const QJsonValue v = object.value(key);
        // Numbers become text, so 11 and "11" are stored alike. Booleans, null, arrays and nested
        // objects are refused.
        if (v.isString())
            values[key] = v.toString();
        else if (v.isDouble())
            values[key] = QString::number(v.toDouble());
        else
            throw ThemeError(describe(path) + ": the value of '" + key.toStdString() +
                             "' must be a string or a number");
        // Runs on the converted text, so a number given for a colour, say 5, is caught here as
        // "5". The first problem throws and the values gathered so far are dropped.
        if (const std::string problem = value_problem(key, values[key]); !problem.empty())
            throw ThemeError(describe(path) + ": the value of '" + key.toStdString() + "' " + problem);
    }
    return Theme(std::move(values));
}

}  // namespace quarlen
