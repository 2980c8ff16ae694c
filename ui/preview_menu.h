#pragma once
// The menu and keys of a window's map picture, shared by the three windows. A right-click on the picture
// offers "Grey" (the window's own picture, the default) and "Relief" (the shaded relief), and "Open 3D
// View"; the key R switches between the two pictures, the key 3 opens the 3D view. The window keeps its
// choice while it lives, and one 3D view: opened on the current map, raised when asked for again,
// following the map while it is open, and closed with the window.

#include <QObject>
#include <QPointer>
#include <functional>

#include "core/grid.h"
#include "render/relief.h"

class QAction;
class QMenu;
class QWidget;

namespace quarlen {

class TerrainView;

class PreviewMenu : public QObject {
    Q_OBJECT
public:
    static constexpr Qt::Key TOGGLE_KEY = Qt::Key_R;
    static constexpr Qt::Key TERRAIN_VIEW_KEY = Qt::Key_3;

    // What the menu asks of its window.
    struct Hooks {
        std::function<void()> style_changed;              // show the picture again, in style()
        std::function<const Heightmap16*()> current_map;  // null while the window has none
    };

    // A menu for `picture` (a widget inside `window`, which its right-click opens the menu on); the keys
    // work anywhere in `window`. The 3D view draws the map with `relief_options`.
    PreviewMenu(QWidget* window, QWidget* picture, const render::ReliefOptions& relief_options, Hooks hooks);
    ~PreviewMenu() override;

    render::PreviewStyle style() const { return style_; }
    // Shows the picture in `style` (nothing when it is the style shown).
    void set_style(render::PreviewStyle style);
    void toggle_style();

    // Opens the 3D view on the current map, or raises it when it is open.
    void open_terrain_view();
    // The window's map changed: the 3D view, while open, shows the current map.
    void map_changed();
    // The 3D view, once opened (it stays, hidden, when the user closes it); null before.
    TerrainView* terrain_view() const;

    // Adds an entry of the window's own (such as its History) at the end of the menu.
    void add_entry(QAction* action);

    QMenu* menu() const { return menu_; }  // object name "preview_menu"

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_menu(QWidget* picture);
    void add_keys();
    void show_map_in_view();

    QWidget* window_;
    render::ReliefOptions relief_options_;
    Hooks hooks_;
    render::PreviewStyle style_ = render::PreviewStyle::grey;
    QMenu* menu_ = nullptr;
    QAction* grey_action_ = nullptr;
    QAction* relief_action_ = nullptr;
    QPointer<TerrainView> terrain_view_;
};

}  // namespace quarlen
