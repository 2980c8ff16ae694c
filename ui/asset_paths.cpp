/*
 * Resolves a relative asset name by testing candidate folders in the order given, so an earlier
 * folder's file hides the same file in a later one.
 */
#include "ui/asset_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quarlen {

QString installed_data_folder() {
    // The application object must exist before this call, because Qt takes the program's folder
    // from it.
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).filePath(QUARLEN_DATA_FROM_BIN));
}

std::optional<QString> asset_base_folder(const QString& relative, const QStringList& folders) {
    for (const QString& folder : folders)
        if (QFileInfo::exists(QDir(folder).filePath(relative))) return folder;
    return std::nullopt;
}

std::optional<QString> asset_base_folder(const QString& relative) {
    return asset_base_folder(relative, {QDir::currentPath(), installed_data_folder()});
}

QString asset_path(const QString& relative) {
    const std::optional<QString> folder = asset_base_folder(relative);
    return folder ? QDir(*folder).filePath(relative) : relative;
}

}  // namespace quarlen
