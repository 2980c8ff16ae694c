#include "ui/file_flows.h"

#include <exception>
#include <iostream>

#include "core/heightmap_io.h"
#include "ui/dialogs.h"

namespace quarlen {

QString ask_heightmap_path(QWidget* parent, const ReportFn& report) {
    const QString path = dialogs().open_file(
        parent, "Select Heightmap", {"Image files (*.png *.tif *.tiff *.jpg *.jpeg *.bmp)", "All files (*.*)"});
    if (path.isEmpty()) report("Upload canceled.");
    return path;
}

bool load_heightmap(QWidget* parent, const QString& path, const ReportFn& report, const std::function<void()>& load) {
    try {
        load();
        return true;
    } catch (const HeightmapFileError& e) {
        if (e.no_variation()) {
            dialogs().error(parent, "Upload Error", "Image has no variation.");
            report("Upload failed: no variation in image.");
            return false;
        }
        std::cerr << "Upload of " << path.toStdString() << " failed: " << e.what() << std::endl;
        dialogs().error(parent, "Upload Error", QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        std::cerr << "Upload of " << path.toStdString() << " failed: " << e.what() << std::endl;
        dialogs().error(parent, "Upload Error", QString::fromUtf8(e.what()));
    }
    report("Upload failed with exception.");
    return false;
}

QString ask_save_path(QWidget* parent, const QString& title, const QStringList& filters) {
    return with_default_extension(dialogs().save_file(parent, title, ".png", filters), ".png");
}

bool save_or_report(QWidget* parent, const QString& path, const std::function<void()>& write) {
    try {
        write();
        return true;
    } catch (const std::exception& e) {
        std::cerr << "Saving " << path.toStdString() << " failed: " << e.what() << std::endl;
        dialogs().error(parent, "Save Error", QString::fromUtf8(e.what()));
        return false;
    }
}

}  // namespace quarlen
