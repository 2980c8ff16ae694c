#pragma once
// The draw window: the user paints an intensity mask on the canvas, turns it into terrain (patch),
// varies it (reshuffle), uploads a start map, undoes one step and saves the map at 1533 x 1533.
// A secondary top-level window owned by the generator window. All work runs on the UI thread; the
// computations are those of DrawState.

#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "core/cell_readout.h"
#include "core/slider_setting.h"
#include "draw_mode/canvas_redraw.h"
#include "draw_mode/draw_state.h"
#include "render/relief.h"
#include "ui/unsaved_changes.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QMouseEvent;
class QVBoxLayout;

namespace quarlen {
class BannerLabel;
class ContinuousSlider;
class EngineExportFlow;
class HistoryKeeper;
class PointerReadout;
class PreviewMenu;
}  // namespace quarlen

namespace quarlen::draw {

class DrawCanvas;

// The relief of the terrain being drawn: the sea at the generator's water/land threshold, so that a
// generated map uploaded here shows its coasts as the generator window does.
inline constexpr render::ReliefOptions RELIEF_OPTIONS{};

class TerrainDrawApp : public QWidget {
    Q_OBJECT
public:
    static constexpr int WINDOW_WIDTH = 1300;
    static constexpr int WINDOW_HEIGHT = 900;

    // `master` owns the window (it closes with it); without one, the application's main window does.
    explicit TerrainDrawApp(QWidget* master = nullptr);
    ~TerrainDrawApp() override;

    // The maps, the overlay, the painting and the masks; every change goes through the window's actions.
    const DrawState& state() const { return state_; }

    // Brush settings: the chosen shape and tool (the brush sliders are read at each event).
    std::string selected_brush_shape = "circle";
    std::string drawing_tool = "brush";
    // The "Brush Options" group as set now (read at each event): all off or 0 in a new window.
    BrushOptions brush_options() const;

    // Terrain settings, each the position of its slider; the integer ones are read truncated.
    SliderSetting highland_max{HIGHLAND_MAX_SETTING};
    SliderSetting small_hill_noise{SMALL_HILL_NOISE_SETTING};
    SliderSetting edge_fade_width{EDGE_FADE_WIDTH_SETTING};
    SliderSetting beach_width{TERRAIN_BEACH_WIDTH_SETTING};
    TerrainSettings terrain_settings() const;

    const QImage& draw_photo() const;  // the image the canvas shows

    // Sets the status line and prints the message as one line on standard output.
    void progress(const QString& msg);

    void open_donate_link();
    // Export for Engine: the dialog, then the files, written in the background.
    void export_for_engine();
    // Uploads ask first when the map has unsaved changes ("Save changes to the heightmap?").
    void upload_heightmap();
    // Loads the image file at `path` as upload_heightmap does once a file is chosen (a dropped file).
    void upload_heightmap_from_path(const QString& path);
    void undo();
    // Returns whether the map was saved.
    bool save_current_heightmap();

    // Before the window's work would be lost: asks when it has unsaved changes. Returns whether to go
    // on (saved or discarded); Cancel returns false.
    bool confirm_discarding_changes();
    // Closes the window without asking (its changes were confirmed already).
    void close_discarding_changes();
    void patch_terrain();
    void reshuffle_terrain();

    // Redraws the whole canvas from the overlay, stretched to the canvas's current size.
    void update_draw_canvas();
    void show_preview_from_overlay();

    // Mouse handlers of the canvas: a stamp per press or drag event, the commit at the release.
    void draw_on_canvas(QMouseEvent* event);
    void on_mouse_release(QMouseEvent* event);

    // The canvas's menu (grey or relief picture, the 3D view of the map) and its keys.
    PreviewMenu& preview_menu() const { return *preview_menu_; }
    // The window's history of its map and painting, with its panel.
    HistoryKeeper& history() const { return *history_; }
    // The line under the canvas's pointer: the cell and its height.
    PointerReadout& pointer_readout() const { return *readout_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Asks before unsaved changes are lost; Cancel keeps the window open.
    void closeEvent(QCloseEvent* event) override;

private:
    void build_ui();
    void build_banner();
    void build_left_panel();
    void build_right_panel();
    void build_terrain_settings(QVBoxLayout* group);
    void build_brush_settings(QVBoxLayout* group);
    void build_brush_options(QVBoxLayout* group);
    void bind_brush_size_keys();
    void create_draw_canvas();
    void build_history();
    void place_areas();
    void on_resize();
    void redraw_canvas_rows(const CellRect& rows);
    void on_state_changed(const DrawChange& change);
    void load_file(const QString& path);
    void show_canvas_style();
    // The readout at a position on the canvas: the overlay's cell there and its height.
    std::optional<std::string> canvas_readout(QPointF at) const;
    // The heights in metres of the map's samples 0 and 65535, when its file said (an elevation model).
    std::optional<MetreRange> metre_range() const { return state_.metre_range(); }

    // Widgets kept by build_ui and create_draw_canvas; each has its name as object name.
    BannerLabel* banner_label = nullptr;  // the 1300 x 100 banner image, or the title
    QFrame* left_frame = nullptr;
    QFrame* center_frame = nullptr;
    QFrame* right_frame = nullptr;
    QLabel* status_label = nullptr;
    ContinuousSlider* brush_size_slider = nullptr;
    ContinuousSlider* intensity_slider = nullptr;
    QComboBox* brush_shape_selector = nullptr;
    QComboBox* tool_mode_selector = nullptr;
    QCheckBox* continuous_stroke_box = nullptr;
    ContinuousSlider* soft_edge_slider = nullptr;
    QCheckBox* blur_inside_brush_box = nullptr;
    DrawCanvas* draw_canvas = nullptr;

    DrawState state_;
    UnsavedChanges unsaved_;
    bool closing_confirmed_ = false;
    CanvasRedraw redraw_;
    PreviewMenu* preview_menu_ = nullptr;
    HistoryKeeper* history_ = nullptr;
    PointerReadout* readout_ = nullptr;
    std::unique_ptr<EngineExportFlow> export_flow_;
};

// The application's main window, the default owner of a draw window (none when there is none).
QWidget* application_main_window();

}  // namespace quarlen::draw
