#pragma once
// The one door through which windows ask the user something or open a web address, so that tests can
// answer in place of the user. The default implementation uses QFileDialog, QMessageBox and
// QDesktopServices; its file dialogs open in the folder last used (see last_dialog_folder).

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class QWidget;

namespace quarlen {

struct ExportChoice;

// The answers to "Save changes to the heightmap?".
enum class SaveChoice { save, discard, cancel };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Filters are Qt filter strings such as "Image files (*.png *.tif)". An empty title leaves the
    // toolkit's default. Both return an empty string when the user cancels.
    virtual QString open_file(QWidget* parent, const QString& title, const QStringList& filters) = 0;
    virtual QString save_file(QWidget* parent, const QString& title, const QString& default_suffix,
                              const QStringList& filters) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void open_url(const QUrl& url) = 0;
    // Asks "Save changes to the heightmap?" with Save, Discard and Cancel (Escape cancels).
    virtual SaveChoice ask_save_changes(QWidget* parent) = 0;
    // Asks for an engine export's settings (the Export for Engine dialog, starting at `initial`) and its
    // file; nothing when either is cancelled.
    virtual std::optional<ExportChoice> ask_export(QWidget* parent, const ExportChoice& initial) = 0;
};

// The service in use; set_dialogs(nullptr) goes back to the real dialogs.
Dialogs& dialogs();
void set_dialogs(Dialogs* service);

// The folder in which the user last chose a file in a file dialog of this program, in this run or an
// earlier one (kept with QSettings, under the organisation "Quarlen" and the application "quarlen");
// the next file dialog, open or save, starts there. Empty when none is remembered or the folder is
// gone.
QString last_dialog_folder();
// Remembers the folder of `chosen_file` for the next file dialog.
void remember_dialog_folder(const QString& chosen_file);

// `path` with `extension` (such as ".png") appended when its file name has no extension.
QString with_default_extension(const QString& path, const QString& extension);

// The donation page opened by every window's Donate button (a build setting).
QUrl donate_url();

}  // namespace quarlen
