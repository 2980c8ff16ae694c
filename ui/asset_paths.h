#pragma once
// Where the program finds its runtime files. The optional files under assets/ (the banner image, the
// advert list) are looked up under the working directory first, then in the installed data folder
// that `cmake --install` fills (<prefix>/share/quarlen, holding assets/), so that an installed
// program started from the desktop's menu finds them too.

#include <QString>
#include <QStringList>
#include <optional>

namespace quarlen {

// The installed data folder, found from the program's own folder (<prefix>/bin/../share/quarlen), so
// that an installed tree still works when moved as a whole.
QString installed_data_folder();

// The first of `folders` under which `relative` (such as "assets/Gui/banner.png") exists; none when
// none has it.
std::optional<QString> asset_base_folder(const QString& relative, const QStringList& folders);
// The same for the working directory, then installed_data_folder().
std::optional<QString> asset_base_folder(const QString& relative);

// `relative` under its asset_base_folder, or `relative` itself (under the working directory) when no
// folder has it.
QString asset_path(const QString& relative);

}  // namespace quarlen
