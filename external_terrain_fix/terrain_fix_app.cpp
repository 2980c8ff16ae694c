#include "external_terrain_fix/terrain_fix_app.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <exception>
#include <iostream>
#include <memory>
#include <thread>
#include <variant>

#include "core/conversions.h"
#include "core/failure_text.h"
#include "external_terrain_fix/fix_messages.h"
#include "external_terrain_fix/fix_previews.h"
#include "external_terrain_fix/fix_tools.h"
#include "ui/banner.h"
#include "ui/continuous_slider.h"
#include "ui/dialogs.h"
#include "ui/file_flows.h"
#include "ui/fraction_layout.h"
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

constexpr PanelTheme THEME = PANEL_THEME;

constexpr const char* kTitle = "Terrain Fix with Rock & Drop Control";
constexpr const char* kBannerText = "Terrain Fix Tool";
constexpr int kStatusWrapWidth = 200;
constexpr Padding kGroupPadding{8, 4, 10};  // around each group box in the left panel
constexpr Padding kButtonPadding{6, 6, 6};  // around each button in a group box

// Group boxes: the title in Arial 12 pt bold, panel_fg, on a 2-pixel groove; the labels inside take the
// panel's colours.
const GroupLook kGroupLook{.background = THEME.panel_bg,
                           .title_colour = THEME.panel_fg,
                           .title_family = "Arial",
                           .title_points = 12,
                           .border = "groove",
                           .title_room = 12,
                           .padding_top = 0,
                           .title_centred = false,
                           .title_padding = 3,
                           .content_margins = QMargins(0, 4, 0, 4),
                           .label_colour = THEME.panel_fg};

// Regions as fractions of the window.
constexpr Fraction kBannerRegion{0.0, 0.0, 1.0, 0.12};
// The left panel ends where the log pane begins, so that nothing of it lies under the log; its
// contents scroll when they do not fit.
constexpr Fraction kLeftRegion{0.0, 0.12, 0.2, 0.59};
constexpr Fraction kCenterRegion{0.2, 0.12, 0.8, 0.58};
constexpr Fraction kLogRegion{0.01, 0.71, 0.98, 0.28};

// The tooltips of the window's controls: what each does.
void describe_controls(QWidget& window) {
    set_control_tips(
        window, {
                    {QStringLiteral("\U0001F496 Donate"), "Opens the donation page in your web browser."},
                    {"Upload Heightmap", "Loads an image file as the map, resized to 1533 x 1533."},
                    {"Fix Heightmap",
                     "Fixes the map in the background (blur, peak smoothing, fine noise, beach ramp, zero border, rock "
                     "check, smoothing of sharp drops) and shows it before and after."},
                    {"Apply Black Mask", "Darkens the high ground with a blurred mask."},
                    {"Undo", "Brings back the map from before the last black mask."},
                    {"Save Heightmap", "Saves the map as a 16-bit greyscale PNG."},
                });
}

}  // namespace

TerrainFixApp::TerrainFixApp(QWidget* parent)
    : QMainWindow(parent), fix_job(fix::run_fix_steps), unsaved_(this, kTitle) {
    resize_to_fit_screen(*this, {WINDOW_WIDTH, WINDOW_HEIGHT});  // or smaller, on a smaller screen
    use_plain_style();
    slider_style_ = slider_style_sheet(THEME.panel_bg, THEME.highlight);

    build_ui();
    build_history();
    state_.set_change_listener([this](const fix::FixChange& change) { on_map_changed(change); });
    bind_standard_key(this, QKeySequence::Open, btn_upload);
    bind_standard_key(this, QKeySequence::Undo, btn_undo);
    bind_standard_key(this, QKeySequence::Save, btn_save);
    // The fix tool has no Exit button; as the main window after a hand-over it closes, asking first.
    bind_standard_key(this, QKeySequence::Quit, [this] { close(); });
    accept_dropped_files(this, [this](const QString& path) { upload_heightmap_from_path(path); });
    watch_resizes();
    // A preview handed over before the first layout is shown once the pane has a size.
    QTimer::singleShot(UPDATE_DISPLAY_DELAY_MS, this,
                       [this] { guarded("Preview fitting", [&] { update_center_display(); }); });
}

TerrainFixApp::~TerrainFixApp() = default;

// ----------------------------------------------------------------------------------------------------
// Layout: regions placed by fractions of the window, again on every resize.

void TerrainFixApp::build_ui() {
    root_ = new QWidget(this);
    root_->setObjectName("root");
    root_->setStyleSheet(background_rule("root", THEME.window_bg));
    setCentralWidget(root_);

    build_banner(root_);
    build_left_panel(root_);
    build_center_pane(root_);
    build_log_pane(root_);
    build_tools();  // they may add entries to the centre pane's menu
    finish_left_panel();
    place_regions();
    describe_controls(*this);
}

void TerrainFixApp::build_banner(QWidget* root) {
    const BannerLook look{.fallback_text = kBannerText,
                          .background = THEME.banner_bg,
                          .text_colour = THEME.banner_fg,
                          .image_alignment = Qt::AlignCenter,
                          .text_alignment = Qt::AlignHCenter | Qt::AlignTop,
                          .text_space = 18};
    banner_label = new BannerLabel(look, root);
}

void TerrainFixApp::build_left_panel(QWidget* root) {
    left_frame = new QFrame(root);
    left_frame->setObjectName("left_frame");
    left_frame->setStyleSheet(background_rule("left_frame", THEME.panel_bg));

    QVBoxLayout* layout = add_scrolling_contents(left_frame, THEME.panel_bg);
    panel_contents_ = layout;

    quarlen::add_button(layout, QStringLiteral("\U0001F496 Donate"), {8, 10, 8}, this, [this] { open_donate_link(); });

    QVBoxLayout* tools = group("Heightmap Tools");
    btn_upload = add_button(tools, "Upload Heightmap", [this] { upload_heightmap(); });
    btn_fix = add_button(tools, "Fix Heightmap", [this] { fix_generation(); });
    btn_black_mask = add_button(tools, "Apply Black Mask", [this] { apply_black_mask(); });

    QVBoxLayout* actions = group("Actions");
    btn_undo = add_button(actions, "Undo", [this] { undo(); });
    btn_save = add_button(actions, "Save Heightmap", [this] { save_current_heightmap(); });

    btn_upload->setObjectName("btn_upload");
    btn_fix->setObjectName("btn_fix");
    btn_black_mask->setObjectName("btn_black_mask");
    btn_undo->setObjectName("btn_undo");
    btn_save->setObjectName("btn_save");

    QVBoxLayout* sliders = group("Sliders");
    add_named_slider(sliders, state_.mask_darkness_var, slider_style_);
    add_named_slider(sliders, state_.mask_blur_var, slider_style_);
    add_named_slider(sliders, state_.beach_width_var, slider_style_, [this] { update_beach_overlay(); });
    add_named_slider(sliders, state_.preview_strength_var, slider_style_);
    add_named_slider(sliders, state_.max_rock_var, slider_style_);

    // The status sits below the scrolling contents, so it stays in view whatever their scroll position.
    auto* panel_layout = qobject_cast<QVBoxLayout*>(left_frame->layout());
    status_label = add_status_label(panel_layout, {.background = THEME.panel_bg,
                                                   .text_colour = THEME.panel_fg,
                                                   .wrap_width = kStatusWrapWidth,
                                                   .padding = {8, 8, 8}});
}

// After the tools' groups: the sliders' values line up, the panel's contents end in a stretch, and its
// controls leave the wheel to it.
void TerrainFixApp::finish_left_panel() {
    align_slider_values(left_frame);
    panel_contents_->addStretch(1);
    leave_wheel_to_panel(left_frame);
}

void TerrainFixApp::build_center_pane(QWidget* root) {
    center_frame = new QFrame(root);
    center_frame->setObjectName("center_frame");
    center_frame->setStyleSheet(bordered_rule("center_frame", THEME.pane_bg, "ridge"));
    preview_label = new PreviewLabel(center_frame, THEME.pane_bg, {std::nullopt, true});
    const PreviewMenu::Hooks hooks{
        .style_changed = [this] { show_preview_in_style(); },
        .current_map = [this] { return state_.generated_16bit() ? &*state_.generated_16bit() : nullptr; }};
    preview_menu_ = new PreviewMenu(this, center_frame, fix::fix_relief_options(), hooks);
    readout_ = new PointerReadout(center_frame, [this](QPointF at) { return preview_readout(at); });
    readout_->pass_moves_from(preview_label);
}

std::optional<std::string> TerrainFixApp::preview_readout(QPointF at) const {
    const std::optional<CellIndex> pixel = preview_label->picture_pixel_at(at);
    if (!pixel || !shown_input_ || !state_.generated_16bit()) return std::nullopt;
    const auto height = fix::preview_height_at(*shown_input_, *state_.generated_16bit(), *pixel, metre_range());
    if (!height) return std::nullopt;
    return readout_text(*height);
}

// The tools of fix_tools.h, each adding its controls to the panel.
void TerrainFixApp::build_tools() {
#define QUARLEN_MAKE_FIX_TOOL(name) tools_.push_back(make_##name##_tool(this));
    QUARLEN_FIX_TOOLS(QUARLEN_MAKE_FIX_TOOL)
#undef QUARLEN_MAKE_FIX_TOOL
    for (FixTool* tool : tools_) tool->build(*this);
}

QVBoxLayout* TerrainFixApp::group(const QString& title) {
    auto found = groups_.find(title);
    if (found != groups_.end()) return found->second;
    return groups_[title] = add_group(panel_contents_, title, kGroupLook, kGroupPadding);
}

QPushButton* TerrainFixApp::add_button(QVBoxLayout* group, const QString& text, std::function<void()> action) {
    return quarlen::add_button(group, text, kButtonPadding, this, std::move(action));
}

ContinuousSlider* TerrainFixApp::add_slider(QVBoxLayout* group, SliderSetting& setting) {
    return add_named_slider(group, setting, slider_style_);
}

void TerrainFixApp::show_progress(const QString& text) {
    guarded("Status", [&] { status_label->setText(text); });
}

engine::ErosionMasks TerrainFixApp::texture_masks() const {
    for (const FixTool* tool : tools_)
        if (const engine::ErosionMasks masks = tool->texture_masks(); masks.flow || masks.wear || masks.deposition)
            return masks;
    return {};
}

void TerrainFixApp::apply_edit(const std::string& step, Heightmap16 edited, fix::PreviewGrid preview,
                               const std::string& message) {
    report(state_.apply_edit(step, std::move(edited), std::move(preview), message));
}

void TerrainFixApp::build_history() {
    history_ = new HistoryKeeper(
        this, {.snapshot = [this] { return state_.snapshot(); },
               .thumbnail =
                   [this] {
                       return state_.generated_16bit() ? history_thumbnail(*state_.generated_16bit()) : PreviewImage();
                   },
               .restore = [this](const Snapshot& snapshot,
                                 const std::string& step) { report(state_.restore(snapshot, step)); }});
    preview_menu_->add_entry(history_->panel_action());
}

void TerrainFixApp::build_log_pane(QWidget* root) {
    log_frame = new LogPane(QFont("Arial", 10), root);
    log_frame->raise();
}

void TerrainFixApp::place_regions() {
    const QSize window = root_->size();
    banner_label->setGeometry(fraction_rect(kBannerRegion, window));
    left_frame->setGeometry(fraction_rect(kLeftRegion, window));
    center_frame->setGeometry(fraction_rect(kCenterRegion, window));
    log_frame->setGeometry(fraction_rect(kLogRegion, window));
}

// Every change of size or position of the window or of a widget in it reaches eventFilter.
void TerrainFixApp::watch_resizes() {
    installEventFilter(this);
    for (QWidget* widget : findChildren<QWidget*>()) widget->installEventFilter(this);
}

bool TerrainFixApp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
        if (watched == root_ && event->type() == QEvent::Resize) place_regions();
        on_resize(event);
    }
    return QMainWindow::eventFilter(watched, event);
}

// ----------------------------------------------------------------------------------------------------
// Reporting.

void TerrainFixApp::progress(const QString& msg) {
    guarded("Log", [&] { log_frame->append_line(msg); });
    std::cout << msg.toStdString() << std::endl;
}

void TerrainFixApp::add_status_note(const QString& note) {
    guarded("Status", [&] { status_label->setText(status_label->text() + "\n" + note); });
    progress(note);
}

void TerrainFixApp::set_status(const QString& text) {
    guarded("Status", [&] { status_label->setText(text); });
    progress(text);
}

// ----------------------------------------------------------------------------------------------------
// Upload.

void TerrainFixApp::upload_heightmap() {
    if (!confirm_discarding_changes()) return;
    const QString path = ask_heightmap_path(this, [this](const QString& line) { progress(line); });
    if (!path.isEmpty()) load_file(path);
}

void TerrainFixApp::upload_heightmap_from_path(const QString& path) {
    if (confirm_discarding_changes()) load_file(path);
}

// A failure after the new map is stored (while its preview is shown) keeps the new map.
void TerrainFixApp::load_file(const QString& path) {
    const bool loaded = load_heightmap(
        this, path, [this](const QString& line) { progress(line); },
        [&] {
            const fix::FixUpdate update = state_.upload_file(path.toStdString(), log_function());
            set_status(QString::fromStdString(update.result.message));
            progress(QString::fromStdString(update.closing_line));
            if (!update.note.empty()) add_status_note(QString::fromStdString(update.note));
        });
    if (loaded) unsaved_.saved(path);
}

void TerrainFixApp::take_over_unsaved(const QString& file_name, bool modified) {
    unsaved_.took_over(file_name, modified);
}

bool TerrainFixApp::confirm_discarding_changes() {
    return unsaved_.confirm([this] { return save_current_heightmap(); });
}

void TerrainFixApp::closeEvent(QCloseEvent* event) {
    bool go_on = true;
    guarded("Closing", [&] { go_on = confirm_discarding_changes(); });
    if (go_on)
        event->accept();
    else
        event->ignore();
}

// ----------------------------------------------------------------------------------------------------
// Save and undo.

bool TerrainFixApp::save_current_heightmap() {
    if (!state_.generated_16bit()) {
        dialogs().information(this, "No Data", "No heightmap to save.");
        progress("Save failed: no heightmap loaded.");
        return false;
    }
    const QString path = ask_save_path(this, QString(), {"PNG (*.png)", "All (*.*)"});
    if (path.isEmpty()) {
        progress("Save canceled.");
        return false;
    }
    if (!save_or_report(this, path, [&] { state_.save(path.toStdString()); })) return false;
    unsaved_.saved(path);
    set_status("Heightmap saved to " + QFileInfo(path).fileName());
    progress("Save complete.");
    return true;
}

void TerrainFixApp::undo() { report(state_.undo()); }

// ----------------------------------------------------------------------------------------------------
// Fix and black mask.

// The fix runs on a worker. Its tasks reach the window in the order posted: the Fix button disabled
// first, enabled again last, whatever happens in between.
void TerrainFixApp::fix_generation() {
    const std::optional<Heightmap16> before = state_.generated_16bit();
    const fix::FixSettings settings = state_.fix_settings();
    const render::PreviewStyle style = preview_menu_->style();
    const JobHooks hooks{.what = "Heightmap fix",
                         .on_start = [this] { btn_fix->setEnabled(false); },
                         .on_log = [this](const QString& line) { progress(line); },
                         .on_failure =
                             [this](const QString& message) {
                                 dialogs().error(this, fix::messages::FIX_ERROR_TITLE, message);
                                 progress(fix::messages::FIX_FAILED);
                             },
                         .on_finish = [this] { btn_fix->setEnabled(true); }};
    // The worker only hands `window` to the tasks it posts.
    run_worker_job(this, hooks, [window = this, before, settings, job = fix_job, style](const JobChannel& channel) {
        if (!before) {
            channel.post([window] {
                window->set_status(fix::messages::FIX_NO_MAP_STATUS);
                window->progress(fix::messages::FIX_NO_MAP_LOG);
            });
            return;
        }
        fix_on_worker(window, channel, *before, settings, job, style);
    });
}

// On the worker: it touches nothing of the window itself, only posts tasks (which run on the UI thread
// while the window exists). The comparison is drawn in `style`, the window's when the fix started. The
// result is stored before the comparison is built, so a failure there keeps it.
void TerrainFixApp::fix_on_worker(TerrainFixApp* window, const JobChannel& channel, const Heightmap16& before,
                                  const fix::FixSettings& settings, const FixJob& job, render::PreviewStyle style) {
    Rng rng = Rng::unseeded();
    const auto fixed = std::make_shared<const Heightmap16>(job(before, settings, rng, channel.log_function()));
    channel.post([window, fixed] { window->state_.take_fix_result(*fixed); });
    const fix::ComparisonInput input{std::make_shared<const Heightmap16>(before), fixed};
    const auto comparison = std::make_shared<const PreviewImage>(fix::build_preview(input, style));
    channel.post([window, input, comparison, style] { window->show_comparison(input, *comparison, style); });
    channel.post([window] { window->set_status(fix::messages::FIX_APPLIED_STATUS); });
    channel.post([window] { window->progress(fix::messages::FIX_COMPLETE); });
}

void TerrainFixApp::apply_black_mask() { report(state_.apply_black_mask(log_function())); }

// Every change of the map: the 3D view follows it, the preview shows the change's grid, and the history
// records it.
void TerrainFixApp::on_map_changed(const fix::FixChange& change) {
    preview_menu_->map_changed();
    if (change.preview) std::visit([this](const auto& grid) { show_preview_scaled(grid); }, *change.preview);
    history_->record(change.step);
    unsaved_.changed();
    for (FixTool* tool : tools_) tool->map_changed(change);
}

// Logs what an operation did (its preview is shown by the change it announced).
void TerrainFixApp::report(const fix::FixUpdate& update) { progress(QString::fromStdString(update.result.message)); }

LogFn TerrainFixApp::log_function() {
    return [this](const std::string& line) { progress(QString::fromStdString(line)); };
}

void TerrainFixApp::open_donate_link() { dialogs().open_url(donate_url()); }

// ----------------------------------------------------------------------------------------------------
// Previews: the strength preview with its beach overlay, fitted into center_frame without a cap.

void TerrainFixApp::update_beach_overlay() {
    if (state_.generated_16bit()) show_preview_scaled(normalize16(*state_.generated_16bit()));
}

void TerrainFixApp::show_preview_scaled(const FloatGrid& arr) {
    show_preview_input(
        fix::StrengthPreviewInput{arr, state_.preview_strength_var.integer(), state_.beach_width_var.real()});
}

void TerrainFixApp::show_preview_scaled(const DoubleGrid& arr) {
    show_preview_input(
        fix::StrengthPreviewInput{arr, state_.preview_strength_var.integer(), state_.beach_width_var.real()});
}

// Draws `input` in the style the menu shows and remembers it, so that a change of style draws it again.
void TerrainFixApp::show_preview_input(fix::PreviewInput input) {
    preview_label->show_picture(fix::build_preview(input, preview_menu_->style()));
    shown_input_ = std::move(input);
    readout_->refresh();
}

void TerrainFixApp::show_comparison(const fix::ComparisonInput& input, PreviewImage picture,
                                    render::PreviewStyle style) {
    if (style != preview_menu_->style()) return show_preview_input(input);
    preview_label->show_picture(std::move(picture));
    shown_input_ = input;
    readout_->refresh();
}

void TerrainFixApp::show_preview_in_style() {
    if (shown_input_) preview_label->show_picture(fix::build_preview(*shown_input_, preview_menu_->style()));
}

void TerrainFixApp::show_preview_pil(PreviewImage image) {
    shown_input_.reset();  // a picture from elsewhere: a change of style leaves it as it is
    if (image.channels != 3 && image.channels != 4) {
        // Neither RGB nor RGBA: shown as RGB from its first channel.
        PreviewImage rgb(image.width, image.height, 3);
        for (std::size_t i = 0, n = static_cast<std::size_t>(image.width) * image.height; i < n; ++i)
            rgb.pixels[3 * i] = rgb.pixels[3 * i + 1] = rgb.pixels[3 * i + 2] = image.pixels[i * image.channels];
        image = std::move(rgb);
    }
    preview_label->show_picture(std::move(image));
    readout_->refresh();  // a picture from elsewhere names no cells
}

// Fits the remembered image into center_frame without a cap; nothing while the pane is not laid out.
void TerrainFixApp::update_center_display() { preview_label->fit_to_pane(); }

const std::optional<PreviewImage>& TerrainFixApp::current_preview_pil() const { return preview_label->full_picture(); }

const std::optional<QPixmap>& TerrainFixApp::preview_image() const { return preview_label->fitted_picture(); }

void TerrainFixApp::on_resize(QEvent*) {
    guarded("Preview fitting", [&] { update_center_display(); });
}

}  // namespace quarlen
