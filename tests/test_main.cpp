// Runs the tests with a QApplication on the offscreen platform, so window tests need no display.
// Settings (the file dialogs' folder, Qt's own file dialog state) go to a temporary folder of this
// run, never into the user's real settings. QUARLEN_THREADS caps the threads of every parallel step,
// as in the program.
//
// The windows open on one screen, by default of 2560 x 1600, a desktop with room for every window at its
// full size; the argument --screen=WIDTHxHEIGHT, with "@SCALE" for a scale factor ("--screen=2600x1800@2"),
// names another.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <iostream>
#include <string>

#include "core/parallel.h"

namespace {

// The screen that a --screen= argument names, taken out of the arguments; the default without one.
QString take_screen_argument(int& argc, char** argv) {
    QString screen = "2560x1600";
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (i > 0 && argument.rfind("--screen=", 0) == 0)
            screen = QString::fromStdString(argument.substr(9));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return screen;
}

// Points the offscreen platform at a screen of the size `wanted` names (and sets its scale factor),
// through a configuration file in `folder`. Another platform is left as it is.
bool configure_test_screen(const QString& wanted, const QString& folder) {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && platform != "offscreen") return true;
    const QRegularExpressionMatch screen = QRegularExpression(R"(^(\d+)x(\d+)(?:@(\d+(?:\.\d+)?))?$)").match(wanted);
    if (!screen.hasMatch()) return false;
    if (screen.hasCaptured(3)) qputenv("QT_SCALE_FACTOR", screen.captured(3).toUtf8());
    const QString path = folder + "/screen.json";
    QFile config(path);
    if (!config.open(QIODevice::WriteOnly)) return false;
    config.write(QStringLiteral(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": %1, "height": %2,)"
                                R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                     .arg(screen.captured(1), screen.captured(2))
                     .toUtf8());
    config.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).toUtf8());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (const std::string warning = quarlen::apply_thread_limit_from_environment(); !warning.empty()) {
        std::cerr << warning << "\n";
        return 1;
    }
    QTemporaryDir settings_folder;
    if (!settings_folder.isValid()) return 1;
    if (!configure_test_screen(take_screen_argument(argc, argv), settings_folder.path())) return 1;
    for (const auto scope : {QSettings::UserScope, QSettings::SystemScope}) {
        QSettings::setPath(QSettings::NativeFormat, scope, settings_folder.path());
        QSettings::setPath(QSettings::IniFormat, scope, settings_folder.path());
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
