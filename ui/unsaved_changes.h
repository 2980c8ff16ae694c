#pragma once
// Whether a window's map changed since it was last saved, shown in its title in the toolkit's way
// ("island.png[*] - Title", the mark shown while there are unsaved changes), and the question a window
// asks before such work would be lost: "Save changes to the heightmap?" with Save, Discard and Cancel.

#include <QString>
#include <functional>

class QWidget;

namespace quarlen {

class UnsavedChanges {
public:
    // `window` shows `base_title` after the file name.
    UnsavedChanges(QWidget* window, QString base_title);

    // The map changed: the title gets its mark.
    void changed();
    // The map was saved to, or loaded from, the file at `path`: no unsaved changes, named after the file.
    void saved(const QString& path);
    // The map came from elsewhere with its own unsaved state (the hand-over): named after `file_name`
    // (none: no name), marked when `modified`.
    void took_over(const QString& file_name, bool modified);

    bool modified() const { return modified_; }
    QString file_name() const { return file_name_; }

    // Before unsaved changes would be lost: asks the question when there are any. Save runs `save`
    // (which returns whether it saved), Discard goes on, Cancel stops. Returns whether to go on.
    bool confirm(const std::function<bool()>& save) const;

private:
    void show_title();

    QWidget* window_;
    QString base_title_;
    QString file_name_;
    bool modified_ = false;
};

}  // namespace quarlen
