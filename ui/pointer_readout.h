#pragma once
// A line telling what lies under the pointer over a window's picture: the cell and its height ("x 412,
// y 80: 32768 (1204.5 m)", core/cell_readout.h). It lies along the bottom edge of the picture's pane,
// over the picture, while the pointer is over the pane and the window names a cell there; while the
// pointer is under the line, the line moves to the top edge, so that it never hides what it describes.
// It is hidden, its text cleared, when the pointer leaves the pane or names no cell.

#include <QLabel>
#include <QPointF>
#include <functional>
#include <optional>
#include <string>

namespace quarlen {

class PointerReadout : public QLabel {
    Q_OBJECT
public:
    // The line for a pointer at a position in the pane's pixels; none where no cell lies under it.
    using TextAt = std::function<std::optional<std::string>(QPointF pane_position)>;

    // A line over `pane` (object name "pointer_readout"), following the pointer over the pane.
    PointerReadout(QWidget* pane, TextAt text_at);

    // Lets the pointer's moves over `picture`, a widget inside the pane that passes them on (a label),
    // reach the pane: a widget without mouse tracking drops the moves made without a button held.
    void pass_moves_from(QWidget* picture);

    // Reads the line again where the pointer is (the picture or the map changed under it).
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show_line();

    QWidget* pane_;
    TextAt text_at_;
    std::optional<QPointF> pointer_;  // in the pane's pixels, while the pointer is over the pane
};

}  // namespace quarlen
