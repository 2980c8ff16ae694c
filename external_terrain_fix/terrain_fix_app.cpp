#include "external_terrain_fix/terrain_fix_app.h"

#include <QApplication>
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
#include "ui/banner.h"
#include "ui/continuous_slider.h"
#include "ui/dialogs.h"
#include "ui/file_flows.h"
#include "ui/log_pane.h"
#include "ui/panel_parts.h"
#include "ui/preview_label.h"
#include "ui/preview_menu.h"
#include "ui/shortcuts.h"
#include "ui/slider_block.h"
#include "ui/window_support.h"

namespace quarlen {
namespace {

using fix::THEME;

constexpr const char* kTitle = "Terrain Fix with Rock & Drop Control";
constexpr const char* kBannerText = "Terrain Fix Tool";
constexpr const char* kPaneColour = "#111111";  // centre pane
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

// Regions as fractions of the window: x and w of its width, y and h of its height.
struct Fraction {
    double x, y, w, h;
};
constexpr Fraction kBannerRegion{0.0, 0.0, 1.0, 0.12};
// The left panel ends where the log pane begins, so that nothing of it lies under the log; its
// contents scroll when they do not fit.
constexpr Fraction kLeftRegion{0.0, 0.12, 0.2, 0.59};
constexpr Fraction kCenterRegion{0.2, 0.12, 0.8, 0.58};
constexpr Fraction kLogRegion{0.01, 0.71, 0.98, 0.28};

QRect region_in(const QSize& window, const Fraction& f) {
    auto px = [](double fraction, int side) { return static_cast<int>(std::lround(fraction * side)); };
    return QRect(px(f.x, window.width()), px(f.y, window.height()), px(f.w, window.width()), px(f.h, window.height()));
}

// ----------------------------------------------------------------------------------------------------
// The fix job, on its worker thread. It reads only what was captured for it and reaches the window
// only through posted tasks, which the UI thread runs in the order posted; a closed window gets none.

void post_to_window(const QPointer<QObject>& window, std::function<void(TerrainFixApp&)> action) {
    post_to_window<TerrainFixApp>(window, "Fix update", std::move(action));
}

void post_progress(const QPointer<QObject>& window, const QString& msg) {
    post_to_window(window, [msg](TerrainFixApp& app) { app.progress(msg); });
}

void post_status(const QPointer<QObject>& window, const QString& msg) {
    post_to_window(window, [msg](TerrainFixApp& app) { app.set_status(msg); });
}

void post_failure(const QPointer<QObject>& window, const QString& message) {
    post_to_window(window,
                   [message](TerrainFixApp& app) { dialogs().error(&app, fix::messages::FIX_ERROR_TITLE, message); });
    post_progress(window, fix::messages::FIX_FAILED);
}

// The comparison is drawn in `style`, the window's when the fix started.
void fix_steps_and_comparison(const QPointer<QObject>& window, const Heightmap16& before,
                              const fix::FixSettings& settings, const FixJob& job, render::PreviewStyle style) {
    Rng rng = Rng::unseeded();
    const LogFn log = [&window](const std::string& line) { post_progress(window, QString::fromStdString(line)); };
    const auto fixed = std::make_shared<const Heightmap16>(job(before, settings, rng, log));
    // The result is stored before the comparison is built, so a failure there keeps it.
    post_to_window(window, [fixed](TerrainFixApp& app) {
        app.state.generated_16bit = *fixed;
        app.preview_menu().map_changed();
    });
    const fix::ComparisonInput input{std::make_shared<const Heightmap16>(before), fixed};
    const auto comparison = std::make_shared<const PreviewImage>(fix::build_preview(input, style));
    post_to_window(window,
                   [input, comparison, style](TerrainFixApp& app) { app.show_comparison(input, *comparison, style); });
    post_status(window, fix::messages::FIX_APPLIED_STATUS);
    post_progress(window, fix::messages::FIX_COMPLETE);
}

// The tooltips of the window's controls: what each does and, for a slider, its range.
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
                    {"Mask Darkness", "How strongly Apply Black Mask darkens the high ground."},
                    {"Mask Blur Radius", "Blur of the black mask, in pixels."},
                    {"Beach Width (%)",
                     "Width of the beach ramp the fix makes, in percent of the map's height; the preview shows the "
                     "beach zone in red."},
                    {"Preview Strength (%)", "Brightness of the preview, in percent; the map itself is not changed."},
                    {"Max Rock Ratio (%)", "Share of rock that the fix allows before it turns rock into soil."},
                });
}

}  // namespace

// Its tasks reach the window in the order posted: the Fix button disabled first, enabled again last,
// whatever happens in between.
void TerrainFixApp::_fix_generation_thread(const QPointer<QObject>& window, const std::optional<Heightmap16>& before,
                                           const fix::FixSettings& settings, const FixJob& job,
                                           render::PreviewStyle style) {
    post_to_window(window, [](TerrainFixApp& app) { app.btn_fix->setEnabled(false); });
    if (!before) {
        post_status(window, fix::messages::FIX_NO_MAP_STATUS);
        post_progress(window, fix::messages::FIX_NO_MAP_LOG);
    } else {
        try {
            fix_steps_and_comparison(window, *before, settings, job, style);
        } catch (const std::exception& e) {
            std::cerr << "Heightmap fix failed: " << failure_text(e) << std::endl;
            post_failure(window, QString::fromStdString(failure_text(e)));
        } catch (...) {
            std::cerr << "Heightmap fix failed: unknown error" << std::endl;
            post_failure(window, "Unknown error");
        }
    }
    post_to_window(window, [](TerrainFixApp& app) { app.btn_fix->setEnabled(true); });
}

TerrainFixApp::TerrainFixApp(QWidget* parent) : QMainWindow(parent), fix_job(fix::run_fix_steps) {
    setWindowTitle(kTitle);
    resize(WINDOW_WIDTH, WINDOW_HEIGHT);
    // The plain built-in look for buttons and sliders; it is set for the whole application (the
    // generator window uses it too). Without the style the platform's look stays.
    if (QApplication::style()->name().compare("fusion", Qt::CaseInsensitive) != 0) QApplication::setStyle("Fusion");
    slider_style_ = slider_style_sheet(THEME.panel_bg, THEME.highlight);

    build_ui();
    bind_standard_key(this, QKeySequence::Open, btn_upload);
    bind_standard_key(this, QKeySequence::Undo, btn_undo);
    bind_standard_key(this, QKeySequence::Save, btn_save);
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
    root_->setStyleSheet(background_rule("root", THEME.bg));
    setCentralWidget(root_);

    build_banner(root_);
    build_left_panel(root_);
    build_center_pane(root_);
    build_log_pane(root_);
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

    add_button(layout, QStringLiteral("\U0001F496 Donate"), {8, 10, 8}, this, [this] { open_donate_link(); });

    QVBoxLayout* tools = add_group(layout, "Heightmap Tools", kGroupLook, kGroupPadding);
    btn_upload = add_button(tools, "Upload Heightmap", kButtonPadding, this, [this] { upload_heightmap(); });
    btn_fix = add_button(tools, "Fix Heightmap", kButtonPadding, this, [this] { fix_generation(); });
    btn_black_mask = add_button(tools, "Apply Black Mask", kButtonPadding, this, [this] { apply_black_mask(); });

    QVBoxLayout* actions = add_group(layout, "Actions", kGroupLook, kGroupPadding);
    btn_undo = add_button(actions, "Undo", kButtonPadding, this, [this] { undo(); });
    btn_save = add_button(actions, "Save Heightmap", kButtonPadding, this, [this] { save_current_heightmap(); });

    btn_upload->setObjectName("btn_upload");
    btn_fix->setObjectName("btn_fix");
    btn_black_mask->setObjectName("btn_black_mask");
    btn_undo->setObjectName("btn_undo");
    btn_save->setObjectName("btn_save");

    QVBoxLayout* sliders = add_group(layout, "Sliders", kGroupLook, kGroupPadding);
    auto add_slider = [&](const QString& name, SliderSetting& setting, const fix::SettingRange& range,
                          std::function<void()> on_move = {}) {
        add_named_slider(sliders, name, setting, range.min, range.max, slider_style_, std::move(on_move));
    };
    add_slider("Mask Darkness", state.mask_darkness_var, fix::MASK_DARKNESS_SETTING);
    add_slider("Mask Blur Radius", state.mask_blur_var, fix::MASK_BLUR_SETTING);
    add_slider("Beach Width (%)", state.beach_width_var, fix::BEACH_WIDTH_SETTING, [this] { update_beach_overlay(); });
    add_slider("Preview Strength (%)", state.preview_strength_var, fix::PREVIEW_STRENGTH_SETTING);
    add_slider("Max Rock Ratio (%)", state.max_rock_var, fix::MAX_ROCK_SETTING);

    // The status sits below the scrolling contents, so it stays in view whatever their scroll position.
    auto* panel_layout = qobject_cast<QVBoxLayout*>(left_frame->layout());
    status_label = add_status_label(panel_layout, {.background = THEME.panel_bg,
                                                   .text_colour = THEME.panel_fg,
                                                   .wrap_width = kStatusWrapWidth,
                                                   .padding = {8, 8, 8}});
    layout->addStretch(1);
    leave_wheel_to_panel(left_frame);
}

void TerrainFixApp::build_center_pane(QWidget* root) {
    center_frame = new QFrame(root);
    center_frame->setObjectName("center_frame");
    center_frame->setStyleSheet(bordered_rule("center_frame", kPaneColour, "ridge"));
    preview_label = new PreviewLabel(center_frame, kPaneColour, {std::nullopt, true});
    const PreviewMenu::Hooks hooks{
        .style_changed = [this] { show_preview_in_style(); },
        .current_map = [this] { return state.generated_16bit ? &*state.generated_16bit : nullptr; }};
    preview_menu_ = new PreviewMenu(this, center_frame, fix::fix_relief_options(), hooks);
}

void TerrainFixApp::build_log_pane(QWidget* root) {
    log_frame = new LogPane(QFont("Arial", 10), root);
    log_frame->raise();
}

void TerrainFixApp::place_regions() {
    const QSize window = root_->size();
    banner_label->setGeometry(region_in(window, kBannerRegion));
    left_frame->setGeometry(region_in(window, kLeftRegion));
    center_frame->setGeometry(region_in(window, kCenterRegion));
    log_frame->setGeometry(region_in(window, kLogRegion));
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

void TerrainFixApp::set_status(const QString& text) {
    guarded("Status", [&] { status_label->setText(text); });
    progress(text);
}

// ----------------------------------------------------------------------------------------------------
// Upload.

void TerrainFixApp::upload_heightmap() {
    const QString path = ask_heightmap_path(this, [this](const QString& line) { progress(line); });
    if (!path.isEmpty()) upload_heightmap_from_path(path);
}

// A failure after the new map is stored (while its preview is shown) keeps the new map.
void TerrainFixApp::upload_heightmap_from_path(const QString& path) {
    load_heightmap(
        this, path, [this](const QString& line) { progress(line); },
        [&] {
            const fix::FixUpdate update = state.upload_file(path.toStdString(), log_function());
            preview_menu_->map_changed();
            std::visit([this](const auto& grid) { show_preview_scaled(grid); }, *update.preview);
            set_status(QString::fromStdString(update.result.message));
            progress(QString::fromStdString(update.closing_line));
        });
}

// ----------------------------------------------------------------------------------------------------
// Save and undo.

void TerrainFixApp::save_current_heightmap() {
    if (!state.generated_16bit) {
        dialogs().information(this, "No Data", "No heightmap to save.");
        progress("Save failed: no heightmap loaded.");
        return;
    }
    const QString path = ask_save_path(this, QString(), {"PNG (*.png)", "All (*.*)"});
    if (path.isEmpty()) {
        progress("Save canceled.");
        return;
    }
    if (!save_or_report(this, path, [&] { state.save(path.toStdString()); })) return;
    set_status("Heightmap saved to " + QFileInfo(path).fileName());
    progress("Save complete.");
}

void TerrainFixApp::undo() { show_update(state.undo()); }

// ----------------------------------------------------------------------------------------------------
// Fix and black mask.

void TerrainFixApp::fix_generation() {
    const QPointer<QObject> window(this);
    std::thread(_fix_generation_thread, window, state.generated_16bit, state.fix_settings(), fix_job,
                preview_menu_->style())
        .detach();
}

void TerrainFixApp::apply_black_mask() { show_update(state.apply_black_mask(log_function())); }

// Shows the preview of an operation that changed the map, then logs the operation's message.
void TerrainFixApp::show_update(const fix::FixUpdate& update) {
    if (update.preview) {
        preview_menu_->map_changed();
        std::visit([this](const auto& grid) { show_preview_scaled(grid); }, *update.preview);
    }
    progress(QString::fromStdString(update.result.message));
}

LogFn TerrainFixApp::log_function() {
    return [this](const std::string& line) { progress(QString::fromStdString(line)); };
}

void TerrainFixApp::open_donate_link() { dialogs().open_url(donate_url()); }

// ----------------------------------------------------------------------------------------------------
// Previews: the strength preview with its beach overlay, fitted into center_frame without a cap.

void TerrainFixApp::update_beach_overlay() {
    if (state.generated_16bit) show_preview_scaled(normalize16(*state.generated_16bit));
}

void TerrainFixApp::show_preview_scaled(const FloatGrid& arr) {
    show_preview_input(
        fix::StrengthPreviewInput{arr, state.preview_strength_var.integer(), state.beach_width_var.real()});
}

void TerrainFixApp::show_preview_scaled(const DoubleGrid& arr) {
    show_preview_input(
        fix::StrengthPreviewInput{arr, state.preview_strength_var.integer(), state.beach_width_var.real()});
}

// Draws `input` in the style the menu shows and remembers it, so that a change of style draws it again.
void TerrainFixApp::show_preview_input(fix::PreviewInput input) {
    preview_label->show_picture(fix::build_preview(input, preview_menu_->style()));
    shown_input_ = std::move(input);
}

void TerrainFixApp::show_comparison(const fix::ComparisonInput& input, PreviewImage picture,
                                    render::PreviewStyle style) {
    if (style != preview_menu_->style()) return show_preview_input(input);
    preview_label->show_picture(std::move(picture));
    shown_input_ = input;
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
}

// Fits the remembered image into center_frame without a cap; nothing while the pane is not laid out.
void TerrainFixApp::update_center_display() { preview_label->fit_to_pane(); }

const std::optional<PreviewImage>& TerrainFixApp::current_preview_pil() const { return preview_label->full_picture(); }

const std::optional<QPixmap>& TerrainFixApp::preview_image() const { return preview_label->fitted_picture(); }

void TerrainFixApp::on_resize(QEvent*) {
    guarded("Preview fitting", [&] { update_center_display(); });
}

}  // namespace quarlen
