#pragma once
// The one door through which windows ask the user something or open a web address, so that tests can
// answer in place of the user. The default implementation uses QFileDialog, QMessageBox and
// QDesktopServices.

#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

namespace quarlen {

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
};

// The service in use; set_dialogs(nullptr) goes back to the real dialogs.
Dialogs& dialogs();
void set_dialogs(Dialogs* service);

// `path` with `extension` (such as ".png") appended when its file name has no extension.
QString with_default_extension(const QString& path, const QString& extension);

// The donation page opened by every window's Donate button (a build setting).
QUrl donate_url();

}  // namespace quarlen
