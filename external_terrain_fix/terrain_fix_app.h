#pragma once
// The fix tool's window. It holds one heightmap and one undo snapshot, runs the fix on a worker
// thread, darkens high ground with the black mask, shows the comparison image or the strength
// preview fitted into its centre pane, keeps a log and a status line, and saves the map as a 16-bit
// image in the format its name's extension names.

#include <QMainWindow>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/cell_readout.h"
#include "core/grid.h"
#include "core/log.h"
#include "core/rng.h"
#include "external_terrain_fix/fix_pipeline.h"
#include "external_terrain_fix/fix_previews.h"
#include "external_terrain_fix/fix_state.h"
#include "external_terrain_fix/fix_tool.h"
#include "ui/unsaved_changes.h"

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quarlen {

class BannerLabel;
class LogPane;
class PointerReadout;
class PreviewLabel;
class HistoryKeeper;
class JobChannel;
class PreviewMenu;

// The computation a fix runs on its worker: the captured map and settings, a random source and a log
// in, the fixed map out.
using FixJob = std::function<Heightmap16(const Heightmap16&, const fix::FixSettings&, Rng&, const LogFn&)>;

class TerrainFixApp : public QMainWindow, private FixToolHost {
    Q_OBJECT
public:
    static constexpr int WINDOW_WIDTH = 1300;
    static constexpr int WINDOW_HEIGHT = 900;
    static constexpr int UPDATE_DISPLAY_DELAY_MS = 150;  // the one refit after construction

    explicit TerrainFixApp(QWidget* parent = nullptr);
    ~TerrainFixApp() override;

    // The map, the undo snapshot and the settings; every change goes through the window's actions.
    const fix::FixState& state() const override { return state_; }

    // Seam for tests: the computation a fix runs on its worker (fix::run_fix_steps by default).
    FixJob fix_job;

    // Reporting.
    void progress(const QString& msg) override;
    void set_status(const QString& text) override;
    // Adds a line to the status (under what it says) and logs it.
    void add_status_note(const QString& note);

    // Actions.
    void open_donate_link();
    // Uploads asks first when the map has unsaved changes ("Save changes to the heightmap?").
    void upload_heightmap();
    void upload_heightmap_from_path(const QString& path);
    // Returns whether the map was saved.
    bool save_current_heightmap();
    // The map came in a hand-over: it carries the name and the unsaved changes it had in its window.
    void take_over_unsaved(const QString& file_name, bool modified);
    void undo();
    void fix_generation();
    void apply_black_mask();

    // Previews.
    void update_beach_overlay();
    void show_preview_scaled(const FloatGrid& arr);  // the strength preview of a normalised grid
    void show_preview_scaled(const DoubleGrid& arr);
    // Shows `image` as it is; a change of style leaves it as it is.
    void show_preview_pil(PreviewImage image);
    // Shows the comparison of a fix, `picture` having been drawn in `style`: drawn again when the window
    // now shows the other style.
    void show_comparison(const fix::ComparisonInput& input, PreviewImage picture, render::PreviewStyle style);
    void update_center_display();
    const std::optional<PreviewImage>& current_preview_pil() const;  // the full-size image of the centre pane
    const std::optional<QPixmap>& preview_image() const;             // the fitted copy on screen
    void on_resize(QEvent* event);

    // The centre pane's menu (grey or relief picture, the 3D view of the map) and its keys.
    PreviewMenu& preview_menu() const override { return *preview_menu_; }
    // The window's history of its map, with its panel.
    HistoryKeeper& history() const { return *history_; }
    // The line under the centre pane's pointer: the cell of the map shown there and its height.
    PointerReadout& pointer_readout() const { return *readout_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Asks before unsaved changes are lost; Cancel keeps the window open.
    void closeEvent(QCloseEvent* event) override;

private:
    // The fix job's computation on its worker: the fixed map to the state, then the comparison. Static:
    // the worker never calls the window, whose tasks only run on the UI thread while it exists.
    static void fix_on_worker(TerrainFixApp* window, const JobChannel& channel, const Heightmap16& before,
                              const fix::FixSettings& settings, const FixJob& job, render::PreviewStyle style);

    void build_ui();
    void build_banner(QWidget* root);
    void build_left_panel(QWidget* root);
    void build_center_pane(QWidget* root);
    void build_log_pane(QWidget* root);
    void build_history();
    void build_tools();
    void finish_left_panel();

    // What the window's tools may use of it (FixToolHost).
    QWidget* host_window() override { return this; }
    void apply_edit(const std::string& step, Heightmap16 edited, fix::PreviewGrid preview,
                    const std::string& message) override;
    QVBoxLayout* group(const QString& title) override;
    QPushButton* add_button(QVBoxLayout* group, const QString& text, std::function<void()> action) override;
    ContinuousSlider* add_slider(QVBoxLayout* group, SliderSetting& setting) override;
    void show_picture(PreviewImage picture) override { show_preview_pil(std::move(picture)); }
    void show_progress(const QString& text) override;
    engine::ErosionMasks texture_masks() const override;
    void load_file(const QString& path);
    void on_map_changed(const fix::FixChange& change);
    void report(const fix::FixUpdate& update);
    bool confirm_discarding_changes();
    void show_preview_input(fix::PreviewInput input);
    void show_preview_in_style();
    LogFn log_function();
    void place_regions();
    void watch_resizes();
    // The readout at a position in the centre pane: the cell of the map its picture shows there.
    std::optional<std::string> preview_readout(QPointF at) const;
    // The heights in metres of the map's samples 0 and 65535, when its file said (an elevation model).
    std::optional<MetreRange> metre_range() const { return state_.metre_range(); }

    // Widgets kept by build_ui; each has its name as object name.
    BannerLabel* banner_label = nullptr;  // fills the banner strip
    QFrame* left_frame = nullptr;
    QPushButton* btn_upload = nullptr;
    QPushButton* btn_fix = nullptr;
    QPushButton* btn_black_mask = nullptr;
    QPushButton* btn_undo = nullptr;
    QPushButton* btn_save = nullptr;
    QLabel* status_label = nullptr;
    QFrame* center_frame = nullptr;
    PreviewLabel* preview_label = nullptr;
    LogPane* log_frame = nullptr;

    fix::FixState state_;
    UnsavedChanges unsaved_;
    QVBoxLayout* panel_contents_ = nullptr;   // the left panel's scrolling contents
    std::map<QString, QVBoxLayout*> groups_;  // its groups by title
    std::vector<FixTool*> tools_;             // made by build_tools, owned as the window's children
    QWidget* root_ = nullptr;
    QString slider_style_;
    PreviewMenu* preview_menu_ = nullptr;
    HistoryKeeper* history_ = nullptr;
    PointerReadout* readout_ = nullptr;
    std::optional<fix::PreviewInput> shown_input_;  // what the centre pane shows, for a change of style
};

}  // namespace quarlen
