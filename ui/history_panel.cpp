/*
 * Shows the history of a map's changes in a tool window and moves the map between its steps.
 * HistoryKeeper owns the History and changes it; HistoryPanel only draws it and sends clicks back
 * through hooks. A click on a step and a walk by key or button differ: choose lets the restore
 * record a new step, while walk_to sets walking_ so that record ignores the call, and then moves
 * the current step itself. After a change the keeper has the panel rebuild its whole list, so rows
 * and history indices stay equal.
 */
#include "ui/history_panel.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/qt_image.h"
#include "ui/window_support.h"

namespace quarlen {
namespace {

constexpr int PANEL_WIDTH = 340;
constexpr int PANEL_HEIGHT = 420;
// The tooltips of the panel's buttons spell these two keys out as text, so they have to change
// together.
const QKeySequence STEP_BACKWARD_KEY(Qt::CTRL | Qt::ALT | Qt::Key_Z);
const QKeySequence STEP_FORWARD_KEY(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);

QString step_text(const History::Step& step) {
    return QString::number(step.number) + ". " + QString::fromStdString(step.name);
}

// The shift divides by 1,048,576 and rounds down: a cap of 268,435,456 bytes reads as 256 MB. No
// dropped steps give an empty text, which hides the note.
QString dropped_text(int dropped, std::size_t byte_cap) {
    if (dropped == 0) return {};
    const QString steps = dropped == 1 ? "1 older step was" : QString::number(dropped) + " older steps were";
    return steps + " dropped to keep the history within " + QString::number(byte_cap >> 20) + " MB.";
}

}  // namespace

// Qt::Tool makes the panel a window of its own although it has a parent, which still deletes it.
HistoryPanel::HistoryPanel(QWidget* window, Hooks hooks) : QWidget(window, Qt::Tool), hooks_(std::move(hooks)) {
    setObjectName("history_panel");
    setWindowTitle("History");
    resize(PANEL_WIDTH, PANEL_HEIGHT);

    auto* layout = new QVBoxLayout(this);
    list_ = new QListWidget;
    list_->setObjectName("history_list");
    list_->setIconSize(QSize(THUMBNAIL_SIZE, THUMBNAIL_SIZE));
    list_->setToolTip("Every change of the map. Click a step to make its map current again, as a new step.");
    layout->addWidget(list_, 1);
    note_ = new QLabel;
    note_->setObjectName("history_note");
    note_->setWordWrap(true);
    note_->hide();
    layout->addWidget(note_);

    auto* buttons = new QHBoxLayout;
    backward_ = new QPushButton("Step Backward");
    forward_ = new QPushButton("Step Forward");
    backward_->setToolTip("Goes to the step before the current one (Ctrl+Alt+Z).");
    forward_->setToolTip("Goes to the step after the current one (Ctrl+Shift+Z).");
    buttons->addWidget(backward_);
    buttons->addWidget(forward_);
    layout->addLayout(buttons);

    connect(backward_, &QPushButton::clicked, this, [this] { guarded("Step Backward", hooks_.step_backward); });
    connect(forward_, &QPushButton::clicked, this, [this] { guarded("Step Forward", hooks_.step_forward); });
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (showing_) return;
        // The row serves as the history index because show_history adds the steps in order. A row
        // of -1 would become a huge index, which HistoryKeeper::choose refuses.
        const auto index = static_cast<std::size_t>(list_->row(item));
        guarded("Going back in the history", [&] { hooks_.choose(index); });
    });
}

void HistoryPanel::show_history(const History& history) {
    // Makes the click handler ignore anything the list emits while it is being refilled.
    showing_ = true;
    list_->clear();
    for (const History::Step& step : history.steps()) {
        // Given the list as its parent, the item appends itself and belongs to the list, whose
        // clear() deletes it next time.
        auto* item = new QListWidgetItem(step_text(step), list_);
        if (!step.thumbnail.empty()) item->setIcon(QIcon(QPixmap::fromImage(to_qimage(step.thumbnail))));
    }
    if (!history.empty()) {
        list_->setCurrentRow(static_cast<int>(history.current()));
        list_->scrollToItem(list_->currentItem());
    }
    const QString note = dropped_text(history.dropped(), history.byte_cap());
    note_->setText(note);
    note_->setVisible(!note.isEmpty());
    backward_->setEnabled(!history.empty() && history.current() > 0);
    // With 5 steps and the last one current, 4 + 1 < 5 is false and the button is off. Adding on
    // the left avoids size() - 1, which would wrap around for an empty history.
    forward_->setEnabled(!history.empty() && history.current() + 1 < history.steps().size());
    showing_ = false;
}

HistoryKeeper::HistoryKeeper(QWidget* window, Hooks hooks, std::size_t byte_cap)
    : QObject(window), window_(window), hooks_(std::move(hooks)), history_(byte_cap) {
    panel_ = new HistoryPanel(window, {.choose = [this](std::size_t index) { choose(index); },
                                       .step_backward = [this] { step_backward(); },
                                       .step_forward = [this] { step_forward(); }});
    panel_action_ = new QAction("History", this);
    panel_action_->setCheckable(true);
    panel_action_->setShortcut(QKeySequence(PANEL_KEY));
    window->addAction(panel_action_);  // the key works wherever the window has the focus
    connect(panel_action_, &QAction::toggled, this, [this](bool shown) {
        // Placed only when it opens, so a panel the user has moved is not pulled back while it is
        // visible.
        if (shown && !panel_->isVisible()) place_panel();
        panel_->setVisible(shown);
        if (shown) panel_->raise();
    });

    // The panel closed by its own title bar, or hidden with its window: the entry follows.
    panel_->installEventFilter(this);
    window->installEventFilter(this);

    auto* backward = new QShortcut(STEP_BACKWARD_KEY, window);
    auto* forward = new QShortcut(STEP_FORWARD_KEY, window);
    connect(backward, &QShortcut::activated, this, [this] { guarded("Step Backward", [&] { step_backward(); }); });
    connect(forward, &QShortcut::activated, this, [this] { guarded("Step Forward", [&] { step_forward(); }); });
}

bool HistoryKeeper::eventFilter(QObject* watched, QEvent* event) {
    // A spontaneous hide comes from the window system, such as minimizing; only a hide by the
    // program itself takes the panel along.
    if (watched == window_ && event->type() == QEvent::Hide && !event->spontaneous()) panel_->hide();
    if (watched == panel_ && event->type() == QEvent::Hide) {
        // Without the blocker, unchecking would emit toggled and call setVisible on the panel in
        // the middle of its own hide.
        const QSignalBlocker quiet(panel_action_);
        panel_action_->setChecked(false);
    }
    return QObject::eventFilter(watched, event);
}

// Redraws at once, since a lower cap can drop steps and a click on an outdated row would send the
// wrong index.
void HistoryKeeper::set_byte_cap(std::size_t bytes) {
    history_.set_byte_cap(bytes);
    show_in_panel();
}

void HistoryKeeper::record(const std::string& step) {
    if (walking_) return;  // walk_to sets the current step itself
    // The hooks are asked now, so record has to be called after the map has changed for the step
    // to hold the result.
    history_.record(step, hooks_.snapshot(), hooks_.thumbnail());
    show_in_panel();
}

void HistoryKeeper::choose(std::size_t index) {
    if (index >= history_.steps().size()) return;
    const History::Step& chosen = history_.steps()[index];
    // Choosing step 3, "Fix", names the new step "Back to step 3: Fix". The text is built before
    // the restore, after which `chosen` may no longer be valid.
    const std::string step = "Back to step " + std::to_string(chosen.number) + ": " + chosen.name;
    const Snapshot snapshot = chosen.snapshot;  // the restore records a step, which may drop this one
    hooks_.restore(snapshot, step);
}

void HistoryKeeper::step_backward() {
    // The check is needed although the panel disables its button at the first step: the shortcut
    // stays active there.
    if (!history_.empty() && history_.current() > 0) walk_to(history_.current() - 1);
}

void HistoryKeeper::step_forward() {
    if (!history_.empty() && history_.current() + 1 < history_.steps().size()) walk_to(history_.current() + 1);
}

// Beside the window's right edge, where the screen has room for it; else over the window's right side.
void HistoryKeeper::place_panel() {
    const QRect frame = window_->frameGeometry();
    const QScreen* screen = window_->screen();
    const QRect room = screen ? screen->availableGeometry() : QRect();
    QPoint at(frame.right() + 1, frame.top());
    // With the screen ending at 1919 and a panel 340 wide, a window ending at 1500 gets it at
    // 1501. One ending at 1700 would need 2041, so the panel goes to 1700 - 340 = 1360, but never
    // left of the screen's usable area.
    if (room.isValid() && at.x() + panel_->frameGeometry().width() > room.right())
        at.setX(std::max(room.left(), frame.right() - panel_->frameGeometry().width()));
    panel_->move(at);
}

// Walking names the step in the log ("History: 3. Fix"); it adds no step.
void HistoryKeeper::walk_to(std::size_t index) {
    const History::Step& step = history_.steps()[index];
    walking_ = true;
    try {
        hooks_.restore(step.snapshot, "History: " + std::to_string(step.number) + ". " + step.name);
    } catch (...) {
        // Left set, the flag would make record ignore every later change. The current step has not
        // moved yet, so a failed restore leaves the history where it was.
        walking_ = false;
        throw;
    }
    walking_ = false;
    // Moved only after the restore has succeeded, so that the marked step is the one whose map was
    // restored.
    history_.set_current(index);
    show_in_panel();
}

void HistoryKeeper::show_in_panel() { panel_->show_history(history_); }

}  // namespace quarlen
