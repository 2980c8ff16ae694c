/*
 * Takes a heightmap file from the open dialog or a drop to the window's own loading code, and a
 * chosen save path to its writing code, turning failures into error dialogs. The windows pass that
 * work as callables, which load_heightmap and save_or_report run inside a try block. A callable
 * therefore has to throw to signal a failure; one that returns normally counts as a success. A
 * drop just calls the window's upload function, which decides how to go on.
 */
#include "ui/file_flows.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <exception>
#include <iostream>
#include <optional>

#include "core/failure_text.h"
#include "core/heightmap_io.h"
#include "ui/dialogs.h"

namespace quarlen {

namespace {

// "*.png *.tif ..." for file name endings.
template <class Endings>
QString patterns(const Endings& endings) {
    QStringList list;
    for (const char* ending : endings) list << QStringLiteral("*") + ending;
    return list.join(' ');
}

// The busy cursor over the program's windows while it lives.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. A copy would
    // restore twice and could remove a cursor set elsewhere.
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

QStringList heightmap_open_filters() {
    const QString images = patterns(IMAGE_FILE_ENDINGS), elevation = patterns(ELEVATION_FILE_ENDINGS);
    // A TIFF can hold a picture or an elevation model, so its endings are added to the elevation
    // filter by hand.
    return {"Heightmap files (" + images + " " + elevation + ")", "Images (" + images + ")",
            "Elevation models (*.tif *.tiff " + elevation + ")", "All files (*.*)"};
}

QString ask_heightmap_path(QWidget* parent, const ReportFn& report) {
    const QString path = dialogs().open_file(parent, "Select Heightmap", heightmap_open_filters());
    if (path.isEmpty()) report("Upload canceled.");
    return path;
}

QStringList heightmap_save_filters() {
    return {"PNG Image (*.png)", "TIFF Image (*.tif *.tiff)", "PGM Image (*.pgm)",
            "Raw 16-bit little-endian (*.r16 *.raw)"};
}

bool load_heightmap(QWidget* parent, const QString& path, const ReportFn& report, const std::function<void()>& load) {
    try {
        {
            // Lives inside the try block, so it is destroyed before a handler runs and the error
            // dialogs open with the normal pointer, also when load throws.
            const BusyCursor busy;
            load();
        }
        return true;
    } catch (const HeightmapFileError& e) {
        // A flat image gets its own texts and returns here without a trace; other file errors go
        // on to the common line at the end.
        if (e.no_variation()) {
            dialogs().error(parent, "Upload Error", "Image has no variation.");
            report("Upload failed: no variation in image.");
            return false;
        }
        std::cerr << "Upload of " << path.toStdString() << " failed: " << e.what() << std::endl;
        dialogs().error(parent, "Upload Error", QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        std::cerr << "Upload of " << path.toStdString() << " failed: " << e.what() << std::endl;
        dialogs().error(parent, "Upload Error", QString::fromStdString(failure_text(e)));
    }
    // Reached from both handlers, after each has shown its own message.
    report("Upload failed with exception.");
    return false;
}

namespace {

// The one local file a drag carries, if it carries exactly one.
std::optional<QString> single_local_file(const QMimeData* data) {
    // Dragged text has no URLs, and a link dragged from a browser has one that is not a local
    // file; both give nothing, as do two files at once.
    if (!data || !data->hasUrls()) return std::nullopt;
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls[0].isLocalFile()) return std::nullopt;
    return urls[0].toLocalFile();
}

// Watches the window and its drop-taking widgets for drags of one local file.
class FileDropFilter : public QObject {
public:
    FileDropFilter(QWidget* window, std::function<void(const QString&)> upload)
        : QObject(window), window_(window), upload_(std::move(upload)) {}

protected:
    // Returning true keeps the event from the widget, false lets it through, so dragged text can
    // still be dropped on a text pane. Moves are handled like the entry, or the widget below could
    // turn down a drag already accepted.
    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
        auto* drop = static_cast<QDropEvent*>(event);  // drag enter and drag move events are drop events too
        const std::optional<QString> path = single_local_file(drop->mimeData());
        if (!path) return false;
        // A copy: a file manager offering to move the file must not delete it.
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // The window is the timer's context, so the call is dropped if the window is destroyed
        // first. Function and path are copied because the event is gone by then.
        if (type == QEvent::Drop) QTimer::singleShot(0, window_, [upload = upload_, path = *path] { upload(path); });
        return true;
    }

private:
    QWidget* window_;
    std::function<void(const QString&)> upload_;
};

}  // namespace

void accept_dropped_files(QWidget* window, std::function<void(const QString& path)> upload) {
    // The window is the filter's parent and deletes it. Only child widgets that exist and take
    // drops at this moment are watched, so call this once the window is built.
    auto* filter = new FileDropFilter(window, std::move(upload));
    window->setAcceptDrops(true);
    window->installEventFilter(filter);
    // A widget that takes drops itself (a text pane) would receive the drag instead of the window.
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (widget->acceptDrops()) widget->installEventFilter(filter);
}

QString ask_save_path(QWidget* parent, const QString& title, const QStringList& filters) {
    return with_default_extension(dialogs().save_file(parent, title, ".png", filters), ".png");
}

// Unlike load_heightmap it has no report function, so a caller that logs must act on the false
// itself and not announce a saved file.
bool save_or_report(QWidget* parent, const QString& path, const std::function<void()>& write) {
    try {
        write();
        return true;
    } catch (const std::exception& e) {
        std::cerr << "Saving " << path.toStdString() << " failed: " << failure_text(e) << std::endl;
        dialogs().error(parent, "Save Error", QString::fromStdString(failure_text(e)));
        return false;
    }
}

}  // namespace quarlen
