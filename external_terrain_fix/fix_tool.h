#pragma once
// The fix window's tools beyond its own buttons (Smooth 8-bit Steps, Erosion, ...). Each tool is a
// class of its own, in files of its own, that puts its controls into the window's left panel and
// reaches the window only through FixToolHost: the map through the window's state, the log, the
// status line, the picture's menu and the centre pane. The window makes every tool of the list in
// fix_tools.h, in order.

#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "core/grid.h"
#include "core/slider_setting.h"
#include "engine_export/engine_export.h"
#include "external_terrain_fix/fix_state.h"

class QPushButton;
class QVBoxLayout;
class QWidget;

namespace quarlen {

class ContinuousSlider;
class PreviewMenu;

class FixToolHost {
public:
    virtual ~FixToolHost() = default;

    // The fix window: the parent of a tool's dialogs and the context of its worker jobs.
    virtual QWidget* host_window() = 0;
    virtual const fix::FixState& state() const = 0;
    // Makes `edited` the map, as an edit of the current one (FixState::apply_edit: the undo snapshot is
    // taken, the history records `step`, the preview shows `preview`), and logs `message`.
    virtual void apply_edit(const std::string& step, Heightmap16 edited, fix::PreviewGrid preview,
                            const std::string& message) = 0;
    virtual void progress(const QString& line) = 0;
    virtual void set_status(const QString& text) = 0;
    // Shows a running job's progress in the status line, without logging it ("Eroding (Rivers): 45 %").
    virtual void show_progress(const QString& text) = 0;

    // The left panel's group with this title, made at the end of the panel in its look when there is
    // none yet; its layout takes the tool's controls.
    virtual QVBoxLayout* group(const QString& title) = 0;
    // A button and a setting's slider in a group, in the look of the window's own.
    virtual QPushButton* add_button(QVBoxLayout* group, const QString& text, std::function<void()> action) = 0;
    virtual ContinuousSlider* add_slider(QVBoxLayout* group, SliderSetting& setting) = 0;
    // The picture's menu (a tool may add entries) and the centre pane (a picture shown as it is).
    virtual PreviewMenu& preview_menu() const = 0;
    virtual void show_picture(PreviewImage picture) = 0;

    // The weight masks a tool made of the current map (an erosion's flow, wear and deposition), for the
    // texture masks of an export; none when no tool has any.
    virtual engine::ErosionMasks texture_masks() const = 0;
};

// A tool, owned by its window (a QObject child of it, so that its connections end with it).
class FixTool : public QObject {
public:
    using QObject::QObject;
    // Adds the tool's controls to the window; called once, after the window's own panel is built.
    virtual void build(FixToolHost& host) = 0;
    // Every change of the map, after the window has shown it: a tool whose results belong to the map it
    // made forgets them when another change follows.
    virtual void map_changed(const fix::FixChange&) {}
    // Weight masks of the current map the tool made, for an export's texture masks; none by default.
    virtual engine::ErosionMasks texture_masks() const { return {}; }
};

}  // namespace quarlen
