#pragma once
// The generator window: the program's main window. It holds the generation settings and the current
// map, runs procedural generation on a worker thread, shows the fitted preview, keeps a log and a
// status line, saves the map and opens the other modes.

#include <QMainWindow>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/grid.h"
#include "draw_mode/terrain_draw_app.h"
#include "terrain_gui/generation.h"
#include "terrain_gui/generator_state.h"
#include "terrain_gui/theme.h"
#include "ui/unsaved_changes.h"

class QFrame;
class QLabel;
class QVBoxLayout;

namespace quarlen {

class BannerLabel;
class EngineExportFlow;
class HistoryKeeper;
class LogPane;
class PointerReadout;
class PreviewLabel;
class PreviewMenu;
class TerrainFixApp;
struct GroupLook;

// The computation a generation runs on its worker: settings, a random source and a log in, a map out.
using GenerationJob = std::function<Heightmap16(const generation::GenerationSettings&, Rng&, const LogFn&)>;

class TerrainApp : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int WINDOW_WIDTH = 1300;
    static constexpr int WINDOW_HEIGHT = 900;
    static constexpr double PREVIEW_MAX_SCALE = 2.0;  // a preview is never shown above twice its size

    explicit TerrainApp(const Theme& theme, QWidget* parent = nullptr);
    ~TerrainApp() override;

    // The current map and the settings; every change goes through the window's actions.
    const generation::GeneratorState& state() const { return state_; }

    // Seams for tests: the computation a generation runs (generate_heightmap by default) and the way
    // the program ends (QCoreApplication::quit by default).
    GenerationJob generation_job;
    std::function<void()> quit_program;
    // Seam for tests: builds the draw window for its owner (a new TerrainDrawApp by default).
    std::function<draw::TerrainDrawApp*(QWidget* owner)> make_draw_window;
    // Seams for tests of the hand-over: the folder in which each hand-over makes its private folder
    // for the hand-off file (empty: the system's temporary directory), and the construction of the fix
    // tool.
    QString handoff_parent_directory;
    std::function<TerrainFixApp*()> make_fix_window;

    void progress(const QString& msg);
    void set_status(const QString& msg);

    void generate_map();
    // Shows the grey preview of a newly delivered map, or its relief when the window shows relief.
    void show_map_preview(const PreviewImage& grey);
    void show_preview_pil(const PreviewImage& image);
    void update_center_display();
    const std::optional<PreviewImage>& current_preview_pil() const;  // the full-size preview
    const std::optional<QPixmap>& preview_image() const;             // the fitted copy on screen
    // Returns whether the map was saved.
    bool save_current_heightmap();
    // Export for Engine: the dialog, then the files, written in the background.
    void export_for_engine();
    void open_donate_page();
    // Ends the program, asking first about unsaved changes (here and in the draw window).
    void exit_program();
    void fix_generation();
    void launch_draw_mode();
    void load_adverts();

    // The advert labels shown, in display order.
    const std::vector<QLabel*>& ad_labels() const { return _ad_labels; }
    // Whether advert images are still being read or fetched (they are placed as they arrive).
    bool adverts_loading() const { return adverts_loading_; }
    // The draw window last opened by launch_draw_mode; null once that window is deleted (closing it
    // deletes it).
    draw::TerrainDrawApp* draw_window() const { return draw_window_; }
    // The centre pane's menu (grey or relief picture, the 3D view of the map) and its keys.
    PreviewMenu& preview_menu() const { return *preview_menu_; }
    // The window's history of its map, with its panel.
    HistoryKeeper& history() const { return *history_; }
    // The line under the centre pane's pointer: the cell of the map and its height.
    PointerReadout& pointer_readout() const { return *readout_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_ui();
    void fit_to_screen();
    void build_banner(QWidget* root);
    void build_left_panel(QWidget* root);
    void build_center_pane(QWidget* root);
    void build_log_pane(QWidget* root);
    void build_right_sidebar(QWidget* root);
    void build_history();
    GroupLook group_look() const;
    void add_slider(QVBoxLayout* parent, SliderSetting& var);
    void show_preview_in_style();
    // The readout at a position in the centre pane: the map's cell under it and its height (generated
    // maps have no metres).
    std::optional<std::string> preview_readout(QPointF at) const;
    void on_map_changed(const generation::GeneratorChange& change);
    void hand_over_to_fix_tool(const QString& handoff_path);
    // Asks about the unsaved changes of this window and of its draw window; false when one was cancelled.
    bool confirm_discarding_all_changes();

    // Widgets kept by build_ui; each has its name as object name.
    BannerLabel* banner_label = nullptr;  // shows the scaled banner, or the title
    QFrame* left_frame = nullptr;
    QLabel* status_label = nullptr;
    QFrame* center_frame = nullptr;
    QWidget* center_container = nullptr;  // the area inside center_frame's border
    PreviewLabel* preview_label = nullptr;
    LogPane* log_frame = nullptr;
    QFrame* right_sidebar = nullptr;
    QWidget* right_content = nullptr;

    std::vector<QLabel*> _ad_labels;  // filled by load_adverts
    bool adverts_loading_ = false;

    generation::GeneratorState state_;
    UnsavedChanges unsaved_;
    PreviewMenu* preview_menu_ = nullptr;
    HistoryKeeper* history_ = nullptr;
    PointerReadout* readout_ = nullptr;
    std::unique_ptr<EngineExportFlow> export_flow_;
    std::optional<PreviewImage> grey_preview_;  // the grey preview of the current map

    QPointer<draw::TerrainDrawApp> draw_window_;
    Theme theme_;
    bool handing_over_ = false;  // closing for the hand-over does not end the program
};

}  // namespace quarlen
