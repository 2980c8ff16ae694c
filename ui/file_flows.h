#pragma once
// The upload and save flows the windows share: the file dialogs, cancelling, the ".png" default, and
// the reporting of failures. What a window does with the file, and its own texts, stay in the window.

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace quarlen {

// Where a window reports a line (its `progress`).
using ReportFn = std::function<void(const QString&)>;

// The upload dialogs' filters: first (the default) every file a heightmap is read from, then the images,
// the elevation models, and all files.
QStringList heightmap_open_filters();

// The "Select Heightmap" open dialog with heightmap_open_filters(). Returns the chosen path, or reports
// "Upload canceled." and returns an empty string when the user cancels.
QString ask_heightmap_path(QWidget* parent, const ReportFn& report);

// The generator window's save filters: every format a map is written in, PNG first.
QStringList heightmap_save_filters();

// Runs `load`, which reads the heightmap file at `path` and takes it over, with the busy cursor shown
// while it runs (a large file takes a moment). When it fails, an error
// dialog titled "Upload Error" is shown and reported: for an image without variation the text "Image
// has no variation." and the line "Upload failed: no variation in image."; for any other failure the
// failure's message, the line "Upload failed with exception." and the trace on standard error.
// Returns whether `load` succeeded.
bool load_heightmap(QWidget* parent, const QString& path, const ReportFn& report, const std::function<void()>& load);

// Lets the user drop an image file onto `window` to upload it. A drag carrying exactly one local file
// is accepted (as a copy) anywhere over the window, also over the widgets inside it that take drops of
// their own, such as a text pane; other drags are left alone. Dropping the file calls `upload` with its
// path just after the drop has finished, so that the program the file came from is not held up by the
// dialogs an upload may show.
void accept_dropped_files(QWidget* window, std::function<void(const QString& path)> upload);

// The save-file dialog with the default extension ".png": the chosen path, with ".png" appended when
// its name has no extension, or an empty string when the user cancels. An empty title leaves the
// toolkit's default.
QString ask_save_path(QWidget* parent, const QString& title, const QStringList& filters);

// Runs `write`, which writes the file at `path`. A failure is shown, so that the user does not believe
// the map is saved: its trace on standard error and an error dialog titled "Save Error" with its
// message. Returns whether `write` succeeded.
bool save_or_report(QWidget* parent, const QString& path, const std::function<void()>& write);

}  // namespace quarlen
