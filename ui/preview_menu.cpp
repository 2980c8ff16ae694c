/*
 * Gives a window's picture a context menu and keys, and reports choices back to the window through
 * two hooks. Menu entries and the toggle key both end in set_style, which calls style_changed when
 * the style really changes. The 3D view is created on first use and then reused; it receives a map
 * just before it is shown again, and from map_changed while it is visible.
 */
#include "ui/preview_menu.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QMenu>
#include <QWidget>

#include "ui/terrain_view.h"
#include "ui/window_support.h"

namespace quarlen {

using render::PreviewStyle;

PreviewMenu::PreviewMenu(QWidget* window, QWidget* picture, const render::ReliefOptions& relief_options, Hooks hooks)
    : QObject(window), window_(window), relief_options_(relief_options), hooks_(std::move(hooks)) {
    build_menu(picture);
    add_keys();
    // The 3D view closes with the window.
    window_->installEventFilter(this);
}

PreviewMenu::~PreviewMenu() = default;

void PreviewMenu::build_menu(QWidget* picture) {
    menu_ = new QMenu(window_);
    menu_->setObjectName("preview_menu");
    // The group is exclusive by default: checking one entry unchecks the other, so set_style has
    // to check just the new one.
    auto* styles = new QActionGroup(menu_);
    grey_action_ = menu_->addAction("Grey");
    relief_action_ = menu_->addAction("Relief");
    for (QAction* action : {grey_action_, relief_action_}) {
        action->setCheckable(true);
        styles->addAction(action);
    }
    grey_action_->setChecked(true);
    // triggered is not emitted by setChecked, so the setChecked call in set_style does not lead
    // back here.
    connect(grey_action_, &QAction::triggered, this, [this] { set_style(PreviewStyle::grey); });
    connect(relief_action_, &QAction::triggered, this, [this] { set_style(PreviewStyle::relief); });
    menu_->addSeparator();

    QAction* open_view = menu_->addAction("Open 3D View");
    open_view->setShortcut(QKeySequence(TERRAIN_VIEW_KEY));
    window_->addAction(open_view);  // the key works wherever the window has the focus
    connect(open_view, &QAction::triggered, this,
            [this] { guarded("Opening the 3D view", [&] { open_terrain_view(); }); });

    picture->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(picture, &QWidget::customContextMenuRequested, this,
            [this, picture](const QPoint& at) { menu_->popup(picture->mapToGlobal(at)); });
}

void PreviewMenu::add_entry(QAction* action) { menu_->addAction(action); }

void PreviewMenu::add_keys() {
    auto* toggle = new QAction("Switch Grey/Relief", this);
    toggle->setShortcut(QKeySequence(TOGGLE_KEY));
    window_->addAction(toggle);
    connect(toggle, &QAction::triggered, this, [this] { toggle_style(); });
}

void PreviewMenu::set_style(PreviewStyle style) {
    (style == PreviewStyle::relief ? relief_action_ : grey_action_)->setChecked(true);
    // Choosing the entry that is already checked still emits triggered; it ends here without a
    // redraw. Otherwise style_ is set before the hook runs, because the hook draws in style().
    if (style == style_) return;
    style_ = style;
    guarded("Showing the picture", [&] { hooks_.style_changed(); });
}

void PreviewMenu::toggle_style() {
    set_style(style_ == PreviewStyle::grey ? PreviewStyle::relief : PreviewStyle::grey);
}

void PreviewMenu::open_terrain_view() {
    // A QPointer becomes null when the view is destroyed, so a new one is then made.
    if (!terrain_view_) terrain_view_ = new TerrainView(window_);
    if (!terrain_view_->isVisible()) show_map_in_view();  // a hidden view did not follow the map
    terrain_view_->show();
    terrain_view_->raise();
    terrain_view_->activateWindow();
}

TerrainView* PreviewMenu::terrain_view() const { return terrain_view_; }

void PreviewMenu::map_changed() {
    if (terrain_view_ && terrain_view_->isVisible()) guarded("Showing the map in 3D", [&] { show_map_in_view(); });
}

void PreviewMenu::show_map_in_view() {
    const Heightmap16* map = hooks_.current_map();
    // Without a map the view gets an empty one, which clears whatever it showed before.
    terrain_view_->set_map(map ? *map : Heightmap16(), relief_options_);
}

bool PreviewMenu::eventFilter(QObject* watched, QEvent* event) {
    // The window closed (a close it refused leaves it shown; minimising hides it spontaneously).
    if (watched == window_ && event->type() == QEvent::Hide && !event->spontaneous() && terrain_view_)
        terrain_view_->close();
    // Closing the view does not consume the event: the base filter returns false and the window
    // still handles its own Hide.
    return QObject::eventFilter(watched, event);
}

}  // namespace quarlen
