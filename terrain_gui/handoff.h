#pragma once
// The hand-off file through which the generator window passes its map to the fix tool:
// temp_heightmap.png in a private folder made for one hand-over alone. The folder is new (mkdtemp
// refuses an existing name) and only its owner may enter it, so no other user can plant a link or a
// file in it, and two running copies of the program never meet each other's file.

#include <QString>

#include "core/grid.h"

namespace quarlen {

class HandoffFile {
public:
    static constexpr const char* FILE_NAME = "temp_heightmap.png";
    static constexpr const char* FOLDER_PREFIX = "quarlen-handoff-";  // followed by six random characters

    // Makes the private folder under `parent` (mode 0700) and writes `map` there as a new 16-bit PNG,
    // created exclusively and readable by its owner only. Throws std::runtime_error naming the cause,
    // leaving nothing behind.
    HandoffFile(const QString& parent, const Heightmap16& map);
    // Removes the file and the folder.
    ~HandoffFile();
    HandoffFile(const HandoffFile&) = delete;
    HandoffFile& operator=(const HandoffFile&) = delete;

    const QString& folder() const { return folder_; }
    const QString& path() const { return path_; }

private:
    void remove();

    QString folder_;
    QString path_;
};

}  // namespace quarlen
