/*
 * Puts the user's questions and answers through Qt's own dialogs, behind an interface that a
 * replacement can stand in for. Callers reach it through dialogs(), which picks the replacement if
 * one is set and the Qt implementation otherwise. Both file choosers end in one helper that reads
 * the last folder from the program's settings before showing the dialog and writes it back after a
 * choice, so opening and saving share one remembered folder.
 */
#include "ui/dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>

#include "ui/export_dialog.h"

namespace quarlen {
namespace {

constexpr const char* kLastFolderKey = "dialogs/last_folder";

// Builds a fresh object on each call; reads and writes meet in the stored settings, not in a
// shared object.
QSettings program_settings() { return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Quarlen", "quarlen"); }

// Runs the file dialog, which starts in the folder last used; the folder of a chosen file is
// remembered. Returns the chosen file, or an empty string when the user cancels.
QString run_file_dialog(QFileDialog& dialog) {
    if (const QString folder = last_dialog_folder(); !folder.isEmpty()) dialog.setDirectory(folder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const QString chosen = dialog.selectedFiles().first();
    // Reached only after an accepted choice, so a cancelled dialog leaves the remembered folder as
    // it was.
    remember_dialog_folder(chosen);
    return chosen;
}

// The extension of a filter's first pattern ("tif" of "TIFF Image (*.tif *.tiff)"); empty for "*" or "*.*".
QString first_extension(const QString& filter) {
    const QRegularExpressionMatch match = QRegularExpression(R"(\*\.([A-Za-z0-9]+)\b)").match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

class QtDialogs final : public Dialogs {
public:
    QString open_file(QWidget* parent, const QString& title, const QStringList& filters) override {
        QFileDialog dialog(parent, title);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters(filters);
        return run_file_dialog(dialog);
    }

    QString save_file(QWidget* parent, const QString& title, const QString& default_suffix,
                      const QStringList& filters) override {
        QFileDialog dialog(parent, title);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters(filters);
        QString suffix = default_suffix;
        // Drops the dot so that the default has the same form as what first_extension returns:
        // ".png" becomes "png".
        if (suffix.startsWith('.')) suffix.remove(0, 1);
        dialog.setDefaultSuffix(suffix);
        // A name typed without an extension takes the chosen format's ("map" with TIFF: "map.tif").
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, suffix](const QString& filter) {
            const QString extension = first_extension(filter);
            // A filter without a fixed extension, such as "All files (*)", goes back to the
            // caller's suffix instead of keeping that of the filter chosen before.
            dialog.setDefaultSuffix(extension.isEmpty() ? suffix : extension);
        });
        return run_file_dialog(dialog);
    }

    void information(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::information(parent, title, text);
    }

    void error(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::critical(parent, title, text);
    }

    void open_url(const QUrl& url) override { QDesktopServices::openUrl(url); }

    std::optional<ExportChoice> ask_export(QWidget* parent, const ExportChoice& initial) override {
        return ask_export_with_dialogs(parent, initial);
    }

    SaveChoice ask_save_changes(QWidget* parent) override {
        const QMessageBox::StandardButton answer =
            QMessageBox::question(parent, "Unsaved Changes", "Save changes to the heightmap?",
                                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        if (answer == QMessageBox::Save) return SaveChoice::save;
        if (answer == QMessageBox::Discard) return SaveChoice::discard;
        // Escape also ends here, so leaving the question unanswered never counts as permission to
        // discard.
        return SaveChoice::cancel;
    }
};

// Not owned: whoever sets it must keep the object alive until set_dialogs is called with another
// one or with nullptr.
Dialogs* g_override = nullptr;

}  // namespace

Dialogs& dialogs() {
    static QtDialogs real;
    return g_override ? *g_override : real;
}

void set_dialogs(Dialogs* service) { g_override = service; }

QString last_dialog_folder() {
    const QString folder = program_settings().value(kLastFolderKey).toString();
    // The check runs at each read and leaves the stored value alone, so a folder on a drive that
    // is unplugged for a while is used again once it is back.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void remember_dialog_folder(const QString& chosen_file) {
    QSettings settings = program_settings();
    settings.setValue(kLastFolderKey, QFileInfo(chosen_file).absolutePath());
}

QString with_default_extension(const QString& path, const QString& extension) {
    // Whatever follows the last dot counts as an extension: "map" with ".png" gives "map.png", but
    // "map.v2" stays as it is.
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
    return path + extension;
}

QUrl donate_url() { return QUrl(QStringLiteral(QUARLEN_DONATE_URL)); }

}  // namespace quarlen
