#pragma once
// "Export for Engine...": the dialog of an engine export's settings (engine, size, tiles, height range,
// world size, flip, normal map, masks), which remembers its choices with Quarlen's other settings, and
// the flow a window runs for it: ask, then write the files the export plans on a worker.

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/elevation.h"
#include "core/grid.h"
#include "engine_export/engine_export.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

namespace quarlen {

// What the user chose: the export's settings and the heightmap's file (the other files go beside it).
struct ExportChoice {
    engine::ExportSettings settings;
    QString path;
};

// The choices of the last export (kept with Quarlen's settings), or for a first export of a map
// `map_size` samples wide: Unity at the size it accepts nearest the map's, 512 m, one metre a cell.
ExportChoice remembered_export_choice(int map_size);
void remember_export_choice(const ExportChoice& choice);

class ExportDialog : public QDialog {
    Q_OBJECT
public:
    // Its fields start at `initial`'s settings (object names: "export_engine", "export_size",
    // "export_tile_columns", "export_tile_rows", "export_height_range", "export_world_size",
    // "export_flip_y", "export_normal_map", "export_masks").
    ExportDialog(QWidget* parent, const engine::ExportSettings& initial);
    engine::ExportSettings settings() const;

private:
    void show_sizes_of(engine::Engine engine, int size);

    QComboBox* engine_ = nullptr;
    QComboBox* size_ = nullptr;  // the engine's sizes, or editable for an engine that takes any
    QSpinBox* tile_columns_ = nullptr;
    QSpinBox* tile_rows_ = nullptr;
    QDoubleSpinBox* height_range_ = nullptr;
    QDoubleSpinBox* world_size_ = nullptr;
    QCheckBox* flip_y_ = nullptr;
    QCheckBox* normal_map_ = nullptr;
    QCheckBox* masks_ = nullptr;
};

// The dialog and then the save-file dialog, as the real dialog seam asks for an export.
std::optional<ExportChoice> ask_export_with_dialogs(QWidget* parent, const ExportChoice& initial);

// Where a window reports a line.
using ExportReport = std::function<void(const QString&)>;

// How an export reaches its window: report takes the lines the window logs ("Export canceled.", the
// start, the summary, "Export failed."), status shows the running export's state in the status line
// without logging it ("Exporting for unreal: 4033 x 4033, file 2 of 8\u2026"; none: not shown).
struct ExportReports {
    ExportReport report;
    ExportReport status = {};
};

struct ExportInput;

// A window's "Export for Engine...": asks for the choice (the dialog seam's ask_export) on the UI thread,
// then writes the map's files on a worker while the window stays usable: a line when it starts, the file
// being written in the status line, a busy pointer over the window, and the summary when it is done. A
// choice the engine refuses or a file that cannot be written shows "Export Error" with the reason (what
// was written before stays named). One export at a time: a request while one runs is refused with a line.
// The window owns it; the worker has copies of the map and the masks and posts to the window only while
// it exists.
class EngineExportFlow {
public:
    EngineExportFlow(QWidget* window, ExportReports reports);

    // Starts an export of `map` (with the erosion masks given, copied now). A map that came from an
    // elevation model carries its heights in metres (`metres`): the export's height range and lowest
    // height then start at those. Returns whether an export started.
    bool start(Heightmap16 map, const engine::ErosionMasks& masks,
               const std::optional<ElevationRange>& metres = std::nullopt);

private:
    std::optional<ExportChoice> ask_choice(int map_size, const std::optional<ElevationRange>& metres);
    void run(const std::shared_ptr<const ExportInput>& input, const engine::ExportSettings& settings,
             const std::string& path, const engine::ExportPlan& plan);
    void show_failure(const QString& text);

    QWidget* window_;
    ExportReports reports_;
    bool running_ = false;
};

}  // namespace quarlen
