#pragma once
// Building blocks of the windows' side panels: items stacked with their own spacing, titled group
// boxes, buttons, and the status label.

#include <QMargins>
#include <QString>
#include <functional>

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

// The status label of the generator and fix windows: empty at first, its text wrapped at `wrap_width`
// and left-justified, centred in the panel with `space` above and below (object name "status_label").
QLabel* add_status_label(QVBoxLayout* panel, const QString& background, const QString& text_colour, int wrap_width,
                         int space);

}  // namespace quarlen
