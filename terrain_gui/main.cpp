// Quarlen: starts with the generator window.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "core/process_memory.h"
#include "terrain_gui/terrain_app.h"
#include "terrain_gui/theme.h"
#include "ui/ui_post.h"

int main(int argc, char** argv) {
    quarlen::keep_freed_memory();
    QApplication app(argc, argv);
    QApplication::setStyle("Fusion");

    // The theme is read once, before any window exists; a broken theme file stops the start.
    quarlen::Theme theme;
    try {
        theme = quarlen::load_theme(quarlen::theme_path(), std::cout);
    } catch (const quarlen::ThemeError& e) {
        std::cerr << "Error: " << e.what() << std::endl;
        return 1;
    }

    auto* window = new quarlen::TerrainApp(theme);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    const int status = QApplication::exec();

    // Generation workers may still be running: they are abandoned, not waited for, and nothing more
    // they post is delivered.
    quarlen::end_ui_posting();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}
