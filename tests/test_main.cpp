// Runs the tests with a QApplication on the offscreen platform, so window tests need no display.
// Settings (the file dialogs' folder, Qt's own file dialog state) go to a temporary folder of this
// run, never into the user's real settings. QUARLEN_THREADS caps the threads of every parallel step,
// as in the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <iostream>
#include <string>

#include "core/parallel.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (const std::string warning = quarlen::apply_thread_limit_from_environment(); !warning.empty()) {
        std::cerr << warning << "\n";
        return 1;
    }
    QTemporaryDir settings_folder;
    if (!settings_folder.isValid()) return 1;
    for (const auto scope : {QSettings::UserScope, QSettings::SystemScope}) {
        QSettings::setPath(QSettings::NativeFormat, scope, settings_folder.path());
        QSettings::setPath(QSettings::IniFormat, scope, settings_folder.path());
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
