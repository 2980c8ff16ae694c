/*
 * Keeps a window's title in step with the stored file name and modified flag: the constructor and
 * every change to either end in show_title, which rebuilds the title from both.
 */
#include "ui/unsaved_changes.h"

#include <QFileInfo>
#include <QWidget>

#include "ui/dialogs.h"

namespace quarlen {

UnsavedChanges::UnsavedChanges(QWidget* window, QString base_title)
    : window_(window), base_title_(std::move(base_title)) {
    show_title();
}

void UnsavedChanges::changed() {
    modified_ = true;
    show_title();
}

void UnsavedChanges::saved(const QString& path) { took_over(QFileInfo(path).fileName(), false); }

void UnsavedChanges::took_over(const QString& file_name, bool modified) {
    file_name_ = file_name;
    modified_ = modified;
    show_title();
}

bool UnsavedChanges::confirm(const std::function<bool()>& save) const {
    if (!modified_) return true;
    switch (dialogs().ask_save_changes(window_)) {
        case SaveChoice::save:
            // A failed save returns false here, so it stops the caller just as Cancel does.
            return save();
        case SaveChoice::discard:
            return true;
        case SaveChoice::cancel:
            break;
    }
    return false;
}

void UnsavedChanges::show_title() {
    // The title goes first because Qt's modified mark needs the [*] placeholder in it.
    window_->setWindowTitle(file_name_.isEmpty() ? base_title_ + "[*]" : file_name_ + "[*] - " + base_title_);
    window_->setWindowModified(modified_);
}

}  // namespace quarlen
