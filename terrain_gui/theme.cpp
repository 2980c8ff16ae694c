/*
 * Locates the optional theme file, turns it into a table of strings and looks values up in it.
 * load_theme checks the path, parses the JSON and copies the known keys into a map that it moves
 * into the returned Theme. Theme::value then picks the fallback at each lookup, so a partly filled
 * table is valid.
 */
#include "terrain_gui/theme.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <array>

#include "ui/asset_paths.h"

namespace quarlen {
namespace {

// Keys outside this list never reach the table from a file, so a new Theme accessor needs its key
// added here.
const std::array<QString, 5> kThemeKeys = {"background_color", "panel_bg", "text_color", "font_family", "font_size"};

std::string describe(const QString& path) { return "theme file '" + path.toStdString() + "'"; }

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
    // With neither file present the path beside the program is returned, and load_theme answers it
    // with the defaults.
    return !QFileInfo::exists(beside_program) && QFileInfo::exists(installed) ? installed : beside_program;
}

Theme load_theme(const QString& path, std::ostream& out) {
    if (!QFileInfo::exists(path)) {
        out << "Warning: theme not found. Using default theme." << std::endl;
        return default_theme();
    }
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw ThemeError(
            "cannot read " + describe(path) + ": " +
            (QFileInfo(path).isDir() ? std::string("it is a directory") : file.errorString().toStdString()));

    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse_error);
    if (parse_error.error != QJsonParseError::NoError)
        throw ThemeError(describe(path) + " is not valid JSON: " + parse_error.errorString().toStdString() +
                         " at offset " + std::to_string(parse_error.offset));
    if (!document.isObject()) throw ThemeError(describe(path) + " does not hold a JSON object");

    const QJsonObject object = document.object();
    std::map<QString, QString> values;
    for (const QString& key : kThemeKeys) {
        // Defaults are not merged in: a file without panel_bg leaves panel_colour at its own
        // #000000, not at default_theme's #111111.
        if (!object.contains(key)) continue;
        const QJsonValue v = object.value(key);
        if (v.isString())
            values[key] = v.toString();
        else if (v.isDouble())
            values[key] = QString::number(v.toDouble());
        else
            throw ThemeError(describe(path) + ": the value of '" + key.toStdString() +
                             "' must be a string or a number");
    }
    return Theme(std::move(values));
}

}  // namespace quarlen
