#pragma once
// The generator window's colours and font family, read once at start-up from an optional JSON file
// (assets/theme.json beside the executable, or in the installed data folder), for example:
//   { "background_color": "#000000", "panel_bg": "#111111", "text_color": "#FFFFFF",
//     "font_family": "Segoe UI", "font_size": 11 }
// Other keys are ignored. A key the file lacks is replaced at each use by that use's own fallback,
// and the fallbacks differ: panels fall back to black, slider blocks and advert labels to #111111.

#include <QString>
#include <map>
#include <ostream>
#include <stdexcept>

namespace quarlen {

// A theme file that exists but cannot be read or does not hold a JSON object.
class ThemeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Theme {
public:
    Theme() = default;  // an empty table: every use takes its fallback
    explicit Theme(std::map<QString, QString> values) : values_(std::move(values)) {}

    // The value of `key`, or `fallback` when the table lacks it.
    QString value(const QString& key, const QString& fallback) const;
    bool has(const QString& key) const { return values_.count(key) != 0; }

    QString background_colour() const { return value("background_color", "#000000"); }
    // Banner, left panel, group boxes, status label, centre pane, right sidebar.
    QString panel_colour() const { return value("panel_bg", "#000000"); }
    // Slider blocks with their labels.
    QString slider_block_colour() const { return value("panel_bg", "#111111"); }
    // Advert labels in the right sidebar.
    QString advert_colour() const { return value("panel_bg", "#111111"); }
    QString text_colour() const { return value("text_color", "#FFFFFF"); }
    QString font_family() const { return value("font_family", "Segoe UI"); }
    // Read and kept, but every font size in the window is fixed.
    QString font_size() const { return value("font_size", "11"); }

private:
    std::map<QString, QString> values_;
};

// The table used when there is no theme file.
Theme default_theme();

// The theme file's place: assets/theme.json in the executable's directory, or, when there is none
// there, in the installed data folder (an installed program).
QString theme_path();

// Reads the theme file at `path`. A missing file prints "Warning: theme not found. Using default
// theme." to `out` and gives default_theme(); a file that cannot be read or is not a JSON object
// throws ThemeError.
Theme load_theme(const QString& path, std::ostream& out);

}  // namespace quarlen
