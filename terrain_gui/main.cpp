// Quarlen: starts with the generator window, or, given a heightmap file (as a file manager's "Open
// With" does), with the fix tool and that file loaded: the fix tool is the window that opens files.

#include <QApplication>
#include <QIcon>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "core/failure_text.h"
#include "core/parallel.h"
#include "core/process_memory.h"
#include "external_terrain_fix/terrain_fix_app.h"
#include "terrain_gui/terrain_app.h"
#include "terrain_gui/theme.h"
#include "ui/ui_post.h"

namespace {

constexpr const char* kUsage =
    "usage: quarlen [HEIGHTMAP]\n"
    "Starts with the generator window; with a HEIGHTMAP file, starts with the fix tool with that file loaded.\n";

// The command line after Qt has taken its own options: nothing, one heightmap file, or --help.
struct CommandLine {
    bool help = false;
    bool usage_error = false;
    QString heightmap;  // empty: start with the generator window
};

CommandLine read_command_line(QStringList arguments) {
    arguments.removeFirst();  // the program's name
    CommandLine line;
    if (arguments == QStringList{"--help"} || arguments == QStringList{"-h"})
        line.help = true;
    else if (arguments.size() > 1 || (arguments.size() == 1 && arguments[0].startsWith('-')))
        line.usage_error = true;
    else if (arguments.size() == 1)
        line.heightmap = arguments[0];
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    quarlen::limit_heap_arenas();
    quarlen::keep_freed_memory();
    // QUARLEN_THREADS=N caps the threads of every step, as quarlen-cli's --threads N does.
    if (const std::string warning = quarlen::apply_thread_limit_from_environment(); !warning.empty())
        std::cerr << warning << std::endl;
    QApplication app(argc, argv);
    // The desktop entry and icon that cmake --install puts in place (none in a build tree).
    QGuiApplication::setDesktopFileName("quarlen");
    QApplication::setWindowIcon(QIcon::fromTheme("quarlen"));

    const CommandLine command_line = read_command_line(QApplication::arguments());
    if (command_line.help || command_line.usage_error) {
        (command_line.help ? std::cout : std::cerr) << kUsage;
        return command_line.help ? 0 : 2;
    }

    // The theme is read once, before any window exists; a broken theme file stops the start.
    quarlen::Theme theme;
    try {
        theme = quarlen::load_theme(quarlen::theme_path(), std::cout);
    } catch (const quarlen::ThemeError& e) {
        std::cerr << "Error: " << e.what() << std::endl;
        return 1;
    }

    int status = 1;
    try {
        if (command_line.heightmap.isEmpty()) {
            auto* window = new quarlen::TerrainApp(theme);
            window->setAttribute(Qt::WA_DeleteOnClose);
            window->show();
        } else {
            // As after a hand-over: the fix tool is the main window, and reports a file it cannot load
            // in its own log and dialogs.
            auto* fix_tool = new quarlen::TerrainFixApp();
            fix_tool->setAttribute(Qt::WA_DeleteOnClose);
            fix_tool->show();
            fix_tool->upload_heightmap_from_path(command_line.heightmap);
        }
        status = QApplication::exec();
    } catch (const std::exception& e) {
        // Only a failure to build the first window gets here: every action catches its own.
        std::cerr << "Error: " << quarlen::failure_text(e) << std::endl;
    }

    // Generation workers may still be running: they are abandoned, not waited for, and nothing more
    // they post is delivered.
    quarlen::end_ui_posting();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}
