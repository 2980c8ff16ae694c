// "Export for Engine...": the fix window's export of its map for a game engine (Unity, Unreal, Godot or
// any other), with the numbers for the engine's importer; the files are written in the background.

#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

#include "external_terrain_fix/fix_tools.h"
#include "ui/dialogs.h"
#include "ui/export_dialog.h"
#include "ui/shortcuts.h"

namespace quarlen {
namespace {

class ExportTool : public FixTool {
public:
    using FixTool::FixTool;

    void build(FixToolHost& host) override {
        host_ = &host;
        flow_.emplace(host.host_window(),
                      ExportReports{.report = [this](const QString& line) { host_->progress(line); },
                                    .status = [this](const QString& text) { host_->show_progress(text); }});
        QPushButton* button =
            host.add_button(host.group("Actions"), QString::fromUtf8(EXPORT_BUTTON_TEXT), [this] { export_map(); });
        button->setObjectName("btn_export");
        button->setToolTip(
            "Exports the map for a game engine (Unity, Unreal, Godot or any other): a size it accepts, tiles, a "
            "normal map, texture masks and the numbers for its importer (Ctrl+E).");
        bind_key(host.host_window(), EXPORT_KEY, button);
    }

private:
    void export_map() {
        const auto& map = host_->state().generated_16bit();
        if (!map) {
            dialogs().information(host_->host_window(), "No Data", "No heightmap to export.");
            return host_->progress("Export failed: no heightmap loaded.");
        }
        flow_->start(*map, host_->texture_masks(), host_->state().metre_range());
    }

    FixToolHost* host_ = nullptr;
    std::optional<EngineExportFlow> flow_;  // made with the controls, for the host's window
};

}  // namespace

FixTool* make_export_tool(QObject* window) { return new ExportTool(window); }

}  // namespace quarlen
