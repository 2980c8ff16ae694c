#include "ui/dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace quarlen {
namespace {

class QtDialogs final : public Dialogs {
public:
    QString open_file(QWidget* parent, const QString& title, const QStringList& filters) override {
        QFileDialog dialog(parent, title);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters(filters);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        return dialog.selectedFiles().first();
    }

    QString save_file(QWidget* parent, const QString& title, const QString& default_suffix,
                      const QStringList& filters) override {
        QFileDialog dialog(parent, title);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters(filters);
        QString suffix = default_suffix;
        if (suffix.startsWith('.')) suffix.remove(0, 1);
        dialog.setDefaultSuffix(suffix);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        return dialog.selectedFiles().first();
    }

    void information(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::information(parent, title, text);
    }

    void error(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::critical(parent, title, text);
    }

    void open_url(const QUrl& url) override { QDesktopServices::openUrl(url); }
};

Dialogs* g_override = nullptr;

}  // namespace

Dialogs& dialogs() {
    static QtDialogs real;
    return g_override ? *g_override : real;
}

void set_dialogs(Dialogs* service) { g_override = service; }

QString with_default_extension(const QString& path, const QString& extension) {
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
    return path + extension;
}

QUrl donate_url() { return QUrl(QStringLiteral(QUARLEN_DONATE_URL)); }

}  // namespace quarlen
