#include "terrain_gui/handoff.h"

#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "core/atomic_file.h"
#include "core/heightmap_io.h"

namespace quarlen {
namespace {

// A new folder under `parent` that only this user may enter; mkdtemp gives it mode 0700 and a name
// that did not exist.
QString make_private_folder(const QString& parent) {
    std::string name = QDir(parent).filePath(QString(HandoffFile::FOLDER_PREFIX) + "XXXXXX").toStdString();
    if (!::mkdtemp(name.data()))
        throw std::runtime_error("cannot make a private folder in '" + parent.toStdString() +
                                 "': " + file_error_text(errno));
    return QString::fromStdString(name);
}

}  // namespace

HandoffFile::HandoffFile(const QString& parent, const Heightmap16& map) {
    folder_ = make_private_folder(parent);
    path_ = QDir(folder_).filePath(FILE_NAME);
    try {
        create_heightmap_file(path_.toStdString(), map);
    } catch (...) {
        remove();
        throw;
    }
}

HandoffFile::~HandoffFile() { remove(); }

void HandoffFile::remove() {
    ::unlink(path_.toStdString().c_str());
    ::rmdir(folder_.toStdString().c_str());
}

}  // namespace quarlen
