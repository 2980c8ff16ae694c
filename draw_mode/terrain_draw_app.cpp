/*
 * Builds the draw window and turns what the user does in it into operations on one DrawState.
 * Mouse events on the canvas become brush events that edit the state's overlay, and the release
 * commits them; the terrain buttons read the sliders, run an operation and pass its message to
 * progress(). A change is announced by the state, and on_state_changed() answers by redrawing,
 * recording history and marking the work unsaved, so button handlers do no redrawing themselves.
 * Stamps within a stroke are not announced and redraw just the rows they reach. The constructor's
 * steps depend on each other and must keep their order.
 */
#include "draw_mode/terrain_draw_app.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <iostream>

#include "core/heightmap_io.h"
#include "core/rng.h"
#include "draw_mode/draw_canvas.h"
#include "ui/banner.h"
#include "ui/continuous_slider.h"
#include "ui/dialogs.h"
#include "ui/export_dialog.h"
#include "ui/file_flows.h"
#include "ui/fraction_layout.h"
#include "ui/history_panel.h"
#include "ui/panel_parts.h"
#include "ui/pointer_readout.h"
#include "ui/preview_menu.h"
#include "ui/screen_fit.h"
#include "ui/shortcuts.h"
#include "ui/slider_block.h"
#include "ui/window_support.h"
#include "ui/window_theme.h"

namespace quarlen::draw {
namespace {

constexpr const char* kTitle = "Quarlen v1.0 - Draw Mode";
constexpr const char* kBannerText = "Terrain Editor v1.0";
constexpr PanelTheme THEME = PANEL_THEME;
constexpr int kBorderWidth = 2;        // of the centre panel's ridge (bordered_rule); the canvas fills the inside
constexpr int kStatusWrapWidth = 200;  // the status text wraps at this width
constexpr int kStatusMargin = 8;       // space around the status text

// The areas of the window by fractions of its size.
constexpr Fraction BANNER_AREA{0.0, 0.0, 1.0, 0.12};
// The three columns share one top and height, and their widths 0.2 + 0.6 + 0.2 fill the window.
// The banner's 0.12 and the columns' 0.87 add up to 0.99, which leaves a strip of one hundredth of
// the height free at the bottom.
constexpr Fraction LEFT_AREA{0.0, 0.12, 0.2, 0.87};
constexpr Fraction CENTER_AREA{0.2, 0.12, 0.6, 0.87};
constexpr Fraction RIGHT_AREA{0.8, 0.12, 0.2, 0.87};

void fill_background(QWidget* widget, const QColor& colour) {
    // With auto-fill on, Qt paints the palette's Window colour behind the widget before its own
    // painting. The palette is changed in a copy and set back because palette() gives read-only
    // access.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
}

// Group boxes: the title in Arial 12 bold, panel_fg on panel_bg, on a 2-pixel groove; the labels
// inside take the same colours.
const GroupLook kGroupLook{.background = THEME.panel_bg,
                           .title_colour = THEME.panel_fg,
                           .title_family = "Arial",
                           .title_points = 12,
                           .border = "groove",
                           .title_room = 10,
                           .padding_top = 8,
                           .title_centred = false,
                           .title_padding = 3,
                           .content_margins = QMargins(0, 0, 0, 0),
                           .label_colour = THEME.panel_fg};
constexpr Padding kButtonPadding{6, 6, 6};
constexpr Padding kRightGroupPadding{10, 8, 10};  // around each group of the right panel

// The entry texts double as values: callers store the current text and hand it to the brush
// unchanged. The first entry is selected before a caller can connect to the signal, so the string
// that mirrors the list must start out equal to that entry.
QComboBox* add_selector(QVBoxLayout* group, const QStringList& entries) {
    auto* selector = new QComboBox;
    selector->setEditable(false);
    selector->addItems(entries);
    selector->setCurrentIndex(0);
    add_padded(group, selector, {8, 0, 8});
    return selector;
}

// The tooltips of the window's controls: what each does and, for a slider, its range.
void describe_controls(QWidget& window) {
    // The keys are the buttons' texts and the selectors' object names as the panel builders set
    // them, so a control renamed there has to be renamed here too.
    set_control_tips(
        window,
        {
            {QStringLiteral("\U0001F496 Donate"), "Opens the donation page in your web browser."},
            {"Upload Heightmap", "Loads an image as the map and as the painting to work from."},
            {"Undo", "Goes back one step: to the map before the last patch or reshuffle, or to the uploaded map."},
            {"Save Heightmap", "Saves the map, enlarged to 1533 x 1533, as a 16-bit greyscale image."},
            {QString::fromUtf8(EXPORT_BUTTON_TEXT),
             "Exports the map, enlarged as Save writes it, for a game engine: a size it accepts, tiles, a normal map, "
             "texture masks and the numbers for its importer (Ctrl+E)."},
            {"Generate Procedural", "Turns the painting into smooth terrain, as Patch Terrain does."},
            {"Patch Terrain", "Turns the painting into smooth terrain with coastal rims and faded edges."},
            {"Reshuffle Terrain", "Gives the painted shape new random heights and blends them into the map."},
            {"brush_shape_selector", "Shape of the brush."},
            {"tool_mode_selector", "What a stroke on the canvas does; each entry says more."},
        });
    // The selector is looked up by object name and dereferenced at once, so it must already be a
    // descendant of the window under that name. The entry keys repeat the texts given to the list
    // in build_brush_settings().
    set_entry_tips(*window.findChild<QComboBox*>("tool_mode_selector"),
                   {
                       {"brush", "Adds intensity under the brush."},
                       {"eraser", "Takes intensity away under the brush."},
                       {"blur", "Softens the painting lightly under the brush."},
                       {"reduce_noise", "Softens the painting more strongly under the brush."},
                       {"smooth_sigma30", "Smooths the painting broadly under the brush."},
                   });
}

}  // namespace

// Finds a parent for a draw window opened without one: a visible main window if there is one,
// otherwise the first hidden one met, otherwise null, which leaves the draw window without a
// parent.
QWidget* application_main_window() {
    QWidget* hidden = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // The draw window is a plain QWidget, so this cast also keeps draw windows that are
        // already open from being chosen as parent.
        if (!qobject_cast<QMainWindow*>(widget)) continue;
        if (widget->isVisible()) return widget;
        if (!hidden) hidden = widget;
    }
    return hidden;
}

// The Qt::Window flag keeps this a window of its own even with a parent; without it, the widget
// would be embedded in the main window's area. The parent still owns it and deletes it along with
// itself.
TerrainDrawApp::TerrainDrawApp(QWidget* master)
    : QWidget(master ? master : application_main_window(), Qt::Window), unsaved_(this, kTitle) {
    setObjectName("draw_window");
    use_plain_style();
    // The window is not shown yet, and Qt holds back a hidden widget's resize event until it is.
    // That matters because on_resize() places areas and a canvas that the steps below have still
    // to create.
    resize_to_fit_screen(*this, {WINDOW_WIDTH, WINDOW_HEIGHT});  // or smaller, on a smaller screen
    fill_background(this, QColor(THEME.window_bg));

    build_ui();
    // Needs center_frame as the canvas's parent, and the size slider and shape list for the
    // outline, all made by build_ui().
    create_draw_canvas();
    bind_brush_size_keys();
    build_history();
    // Set after the canvas and history steps because on_state_changed() uses readout_,
    // preview_menu_ and history_ without checking them.
    state_.set_change_listener([this](const DrawChange& change) { on_state_changed(change); });
    // Gives the canvas its size before the first picture is drawn, since the picture is made to
    // fit the canvas.
    place_areas();
    show_preview_from_overlay();
    accept_dropped_files(this, [this](const QString& path) { upload_heightmap_from_path(path); });
    // Report lines take the same way as other messages, to the label and the console, while status
    // texts go to the label alone.
    export_flow_ = std::make_unique<EngineExportFlow>(
        this, ExportReports{
                  .report = [this](const QString& line) { progress(line); },
                  .status = [this](const QString& text) { guarded("Status", [&] { status_label->setText(text); }); }});
}

TerrainDrawApp::~TerrainDrawApp() = default;

// Read afresh at each patch or reshuffle, so moving a slider has no effect on the map until the
// next press. highland_max serves twice there: terrain generation receives it, and the resulting
// heights are divided by it to bring them into 0 to 1.
TerrainSettings TerrainDrawApp::terrain_settings() const {
    TerrainSettings settings;
    settings.highland_max = highland_max.real();
    settings.small_hill_noise = small_hill_noise.real();
    settings.edge_fade_width = edge_fade_width.integer();
    settings.beach_width = beach_width.integer();
    return settings;
}

// A reference to the canvas's own image, not a copy, so it shows whatever was drawn last.
// on_resize() relies on this to tell whether that picture still fits.
const QImage& TerrainDrawApp::draw_photo() const { return draw_canvas->image(); }

// ----------------------------------------------------------------------------------------------------
// Layout: four areas placed by fractions of the window (place_areas), their contents by layouts.

void TerrainDrawApp::build_ui() {
    build_banner();
    build_left_panel();

    center_frame = new QFrame(this);
    center_frame->setObjectName("center_frame");
    center_frame->setStyleSheet(bordered_rule("center_frame", THEME.pane_bg, "ridge"));

    build_right_panel();
    // Comes last because it looks up controls that the panel builders create.
    describe_controls(*this);
}

void TerrainDrawApp::build_banner() {
    const BannerLook look{.fallback_text = kBannerText,
                          .background = THEME.banner_bg,
                          .text_colour = THEME.banner_fg,
                          .image_alignment = Qt::AlignCenter,
                          .text_alignment = Qt::AlignCenter,
                          .text_space = 18};
    banner_label = new BannerLabel(look, this);
}

void TerrainDrawApp::build_left_panel() {
    left_frame = new QFrame(this);
    left_frame->setObjectName("left_frame");
    // The id selector confines the colour to this frame. A rule without a selector would pass down
    // to the controls inside it.
    left_frame->setStyleSheet(QStringLiteral("#left_frame { background-color: %1; }").arg(THEME.panel_bg));
    QVBoxLayout* panel = add_scrolling_contents(left_frame, THEME.panel_bg);

    add_button(panel, QStringLiteral("\U0001F496 Donate"), {8, 10, 8}, this, [this] { open_donate_link(); });

    QVBoxLayout* tools = add_group(panel, "Main Tools", kGroupLook, {8, 4, 10});
    QPushButton* upload = add_button(tools, "Upload Heightmap", kButtonPadding, this, [this] { upload_heightmap(); });
    QPushButton* undo_button = add_button(tools, "Undo", kButtonPadding, this, [this] { undo(); });
    QPushButton* save = add_button(tools, "Save Heightmap", kButtonPadding, this, [this] { save_current_heightmap(); });
    QPushButton* export_button =
        add_button(tools, QString::fromUtf8(EXPORT_BUTTON_TEXT), kButtonPadding, this, [this] { export_for_engine(); });
    bind_key(this, EXPORT_KEY, export_button);
    bind_standard_key(this, QKeySequence::Open, upload);
    bind_standard_key(this, QKeySequence::Undo, undo_button);
    bind_standard_key(this, QKeySequence::Save, save);

    status_label = add_status_label(panel, {.background = THEME.panel_bg,
                                            .text_colour = THEME.panel_fg,
                                            .wrap_width = kStatusWrapWidth,
                                            .padding = {kStatusMargin, kStatusMargin, kStatusMargin},
                                            .text_alignment = Qt::AlignHCenter | Qt::AlignTop});
    panel->addStretch(1);
}

void TerrainDrawApp::build_right_panel() {
    right_frame = new QFrame(this);
    right_frame->setObjectName("right_frame");
    right_frame->setStyleSheet(QStringLiteral("#right_frame { background-color: %1; }").arg(THEME.panel_bg));
    QVBoxLayout* panel = add_scrolling_contents(right_frame, THEME.panel_bg);

    build_terrain_settings(add_group(panel, "Terrain Settings", kGroupLook, kRightGroupPadding));

    QVBoxLayout* tools = add_group(panel, "Terrain Tools", kGroupLook, kRightGroupPadding);
    add_button(tools, "Generate Procedural", kButtonPadding, this, [this] { patch_terrain(); });
    add_button(tools, "Patch Terrain", kButtonPadding, this, [this] { patch_terrain(); });
    add_button(tools, "Reshuffle Terrain", kButtonPadding, this, [this] { reshuffle_terrain(); });

    build_brush_settings(add_group(panel, "Brush Settings", kGroupLook, kRightGroupPadding));
    build_brush_options(add_group(panel, "Brush Options", kGroupLook, kRightGroupPadding));
    panel->addStretch(1);
    // These two calls take the whole frame, so they follow the groups: a slider added after them
    // would be missed.
    align_slider_values(right_frame);
    leave_wheel_to_panel(right_frame);
}

void TerrainDrawApp::build_terrain_settings(QVBoxLayout* group) {
    const QString style = slider_style_sheet(THEME.panel_bg, THEME.highlight);
    add_named_slider(group, highland_max, style);
    add_named_slider(group, small_hill_noise, style);
    add_named_slider(group, edge_fade_width, style);
    add_named_slider(group, beach_width, style);
}

// The brush sliders are bound to no setting: a brush event reads their positions.
void TerrainDrawApp::build_brush_settings(QVBoxLayout* group) {
    const QString style = slider_style_sheet(THEME.panel_bg, THEME.highlight);
    add_control_label(group, BRUSH_SIZE_SETTING.label, 8);
    brush_size_slider = add_stretched_slider(group, BRUSH_SIZE_SETTING, 6, style);
    add_control_label(group, BRUSH_INTENSITY_SETTING.label, 4);
    intensity_slider = add_stretched_slider(group, BRUSH_INTENSITY_SETTING, 8, style);

    add_control_label(group, "Brush Shape", 4);
    brush_shape_selector = add_selector(group, {"circle", "square"});
    brush_shape_selector->setObjectName("brush_shape_selector");
    connect(brush_shape_selector, &QComboBox::currentTextChanged, this,
            [this](const QString& shape) { selected_brush_shape = shape.toStdString(); });

    add_control_label(group, "Tool Mode", 4);
    // These texts reach BrushEvent::tool as they stand. Changing one changes the tool name the
    // brush receives, and the tooltip keys in describe_controls() have to follow.
    tool_mode_selector = add_selector(group, {"brush", "eraser", "blur", "reduce_noise", "smooth_sigma30"});
    tool_mode_selector->setObjectName("tool_mode_selector");
    connect(tool_mode_selector, &QComboBox::currentTextChanged, this,
            [this](const QString& tool) { drawing_tool = tool.toStdString(); });
}

// Painting beyond the flat stamp; each option starts off (0 for the soft edge), so that strokes are the
// plain stamps until one is chosen.
void TerrainDrawApp::build_brush_options(QVBoxLayout* group) {
    const QString style = slider_style_sheet(THEME.panel_bg, THEME.highlight);
    continuous_stroke_box = add_check_box(group, CONTINUOUS_STROKE_TOGGLE.label, {6, 8, 2}, THEME.panel_fg);
    continuous_stroke_box->setObjectName("continuous_stroke_box");
    continuous_stroke_box->setToolTip(CONTINUOUS_STROKE_TOGGLE.tooltip);
    add_control_label(group, SOFT_EDGE_SETTING.label, 4);
    soft_edge_slider = add_stretched_slider(group, SOFT_EDGE_SETTING, 6, style);
    blur_inside_brush_box = add_check_box(group, BLUR_INSIDE_BRUSH_TOGGLE.label, {6, 2, 8}, THEME.panel_fg);
    blur_inside_brush_box->setObjectName("blur_inside_brush_box");
    blur_inside_brush_box->setToolTip(BLUR_INSIDE_BRUSH_TOGGLE.tooltip);
}

BrushOptions TerrainDrawApp::brush_options() const {
    // The soft edge is passed in whole steps: a slider position of 12.7 is truncated by
    // int_value() and arrives as 12.0.
    return {.continuous_stroke = continuous_stroke_box->isChecked(),
            .soft_edge = double(soft_edge_slider->int_value()),
            .blur_inside_brush = blur_inside_brush_box->isChecked()};
}

// [ and ] make the brush smaller and larger in steps that grow with its size, as in painting programs.
void TerrainDrawApp::bind_brush_size_keys() {
    const auto bind = [this](Qt::Key key, int (*step)(int)) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        // The slider pointer and the step function are captured by value because the shortcut
        // fires long after this helper has returned. The step starts from the truncated size, so a
        // brush at 20.6 is stepped from 20.
        connect(shortcut, &QShortcut::activated, brush_size_slider,
                [slider = brush_size_slider, step] { slider->set_value(step(slider->int_value())); });
    };
    bind(Qt::Key_BracketLeft, smaller_brush_size);
    bind(Qt::Key_BracketRight, larger_brush_size);
}

void TerrainDrawApp::create_draw_canvas() {
    draw_canvas = new DrawCanvas(center_frame);
    draw_canvas->on_draw = [this](QMouseEvent* event) { guarded("Drawing", [&] { draw_on_canvas(event); }); };
    draw_canvas->on_release = [this](QMouseEvent* event) { guarded("Stroke", [&] { on_mouse_release(event); }); };
    // The brush outline under the pointer follows the size slider and the shape list.
    const auto show_brush = [this] { draw_canvas->set_brush(brush_size_slider->int_value(), selected_brush_shape); };
    connect(brush_size_slider, &ContinuousSlider::valueChangedReal, draw_canvas, show_brush);
    // Qt calls slots in the order they were connected. build_brush_settings() has already
    // connected the slot that stores selected_brush_shape, so show_brush reads the new shape;
    // connected the other way round, the outline would lag one choice behind.
    connect(brush_shape_selector, &QComboBox::currentTextChanged, draw_canvas, show_brush);
    // The signals report changes only, so the outline's first size and shape are set by a direct
    // call.
    show_brush();
    // current_map hands out a pointer to the state's own grid. Operations assign new contents to
    // that grid in place, so the address holds for as long as the window does while the heights
    // behind it change.
    const PreviewMenu::Hooks hooks{.style_changed = [this] { show_canvas_style(); },
                                   .current_map = [this] { return &state_.generated_16bit(); }};
    preview_menu_ = new PreviewMenu(this, draw_canvas, RELIEF_OPTIONS, hooks);
    readout_ = new PointerReadout(draw_canvas, [this](QPointF at) { return canvas_readout(at); });
}

std::optional<std::string> TerrainDrawApp::canvas_readout(QPointF at) const {
    // Reads the overlay rather than the map, so a stamp shows in the readout at once although the
    // map changes only with a later operation. The pointer and the canvas size are both in widget
    // pixels: on a canvas 400 wide, one pixel spans two of the 800 columns.
    const FloatGrid& overlay = state_.draw_overlay();
    const std::optional<CellIndex> cell =
        canvas_cell_under(at.x(), at.y(), draw_canvas->width(), draw_canvas->height(), overlay.rows(), overlay.cols());
    if (!cell) return std::nullopt;
    return readout_text(read_height(overlay, *cell, metre_range()));
}

void TerrainDrawApp::build_history() {
    history_ =
        new HistoryKeeper(this, {.snapshot = [this] { return state_.snapshot(); },
                                 .thumbnail = [this] { return history_thumbnail(state_.draw_overlay()); },
                                 .restore =
                                     [this](const Snapshot& snapshot, const std::string& step) {
                                         // restore() announces its step as the other operations
                                         // do, so a restored step also passes through
                                         // on_state_changed(), including its history_->record()
                                         // call.
                                         progress(QString::fromStdString(state_.restore(snapshot, step).message));
                                     }});
    // Requires preview_menu_, which create_draw_canvas() makes.
    preview_menu_->add_entry(history_->panel_action());
}

void TerrainDrawApp::place_areas() {
    banner_label->setGeometry(fraction_rect(BANNER_AREA, size()));
    left_frame->setGeometry(fraction_rect(LEFT_AREA, size()));
    center_frame->setGeometry(fraction_rect(CENTER_AREA, size()));
    right_frame->setGeometry(fraction_rect(RIGHT_AREA, size()));
    // These are coordinates within center_frame, inset by the border on each side: a frame of 604
    // x 500 gives a canvas of 600 x 496. The lower limit of 1 keeps the size positive when the
    // frame is narrower than its two borders.
    draw_canvas->setGeometry(kBorderWidth, kBorderWidth, std::max(center_frame->width() - 2 * kBorderWidth, 1),
                             std::max(center_frame->height() - 2 * kBorderWidth, 1));
}

void TerrainDrawApp::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    guarded("Resize", [&] { on_resize(); });
}

// Follows the window's size: places the areas and redraws the canvas when its size changed.
void TerrainDrawApp::on_resize() {
    place_areas();
    // Both tests are needed. A canvas of 600 x 500 at ratio 1.5 and one of 900 x 750 at ratio 1
    // take a picture of the same 900 x 750 device pixels, yet the image must carry a different
    // ratio to be shown at the right size.
    if (draw_photo().size() != draw_canvas->picture_size() ||
        draw_photo().devicePixelRatio() != draw_canvas->devicePixelRatioF())
        update_draw_canvas();
}

// ----------------------------------------------------------------------------------------------------
// Canvas

void TerrainDrawApp::update_draw_canvas() {
    if (!draw_canvas) return;
    // The picture is made in device pixels and then tagged with the ratio, so it fills the widget
    // without being scaled again.
    const QSize pixels = draw_canvas->picture_size();
    redraw_.redraw(state_.draw_overlay(), pixels.width(), pixels.height(), draw_canvas->picture(),
                   draw_canvas->devicePixelRatioF());
    draw_canvas->update();
}

void TerrainDrawApp::show_preview_from_overlay() { update_draw_canvas(); }

// The canvas in the style the menu shows: the overlay in grey, or the relief of its terrain.
void TerrainDrawApp::show_canvas_style() {
    // The style stays set in redraw_, so the partial redraws during later strokes use it too. The
    // options are the same ones the menu was created with.
    redraw_.set_style(preview_menu_->style(), RELIEF_OPTIONS);
    update_draw_canvas();
}

// Redraws the picture rows that overlay rows changed by a stamp reach.
void TerrainDrawApp::redraw_canvas_rows(const CellRect& rows) {
    // A stamp that touches no cell, such as one dragged outside the canvas, leaves nothing to
    // redraw.
    if (rows.empty()) return;
    const QSize pixels = draw_canvas->picture_size();
    // Overlay rows go in and picture rows come out, as the half-open range that
    // update_picture_rows() expects. The rectangle's columns are not used, so even a small stamp
    // repaints its rows over the full width.
    const auto [first, last] =
        redraw_.redraw_rows(state_.draw_overlay(), rows.row0, rows.row1, pixels.width(), pixels.height(),
                            draw_canvas->picture(), draw_canvas->devicePixelRatioF());
    draw_canvas->update_picture_rows(first, last);
}

void TerrainDrawApp::draw_on_canvas(QMouseEvent* event) {
    BrushEvent brush;
    // Position and size are both in widget pixels, which is what lets the brush scale one by the
    // other to find cells. The minimum of 1 keeps a collapsed canvas from giving a size of zero.
    // During a drag, x and y can lie outside this size.
    brush.canvas_width = std::max(draw_canvas->width(), 1);
    brush.canvas_height = std::max(draw_canvas->height(), 1);
    brush.x = event->position().x();
    brush.y = event->position().y();
    brush.brush_size = brush_size_slider->value();
    brush.intensity = intensity_slider->value();
    brush.shape = selected_brush_shape;
    brush.tool = drawing_tool;
    brush.options = brush_options();
    const bool press = event->type() != QEvent::MouseMove;  // a press, or a double click's second press
    // Stamps edit the overlay without an announcement, so on_state_changed() does not run here and
    // the changed rows and the readout are refreshed directly.
    redraw_canvas_rows(press ? state_.stroke_press(brush) : state_.stroke_drag(brush));
    readout_->refresh();  // the height under the pointer changed
}

// The commit announces "Stroke" with the map flag off: the canvas is redrawn in full and a history
// step is recorded, but the map stays as it was until a patch or reshuffle.
void TerrainDrawApp::on_mouse_release(QMouseEvent*) { progress(QString::fromStdString(state_.commit().message)); }

// ----------------------------------------------------------------------------------------------------
// Reporting and buttons

void TerrainDrawApp::progress(const QString& msg) {
    guarded("Status", [&] { status_label->setText(msg); });
    // std::endl flushes, so each line appears at once even when the output goes to a pipe.
    std::cout << msg.toStdString() << std::endl;
}

// Every change of the state: the canvas shows the overlay again, an open 3D view follows the map, and
// the history records it.
void TerrainDrawApp::on_state_changed(const DrawChange& change) {
    show_preview_from_overlay();
    readout_->refresh();
    // A stroke changes the painting alone and skips this; uploads, patches, reshuffles, undos and
    // restored steps set the flag.
    if (change.map) preview_menu_->map_changed();
    // The state announces a change after updating its grids, so the snapshot taken for this step
    // holds the finished result.
    history_->record(change.step);
    unsaved_.changed();
}

// The map as Save writes it (enlarged to 1533 x 1533), for the engine.
void TerrainDrawApp::export_for_engine() {
    // The export receives an enlarged copy of the map, so strokes not yet patched are not part of
    // it. The metre range is empty unless the last upload was an elevation model.
    export_flow_->start(enlarge_for_save(state_.generated_16bit()), {}, state_.metre_range());
}

void TerrainDrawApp::open_donate_link() { dialogs().open_url(donate_url()); }

void TerrainDrawApp::patch_terrain() {
    Rng rng = Rng::unseeded();
    // A refusal, such as "Draw something first.", comes back as an ordinary message and is shown
    // the same way; nothing is announced then, so history and the unsaved mark stay untouched.
    progress(QString::fromStdString(state_.patch(terrain_settings(), rng).message));
}

// Repeated presses build on each other: each blends new heights into the current map, while the
// shape still comes from the committed painting.
void TerrainDrawApp::reshuffle_terrain() {
    Rng rng = Rng::unseeded();
    progress(QString::fromStdString(state_.reshuffle(terrain_settings(), rng).message));
}

// Brings back the map and shows it as the overlay but leaves the committed painting alone, so a
// patch straight afterwards works from that painting again. A stroke made first changes this: its
// commit takes the overlay, now the restored map plus the stroke, as the painting.
void TerrainDrawApp::undo() { progress(QString::fromStdString(state_.undo().message)); }

void TerrainDrawApp::upload_heightmap() {
    // Asked before the file dialog opens, so that declining leaves nothing further to cancel.
    if (!confirm_discarding_changes()) return;
    const QString path = ask_heightmap_path(this, [this](const QString& line) { progress(line); });
    if (!path.isEmpty()) load_file(path);
}

void TerrainDrawApp::upload_heightmap_from_path(const QString& path) {
    if (confirm_discarding_changes()) load_file(path);
}

bool TerrainDrawApp::confirm_discarding_changes() {
    // The callback's result tells whether a file was really written: it is false when the save
    // dialog is cancelled or writing fails.
    return unsaved_.confirm([this] { return save_current_heightmap(); });
}

void TerrainDrawApp::close_discarding_changes() {
    // close() delivers the close event before it returns, and closeEvent() uses up this flag, so
    // the question is skipped for this one close.
    closing_confirmed_ = true;
    close();
}

void TerrainDrawApp::closeEvent(QCloseEvent* event) {
    bool go_on = closing_confirmed_;
    // go_on turns true only if the question returns true, so a failure while asking leaves the
    // window open.
    if (!go_on) guarded("Closing", [&] { go_on = confirm_discarding_changes(); });
    // Cleared whatever the outcome, so that a window shown again later asks once more.
    closing_confirmed_ = false;
    if (go_on)
        event->accept();
    else
        event->ignore();
}

void TerrainDrawApp::load_file(const QString& path) {
    const ReportFn report = [this](const QString& line) { progress(line); };
    const LogFn log = [this](const std::string& line) { progress(QString::fromStdString(line)); };
    OperationResult result;
    // upload_file() reads the image before it touches the state, so a failed read leaves map and
    // painting as they were; the early return leaves the unsaved mark alone as well.
    if (!load_heightmap(this, path, report, [&] { result = state_.upload_file(path.toStdString(), log); })) return;
    // Must follow the upload: its announcement has already run unsaved_.changed(), which would
    // otherwise leave a freshly loaded file marked as unsaved.
    unsaved_.saved(path);
    progress(QString::fromStdString(result.message));
}

// The status says when the saved map lacks the strokes made since it was last made from the painting.
bool TerrainDrawApp::save_current_heightmap() {
    const QString path = ask_save_path(this, QString(), {"PNG (*.png)"});
    if (path.isEmpty()) return false;
    std::string msg;
    // The work is marked as saved further down, after the write has succeeded, so a failed write
    // keeps the question about unsaved changes alive.
    if (!save_or_report(this, path, [&] { msg = state_.save(path.toStdString()); })) return false;
    unsaved_.saved(path);
    // Commits raise this count, and an upload, patch or reshuffle sets it back to 0. Two strokes
    // after a patch make it 2 and the note is added; saving straight after the patch gives the
    // plain message.
    if (state_.strokes_since_terrain() > 0)
        msg += "; the strokes since the last patch are not in it: press Patch Terrain first";
    progress(QString::fromStdString(msg));
    return true;
}

}  // namespace quarlen::draw
