#include "terrain_gui/terrain_app.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <exception>
#include <iostream>
#include <memory>
#include <thread>

#include "core/cell_readout.h"
#include "core/conversions.h"
#include "core/failure_text.h"
#include "core/rng.h"
#include "external_terrain_fix/terrain_fix_app.h"
#include "render/relief.h"
#include "terrain_gui/adverts.h"
#include "terrain_gui/handoff.h"
#include "ui/banner.h"
#include "ui/dialogs.h"
#include "ui/export_dialog.h"
#include "ui/file_flows.h"
#include "ui/history_panel.h"
#include "ui/log_pane.h"
#include "ui/panel_parts.h"
#include "ui/pointer_readout.h"
#include "ui/preview_label.h"
#include "ui/preview_menu.h"
#include "ui/screen_fit.h"
#include "ui/shortcuts.h"
#include "ui/slider_block.h"
#include "ui/window_support.h"
#include "ui/window_theme.h"
#include "ui/worker_job.h"

namespace quarlen {
namespace {

constexpr const char* kTitle = "Quarlen v1.0";
constexpr int kSliderLength = 220;
constexpr int kStatusWrapWidth = 260;
constexpr Padding kGroupPadding{5, 5, 5};  // around each group box in the left panel

// While the window waits for its first click, a worker readies the memory a generation uses: a freshly
// started process otherwise spends longer having that memory backed than generating the map.
void ready_generation_memory() {
    std::thread([] {
        try {
            generation::reserve_generation_storage();
        } catch (const std::exception&) {
            // Only a head start: the generation asks for its memory again and reports a failure itself.
        }
    }).detach();
}

// The tooltips of the window's controls: what each does and, for a slider, its range.
void describe_controls(QWidget& window) {
    set_control_tips(window,
                     {
                         {QStringLiteral("\u2615 Donate"), "Opens the donation page in your web browser."},
                         {"Generate Procedural", "Makes a new 1533 x 1533 map from the settings above."},
                         {"Heightmap Fix Mode",
                          "Closes this window and opens the fix tool with the current map (an empty map when "
                          "there is none)."},
                         {"Draw Mode", "Opens the draw window, where you paint terrain."},
                         {"Save Heightmap",
                          "Saves the current map as a 16-bit greyscale image: PNG, or the format of the "
                          "name's extension."},
                         {QString::fromUtf8(EXPORT_BUTTON_TEXT),
                          "Exports the map for a game engine (Unity, Unreal, Godot or any other): a size it accepts, "
                          "tiles, a normal map, texture masks and the numbers for its importer (Ctrl+E)."},
                         {"Exit", "Ends the program."},
                     });
}

}  // namespace

TerrainApp::TerrainApp(const Theme& theme, QWidget* parent)
    : QMainWindow(parent),
      generation_job(generation::generate_heightmap),
      quit_program([] { QCoreApplication::quit(); }),
      make_draw_window([](QWidget* owner) { return new draw::TerrainDrawApp(owner); }),
      make_fix_window([] { return new TerrainFixApp(); }),
      unsaved_(this, kTitle),
      theme_(theme) {
    use_plain_style();
    build_ui();
    fit_to_screen();
    build_history();
    state_.set_change_listener([this](const generation::GeneratorChange& change) { on_map_changed(change); });
    load_adverts();
    ready_generation_memory();
    export_flow_ = std::make_unique<EngineExportFlow>(
        this, ExportReports{.report =
                                [this](const QString& line) {
                                    progress(line);
                                    set_status(line);
                                },
                            .status = [this](const QString& text) { set_status(text); }});
}

TerrainApp::~TerrainApp() = default;

// ----------------------------------------------------------------------------------------------------
// Layout: every region at a fixed position in the fixed-size window.

// Every region sits in `root`, a 1300 x 900 area inside a scroll area that scrolls it only where the
// window is smaller (fit_to_screen).
void TerrainApp::build_ui() {
    auto* root = new QWidget;
    root->setObjectName("root");
    root->setFixedSize(WINDOW_WIDTH, WINDOW_HEIGHT);
    root->setStyleSheet(background_rule("root", theme_.background_colour()));
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("root_scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(background_rule("root_scroll", theme_.background_colour()));
    scroll->setWidget(root);
    setCentralWidget(scroll);

    build_banner(root);
    build_left_panel(root);
    build_center_pane(root);
    build_log_pane(root);
    build_right_sidebar(root);
    describe_controls(*this);
}

// The window keeps its fixed 1300 x 900 where the screen's available area holds it; on a smaller area
// (a laptop, a large scale factor) it takes what the area holds, and its contents scroll.
void TerrainApp::fit_to_screen() {
    const int scroll_bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    setFixedSize(scrolling_size_within(QSize(WINDOW_WIDTH, WINDOW_HEIGHT), available_area(*this), scroll_bar));
}

void TerrainApp::build_banner(QWidget* root) {
    const BannerLook look{.fallback_text = kTitle,
                          .background = theme_.panel_colour(),
                          .text_colour = "gold",
                          .image_alignment = Qt::AlignHCenter | Qt::AlignTop,
                          .text_alignment = Qt::AlignHCenter | Qt::AlignTop,
                          .text_space = 0};
    banner_label = new BannerLabel(look, root);
    banner_label->setGeometry(0, 0, WINDOW_WIDTH, 100);
}

void TerrainApp::build_left_panel(QWidget* root) {
    left_frame = new QFrame(root);
    left_frame->setObjectName("left_frame");
    left_frame->setGeometry(10, 110, 300, 780);
    left_frame->setStyleSheet(background_rule("left_frame", theme_.panel_colour()));

    auto* layout = new QVBoxLayout(left_frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    add_button(layout, QStringLiteral("\u2615 Donate"), {6, 6, 8}, this, [this] { open_donate_page(); });

    const GroupLook look = group_look();
    QVBoxLayout* sliders = add_group(layout, "Sliders", look, kGroupPadding);
    add_slider(sliders, state_.island_nodes);
    add_slider(sliders, state_.num_mountains);
    add_slider(sliders, state_.land_pct);
    add_slider(sliders, state_.beach_width);
    add_button(sliders, "Generate Procedural", {0, 6, 6}, this, [this] { generate_map(); });

    QVBoxLayout* modes = add_group(layout, "Modes", look, kGroupPadding);
    add_button(modes, "Heightmap Fix Mode", {0, 4, 4}, this, [this] { fix_generation(); });
    add_button(modes, "Draw Mode", {0, 4, 4}, this, [this] { launch_draw_mode(); });

    QVBoxLayout* other = add_group(layout, "Other", look, kGroupPadding);
    QPushButton* save = add_button(other, "Save Heightmap", {0, 4, 4}, this, [this] { save_current_heightmap(); });
    QPushButton* export_button =
        add_button(other, QString::fromUtf8(EXPORT_BUTTON_TEXT), {0, 4, 4}, this, [this] { export_for_engine(); });
    bind_key(this, EXPORT_KEY, export_button);
    QPushButton* exit = add_button(other, "Exit", {0, 4, 4}, this, [this] { exit_program(); });
    bind_standard_key(this, QKeySequence::Save, save);
    bind_standard_key(this, QKeySequence::Quit, exit);

    status_label = add_status_label(layout, {.background = theme_.panel_colour(),
                                             .text_colour = theme_.text_colour(),
                                             .wrap_width = kStatusWrapWidth,
                                             .padding = {0, 10, 10}});
    status_label->setFont(QFont(theme_.font_family(), 10));
    layout->addStretch(1);
}

// Group boxes: the title in the theme's font family, 14 pt bold, gold, centred on a 2-pixel ridge.
GroupLook TerrainApp::group_look() const {
    return {.background = theme_.panel_colour(),
            .title_colour = "gold",
            .title_family = theme_.font_family(),
            .title_points = 14,
            .border = "ridge",
            .title_room = 14,
            .padding_top = 0,
            .title_centred = true,
            .title_padding = 4,
            .content_margins = QMargins(5, 5, 5, 5),
            .label_colour = {}};
}

// A slider block in the theme's colours and font family: name, value and a 220 px slider bound to `var`.
void TerrainApp::add_slider(QVBoxLayout* parent, SliderSetting& var) {
    const ValueSliderLook look{.background = theme_.slider_block_colour(),
                               .text_colour = theme_.text_colour(),
                               .font_family = theme_.font_family(),
                               .slider_length = kSliderLength};
    add_value_slider(parent, var, look);
}

void TerrainApp::build_center_pane(QWidget* root) {
    const QString panel = theme_.panel_colour();
    center_frame = new QFrame(root);
    center_frame->setObjectName("center_frame");
    center_frame->setGeometry(320, 110, 680, 600);
    center_frame->setStyleSheet(bordered_rule("center_frame", panel, "ridge"));

    center_container = new QWidget(center_frame);
    center_container->setObjectName("center_container");
    center_container->setGeometry(2, 2, 676, 596);
    center_container->setStyleSheet(background_rule("center_container", panel));
    center_container->installEventFilter(this);

    preview_label = new PreviewLabel(center_container, panel, {PREVIEW_MAX_SCALE, false});

    // The relief's sea level is the generator's own water/land threshold (the default).
    const PreviewMenu::Hooks hooks{
        .style_changed = [this] { show_preview_in_style(); },
        .current_map = [this] { return state_.generated_16bit() ? &*state_.generated_16bit() : nullptr; }};
    preview_menu_ = new PreviewMenu(this, center_container, render::ReliefOptions{}, hooks);
    readout_ = new PointerReadout(center_container, [this](QPointF at) { return preview_readout(at); });
    readout_->pass_moves_from(preview_label);
}

// The preview is the map's picture, one pixel per cell.
std::optional<std::string> TerrainApp::preview_readout(QPointF at) const {
    const std::optional<CellIndex> pixel = preview_label->picture_pixel_at(at);
    if (!pixel || !state_.generated_16bit()) return std::nullopt;
    const Heightmap16& map = *state_.generated_16bit();
    const std::optional<CellIndex> cell = map_cell_at(*pixel, {0, map.rows(), 0, map.cols()});
    if (!cell) return std::nullopt;
    return readout_text(read_height(map, *cell));
}

void TerrainApp::build_history() {
    history_ = new HistoryKeeper(
        this, {.snapshot = [this] { return state_.snapshot(); },
               .thumbnail =
                   [this] {
                       return state_.generated_16bit() ? history_thumbnail(*state_.generated_16bit()) : PreviewImage();
                   },
               .restore =
                   [this](const Snapshot& snapshot, const std::string& step) {
                       const OperationResult result = state_.restore(snapshot, step);
                       progress(QString::fromStdString(result.message));
                   }});
    preview_menu_->add_entry(history_->panel_action());
}

void TerrainApp::build_log_pane(QWidget* root) {
    log_frame = new LogPane(QFont(theme_.font_family(), 10), root);
    log_frame->setGeometry(320, 720, 680, 180);
}

void TerrainApp::build_right_sidebar(QWidget* root) {
    const QString panel = theme_.panel_colour();
    right_sidebar = new QFrame(root);
    right_sidebar->setObjectName("right_sidebar");
    right_sidebar->setGeometry(1010, 110, 260, 780);
    right_sidebar->setStyleSheet(background_rule("right_sidebar", panel));

    right_content = new QWidget(right_sidebar);
    right_content->setObjectName("right_content");
    right_content->setGeometry(0, 0, 260, 780);
    right_content->setStyleSheet(background_rule("right_content", panel));
    auto* adverts = new QVBoxLayout(right_content);
    adverts->setContentsMargins(0, 0, 0, 0);
    adverts->setSpacing(0);
    adverts->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
}

// ----------------------------------------------------------------------------------------------------
// Reporting.

void TerrainApp::progress(const QString& msg) { log_frame->append_line(msg); }

void TerrainApp::set_status(const QString& msg) { status_label->setText(msg); }

// ----------------------------------------------------------------------------------------------------
// Generation: the UI thread captures the settings and starts an independent worker per press.

// Several may run at once; the last to deliver wins. Each job posts, in this order: its log lines, the
// map, the preview, the status and the last line.
void TerrainApp::generate_map() {
    progress("Starting procedural generation...");
    set_status(QStringLiteral("Generating procedural terrain \u2026"));
    const generation::GenerationSettings settings = state_.generation_settings();
    const JobHooks hooks{.what = "Procedural generation",
                         .on_log = [this](const QString& line) { progress(line); },
                         .on_failure = [this](const QString& message) { dialogs().error(this, "Error", message); }};
    // The worker only hands `window` to the tasks it posts.
    run_worker_job(this, hooks, [window = this, settings, job = generation_job](const JobChannel& channel) {
        Rng rng = Rng::unseeded();
        const auto map = std::make_shared<const Heightmap16>(job(settings, rng, channel.log_function()));
        channel.post([window, map] { window->state_.take_generated_map(*map); });
        const auto preview = std::make_shared<const PreviewImage>(generation::generation_preview(*map));
        channel.post([window, preview] { window->show_map_preview(*preview); });
        channel.post([window] { window->set_status("Procedural terrain generated"); });
        channel.post([window] { window->progress("Terrain generation complete."); });
    });
}

// Every change of the map: the 3D view follows it, the preview shows it (a generation delivers its own),
// and the history records it.
void TerrainApp::on_map_changed(const generation::GeneratorChange& change) {
    preview_menu_->map_changed();
    if (!change.preview_follows && state_.generated_16bit())
        show_map_preview(generation::generation_preview(*state_.generated_16bit()));
    history_->record(change.step);
    unsaved_.changed();
}

// ----------------------------------------------------------------------------------------------------
// Preview: fitted into center_container at most at twice its size, always from the full-size image;
// fitted again whenever center_container changes size or position.

void TerrainApp::show_map_preview(const PreviewImage& grey) {
    grey_preview_ = grey;
    show_preview_in_style();
}

// The current map's picture in the style the menu shows; nothing before the first map.
void TerrainApp::show_preview_in_style() {
    if (!grey_preview_) return;
    if (preview_menu_->style() == render::PreviewStyle::relief && state_.generated_16bit())
        show_preview_pil(render::render_relief(*state_.generated_16bit()));
    else
        show_preview_pil(*grey_preview_);
}

void TerrainApp::show_preview_pil(const PreviewImage& image) {
    preview_label->show_picture(image);
    readout_->refresh();
}

void TerrainApp::update_center_display() { preview_label->fit_to_pane(); }

const std::optional<PreviewImage>& TerrainApp::current_preview_pil() const { return preview_label->full_picture(); }

const std::optional<QPixmap>& TerrainApp::preview_image() const { return preview_label->fitted_picture(); }

bool TerrainApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == center_container && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        guarded("Preview fitting", [&] { update_center_display(); });
    return QMainWindow::eventFilter(watched, event);
}

// ----------------------------------------------------------------------------------------------------
// Saving.

bool TerrainApp::save_current_heightmap() {
    if (!state_.generated_16bit()) {
        dialogs().information(this, "Save", "No terrain to save!");
        return false;
    }
    const QString path = ask_save_path(this, "Save Heightmap", heightmap_save_filters());
    if (path.isEmpty()) return false;
    if (!save_or_report(this, path, [&] { state_.save(path.toStdString()); })) return false;
    unsaved_.saved(path);
    progress("Saved heightmap: " + path);
    set_status("Heightmap saved: " + QFileInfo(path).fileName());
    return true;
}

// ----------------------------------------------------------------------------------------------------
// Other actions.

void TerrainApp::export_for_engine() {
    if (!state_.generated_16bit()) {
        dialogs().information(this, "Export for Engine", "No terrain to export!");
        return;
    }
    export_flow_->start(*state_.generated_16bit(), {});
}

void TerrainApp::open_donate_page() { dialogs().open_url(donate_url()); }

void TerrainApp::exit_program() {
    if (confirm_discarding_all_changes()) quit_program();
}

bool TerrainApp::confirm_discarding_all_changes() {
    if (!unsaved_.confirm([this] { return save_current_heightmap(); })) return false;
    return !draw_window_ || draw_window_->isHidden() || draw_window_->confirm_discarding_changes();
}

void TerrainApp::closeEvent(QCloseEvent* event) {
    if (!handing_over_) {  // the hand-over asked about the draw window and takes this window's map along
        bool go_on = false;
        guarded("Closing", [&] { go_on = confirm_discarding_all_changes(); });
        if (!go_on) {
            event->ignore();
            return;
        }
    }
    event->accept();
    if (draw_window_) draw_window_->close_discarding_changes();  // the draw window closes with its owner
    if (handing_over_) return;                                   // the fix tool takes over as the main window
    guarded("Exit", [&] { quit_program(); });
}

// ----------------------------------------------------------------------------------------------------
// Hand-over to the fix tool: the map goes through the hand-off file, and the fix tool takes this
// window's place as the main window.

namespace {

void report_launch_failure(QWidget* parent, const char* message) {
    std::cerr << "Launching the Terrain Fix Tool failed: " << message << std::endl;
    dialogs().error(parent, "Error",
                    QStringLiteral("Failed to launch Terrain Fix Tool:\n") + QString::fromUtf8(message));
}

bool any_window_visible() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible()) return true;
    return false;
}

}  // namespace

// The hand-off file lives in a private folder of its own for this hand-over only; the file and the
// folder are removed once the fix tool has loaded the map (or failed to), whatever happened. The draw
// window closes with this one: its unsaved changes are asked about first, and Cancel stops here.
void TerrainApp::fix_generation() {
    if (draw_window_ && !draw_window_->isHidden() && !draw_window_->confirm_discarding_changes()) return;
    progress("Launching Terrain Fix Tool...");
    set_status("Opening Terrain Fix Tool...");
    std::unique_ptr<HandoffFile> handoff;
    try {
        const QString parent = handoff_parent_directory.isEmpty() ? QDir::tempPath() : handoff_parent_directory;
        if (parent.isEmpty()) throw std::runtime_error("the temporary directory is unknown");
        handoff = std::make_unique<HandoffFile>(parent, state_.handoff_map());
    } catch (const std::exception& e) {
        // Nothing has closed yet: this window stays as it was.
        report_launch_failure(this, failure_text(e).c_str());
        return;
    }
    hand_over_to_fix_tool(handoff->path());
}

void TerrainApp::hand_over_to_fix_tool(const QString& handoff_path) {
    // Between closing this window and showing the fix tool no window is open; the program must not
    // end there.
    const bool quit_on_last_window = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const std::function<void()> quit = quit_program;

    handing_over_ = true;
    // Windows this one owns (the draw window, whose changes were asked about) close with it.
    if (draw_window_) draw_window_->close_discarding_changes();
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isWindow()) child->close();
    close();

    try {
        TerrainFixApp* fix_tool = make_fix_window();
        fix_tool->setAttribute(Qt::WA_DeleteOnClose);  // the main window now: closing it ends the program
        fix_tool->show();
        fix_tool->upload_heightmap_from_path(handoff_path);  // reports its own failures
        fix_tool->take_over_unsaved(unsaved_.file_name(), unsaved_.modified() && state_.generated_16bit());
    } catch (const std::exception& e) {
        report_launch_failure(nullptr, failure_text(e).c_str());
        QGuiApplication::setQuitOnLastWindowClosed(quit_on_last_window);
        if (!any_window_visible()) guarded("Exit", [&] { quit(); });
        return;
    }
    QGuiApplication::setQuitOnLastWindowClosed(quit_on_last_window);
}

// Opens a draw window owned by this window, or raises the one still open. A window that was closed
// (and so deleted, or about to be) is replaced by a new, empty one.
void TerrainApp::launch_draw_mode() {
    if (draw_window_ && !draw_window_->isHidden()) {
        draw_window_->raise();
        draw_window_->activateWindow();
        return;
    }
    try {
        draw::TerrainDrawApp* window = make_draw_window(this);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        draw_window_ = window;
    } catch (const std::exception& e) {
        std::cerr << "Opening the draw window failed: " << failure_text(e) << std::endl;
        dialogs().error(this, "Draw Mode Error", QString::fromStdString(failure_text(e)));
    }
}

// Runs once, from the constructor. Reads the advert list and returns: the images are read and fetched
// in the background and appear as they arrive, so that a slow advert server does not hold up the
// window.
void TerrainApp::load_adverts() {
    adverts_loading_ = true;
    adverts::fill_advert_sidebar(
        *right_content, theme_.advert_colour(), adverts::http_client_available(), _ad_labels,
        [this](const QString& msg) { progress(msg); }, [this] { adverts_loading_ = false; });
}

}  // namespace quarlen
