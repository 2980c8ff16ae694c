#pragma once
// Giving a window a map in tests as the user would: the fix and draw windows upload it from a file,
// the generator window receives it from a generation.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include "core/grid.h"
#include "core/heightmap_io.h"
#include "terrain_gui/terrain_app.h"

namespace quarlen::test {

// Saves `map` as a 16-bit PNG named `name` in a temporary folder and uploads it into `window` (whose
// upload resizes it to the window's size, as every upload does).
template <class Window>
void upload_map(Window& window, const Heightmap16& map, const QString& name = "map.png") {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(name);
    write_heightmap_file(path.toStdString(), map, true);
    window.upload_heightmap_from_path(path);
}

// Runs one generation in `app` whose job delivers `map`, and waits until the window holds it. The
// window's job is restored afterwards.
inline void deliver_generation(TerrainApp& app, const Heightmap16& map) {
    const GenerationJob job = app.generation_job;
    app.generation_job = [map](const generation::GenerationSettings&, Rng&, const LogFn&) { return map; };
    app.generate_map();
    app.generation_job = job;
    QDeadlineTimer deadline(60000);
    while (!(app.state().generated_16bit() && *app.state().generated_16bit() == map) && !deadline.hasExpired()) {
        QApplication::processEvents();
        QThread::msleep(1);
    }
    ASSERT_TRUE(app.state().generated_16bit().has_value()) << "the generation delivered nothing";
    // The rest of the job's posts (preview, status, log line).
    QApplication::processEvents();
}

}  // namespace quarlen::test
