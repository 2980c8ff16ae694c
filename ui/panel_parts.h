#pragma once
// Building blocks of the windows' side panels: items stacked with their own spacing, titled group
// boxes, buttons, and the status label.

#include <QMargins>
#include <QString>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QObject;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace quarlen {

// Space around an item stacked in a vertical layout: `side` to its left and right, then above and below.
struct Padding {
    int side = 0;
    int above = 0;
    int below = 0;
};

// Adds `widget` to the vertical layout with the given padding; it is stretched to the layout's width
// unless an alignment is given.
void add_padded(QVBoxLayout* layout, QWidget* widget, Padding padding, Qt::Alignment alignment = {});

// The look of a window's titled group boxes. The border is 2 px wide, in the ridge or groove shading.
struct GroupLook {
    QString background;
    QString title_colour;
    QString title_family;
    int title_points = 0;        // the title is bold at this size
    QString border;              // "ridge" or "groove"
    int title_room = 0;          // space above the border that the title sits in
    int padding_top = 0;         // space between the border and the contents
    bool title_centred = false;  // centred on the top edge, or 8 px from its left end
    int title_padding = 0;       // space either side of the title's text
    QMargins content_margins;    // around the box's contents
    QString label_colour;        // labels inside take it on the background; empty: left as they are
};

// A titled group box stacked into `panel` with `around` as its padding. Its object name is the title in
// lower case with spaces as underscores, followed by "_group" ("Heightmap Tools": heightmap_tools_group).
// Returns the layout that takes the box's contents.
QVBoxLayout* add_group(QVBoxLayout* panel, const QString& title, const GroupLook& look, Padding around);

// A standard button stacked into `layout` with its padding (stretched to the width). A click runs
// `action` through guarded() under the button's text, so that a failure is printed and the window stays
// usable.
QPushButton* add_button(QVBoxLayout* layout, const QString& text, Padding padding, QObject* context,
                        std::function<void()> action);

// A check box stacked into `layout` with its padding, unchecked, its text in `text_colour`.
QCheckBox* add_check_box(QVBoxLayout* layout, const QString& text, Padding padding, const QString& text_colour);

// A side panel's contents in a scroll area that fills `panel` (object names: the panel's with "_scroll"
// and "_contents"): they take the panel's width and scroll when they are taller than the panel, or
// wider (a word of the status text longer than the panel). Returns the layout that takes them, without
// margins or spacing.
QVBoxLayout* add_scrolling_contents(QFrame* panel, const QString& background);

// Lets a turn of the mouse wheel over the sliders and drop-down lists inside `panel` scroll the panel
// rather than change their setting, until the control has the focus (a click or Tab gives it).
void leave_wheel_to_panel(QWidget* panel);

// The look of a side panel's status label.
struct StatusLook {
    QString background;
    QString text_colour;
    int wrap_width = 0;  // its lines wrap here, or earlier where the panel leaves less room
    Padding padding;     // around the label
    Qt::Alignment text_alignment = Qt::AlignLeft | Qt::AlignTop;
};

// The status label of a side panel: empty at first, centred in the panel with its padding around it,
// as tall as its wrapped lines (object name "status_label").
QLabel* add_status_label(QVBoxLayout* panel, const StatusLook& look);

// What a control of a window does, shown as its tooltip. `control` names it: a button by its text, a
// drop-down list by its object name. (A slider takes its tooltip from its setting's declaration.)
struct ControlTip {
    QString control;
    QString tip;
};

// Sets the tooltips of the controls inside `window`. Throws std::logic_error for a name that no control
// has, so that a renamed control cannot lose its tooltip unnoticed.
void set_control_tips(QWidget& window, const std::vector<ControlTip>& tips);

// Sets the tooltips of a drop-down list's entries, by entry text (std::logic_error for a text that no
// entry has).
void set_entry_tips(QComboBox& list, const std::vector<ControlTip>& tips);

}  // namespace quarlen
