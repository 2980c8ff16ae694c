// "Smooth 8-bit Steps": the fix window's button that turns the terraces of an 8-bit map into a smooth
// 16-bit surface, every cell kept within its 8-bit step.

#include <QPushButton>
#include <QVBoxLayout>

#include "core/conversions.h"
#include "external_terrain_fix/deterrace.h"
#include "external_terrain_fix/fix_tools.h"

namespace quarlen {
namespace {

constexpr const char* kButton = "Smooth 8-bit Steps";

class DeterraceTool : public FixTool {
public:
    using FixTool::FixTool;

    void build(FixToolHost& host) override {
        host_ = &host;
        QPushButton* button = host.add_button(host.group("Heightmap Tools"), kButton, [this] { smooth(); });
        button->setObjectName("btn_smooth_steps");
        button->setToolTip(
            "Turns the terraces of an 8-bit map (256 levels) into smooth slopes, keeping every cell within its "
            "8-bit step (undoable).");
    }

private:
    // Refuses a map without a map and a map of more than 256 levels, which has no terraces to mend.
    void smooth() {
        const auto& map = host_->state().generated_16bit();
        if (!map) return host_->progress("No heightmap loaded to smooth.");
        if (fix::level_kind(*map) == fix::LevelKind::full16)
            return host_->progress("The map has more than 256 levels: it has no 8-bit steps to smooth.");
        Heightmap16 smoothed = fix::deterrace(*map);
        FloatGrid preview = normalize16(smoothed);
        host_->apply_edit("Smooth 8-bit Steps", std::move(smoothed), std::move(preview), "8-bit steps smoothed.");
    }

    FixToolHost* host_ = nullptr;
};

}  // namespace

FixTool* make_deterrace_tool(QObject* window) { return new DeterraceTool(window); }

}  // namespace quarlen
