// The fix window's "Erosion" group: a preset list, a Strength slider and "Erode Terrain", which erodes
// the map on a worker (the button becomes "Cancel Erosion" meanwhile, and a cancel leaves the map as it
// was), shows its progress in the status line, and makes the result the map as an edit (undoable, a step
// of the history). The picture's menu gains Flow, Wear and Deposition views of the last erosion's masks,
// which also go into an export's texture masks.

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <optional>
#include <string>

#include "core/conversions.h"
#include "core/rng.h"
#include "erosion/erosion.h"
#include "external_terrain_fix/fix_tools.h"
#include "ui/continuous_slider.h"
#include "ui/dialogs.h"
#include "ui/panel_parts.h"
#include "ui/preview_menu.h"
#include "ui/worker_job.h"

namespace quarlen {
namespace {

constexpr const char* kErode = "Erode Terrain";
constexpr const char* kCancel = "Cancel Erosion";

// The masks of one erosion, as weights 0 ... 1 for an export and as pictures for the views.
struct ErosionMaskSet {
    FloatGrid flow, wear, deposition;
};

class ErosionTool : public FixTool {
public:
    using FixTool::FixTool;

    void build(FixToolHost& host) override {
        host_ = &host;
        QVBoxLayout* group = host.group("Erosion");
        build_preset_list(group);
        host.add_slider(group, strength_);
        button_ = host.add_button(group, kErode, [this] { erode_or_cancel(); });
        button_->setObjectName("btn_erode");
        button_->setToolTip(
            "Erodes the map with the preset in the background: rivers cut valleys, droplets wear gullies, material "
            "slides into screes. Press again to cancel; Undo takes the result back.");
        build_mask_views();
    }

    void map_changed(const fix::FixChange& change) override {
        if (change.step == own_step_) return;  // the erosion's own result: its masks stay
        masks_.reset();
        for (QAction* view : views_) view->setEnabled(false);
    }

    engine::ErosionMasks texture_masks() const override {
        if (!masks_) return {};
        return {&masks_->flow, &masks_->wear, &masks_->deposition};
    }

private:
    void build_preset_list(QVBoxLayout* group) {
        presets_ = new QComboBox;
        presets_->setObjectName("erosion_preset");
        std::vector<ControlTip> tips;
        for (const erosion::PresetInfo& preset : erosion::EROSION_PRESETS) {
            presets_->addItem(preset.name);
            tips.push_back({preset.name, preset.tooltip});
        }
        presets_->setCurrentText(erosion::preset_info(erosion::DEFAULT_PRESET).name);
        presets_->setToolTip("Which erosion runs; each entry says more.");
        set_entry_tips(*presets_, tips);
        add_padded(group, presets_, {8, 4, 4});
    }

    void build_mask_views() {
        const struct {
            const char* name;
            FloatGrid ErosionMaskSet::*grid;
        } views[] = {{"Flow", &ErosionMaskSet::flow},
                     {"Wear", &ErosionMaskSet::wear},
                     {"Deposition", &ErosionMaskSet::deposition}};
        for (const auto& v : views) {
            auto* action = new QAction(v.name, this);
            action->setEnabled(false);
            action->setToolTip(QString("The last erosion's %1 mask.").arg(QString(v.name).toLower()));
            connect(action, &QAction::triggered, this, [this, grid = v.grid] {
                if (masks_) host_->show_picture(grey_preview((*masks_).*grid));
            });
            host_->preview_menu().add_entry(action);
            views_.push_back(action);
        }
    }

    erosion::ErosionSettings settings() const {
        erosion::ErosionSettings s;
        for (const erosion::PresetInfo& preset : erosion::EROSION_PRESETS)
            if (presets_->currentText() == preset.name) s.preset = preset.preset;
        s.strength_pct = strength_.integer();
        return s;
    }

    void erode_or_cancel() {
        if (running_) {
            running_.cancel();
            host_->progress("Cancelling the erosion...");
            return;
        }
        const auto& map = host_->state().generated_16bit();
        if (!map) return host_->progress("No heightmap loaded for erosion.");
        const erosion::ErosionSettings s = settings();
        const std::string step = std::string("Erosion (") + erosion::preset_info(s.preset).name + ")";
        host_->progress(QString::fromStdString("Eroding (" + std::string(erosion::preset_info(s.preset).name) + ", " +
                                               std::to_string(s.strength_pct) + " %)..."));
        running_ = run_worker_job(host_->host_window(), hooks(),
                                  [tool = this, before = *map, s, step](const JobChannel& channel) {
                                      run_on_worker(tool, channel, before, s, step);
                                  });
    }

    JobHooks hooks() {
        return {.what = "Erosion",
                .on_start = [this] { button_->setText(kCancel); },
                .on_log = [this](const QString& line) { host_->progress(line); },
                .on_failure =
                    [this](const QString& message) {
                        dialogs().error(host_->host_window(), "Erosion Error", message);
                        host_->progress("Erosion failed with exception.");
                    },
                .on_finish =
                    [this] {
                        running_ = JobHandle();
                        button_->setText(kErode);
                    }};
    }

    // On the worker. Static: it never calls the tool, it only hands it to the tasks it posts, which run on
    // the UI thread while the window (and so the tool) exists.
    static void run_on_worker(ErosionTool* tool, const JobChannel& channel, const Heightmap16& before,
                              const erosion::ErosionSettings& s, const std::string& step) {
        Rng rng = Rng::unseeded();
        erosion::ErosionProgress progress;
        progress.cancel = channel.cancel_flag();
        progress.report = [&channel, tool](std::string_view stage, double fraction) {
            const QString text = "Eroding (" + QString::fromUtf8(stage.data(), static_cast<int>(stage.size())) +
                                 "): " + QString::number(static_cast<int>(fraction * 100.0)) + " %";
            channel.post([tool, text] { tool->host_->show_progress(text); });
        };
        try {
            auto result = std::make_shared<erosion::ErosionResult>(erosion::erode(before, s, rng, progress));
            channel.post([tool, result, step] { tool->take_result(*result, step); });
        } catch (const erosion::ErosionCancelled&) {
            channel.post([tool] { tool->host_->set_status("Erosion cancelled; the map is as it was."); });
        }
    }

    void take_result(erosion::ErosionResult& result, const std::string& step) {
        own_step_ = step;
        FloatGrid preview = normalize16(result.map);
        host_->apply_edit(step, std::move(result.map), std::move(preview), erosion::erosion_summary(result));
        own_step_.clear();
        masks_ = ErosionMaskSet{normalize16(result.flow), normalize16(result.wear), normalize16(result.deposition)};
        for (QAction* view : views_) view->setEnabled(true);
        host_->set_status("Erosion applied.");
    }

    FixToolHost* host_ = nullptr;
    QComboBox* presets_ = nullptr;
    QPushButton* button_ = nullptr;
    SliderSetting strength_{erosion::erosion_spec(erosion::ErosionParam::strength)};
    JobHandle running_;
    std::optional<ErosionMaskSet> masks_;
    std::vector<QAction*> views_;
    std::string own_step_;  // the step being applied by this tool, while it is
};

}  // namespace

FixTool* make_erosion_tool(QObject* window) { return new ErosionTool(window); }

}  // namespace quarlen
