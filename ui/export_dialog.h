#pragma once
// "Export for Engine...": the dialog of an engine export's settings (engine, size, tiles, height range,
// world size, flip, normal map, masks), which remembers its choices with Quarlen's other settings, and
// the flow a window runs for it: ask, then write the files the export plans.

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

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

// The window's "Export for Engine...": asks for the choice (the dialog seam's ask_export), then writes
// the map's files with a busy cursor and reports the summary; a choice the engine refuses or a file
// that cannot be written shows "Export Error" with the reason (what was written before stays named).
// Returns whether the export was written.
// A map that came from an elevation model carries its heights in metres (`metres`): the export's height
// range and lowest height then start at those.
bool export_for_engine_flow(QWidget* window, const Heightmap16& map, const engine::ErosionMasks& masks,
                            const ExportReport& report, const std::optional<ElevationRange>& metres = std::nullopt);

}  // namespace quarlen
