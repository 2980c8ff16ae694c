#pragma once
// A window's History: the panel that lists its steps (a tool window beside it, shown and hidden from the
// picture's menu or with the key H), and the keeper that records every change of the window's map as a
// step and takes the window back to a step. Choosing a step in the list makes its map current again as
// a new step, so nothing is lost by going back; "Step Backward" (Ctrl+Alt+Z) and "Step Forward"
// (Ctrl+Shift+Z) walk the list as painting programs do, without adding steps.

#include <QObject>
#include <QWidget>
#include <functional>
#include <string>

#include "core/history.h"

class QAction;
class QLabel;
class QListWidget;
class QPushButton;

namespace quarlen {

class HistoryPanel : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(std::size_t index)> choose;  // a click on the step at `index`
        std::function<void()> step_backward;
        std::function<void()> step_forward;
    };

    // A tool window owned by `window` (object name "history_panel").
    HistoryPanel(QWidget* window, Hooks hooks);

    // Lists the steps, the current one selected, and says how many old steps were dropped.
    void show_history(const History& history);

    QListWidget* list() const { return list_; }  // object name "history_list"

private:
    Hooks hooks_;
    QListWidget* list_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* backward_ = nullptr;
    QPushButton* forward_ = nullptr;
    bool showing_ = false;  // true while the list is being filled: its selection changes are not clicks
};

class HistoryKeeper : public QObject {
    Q_OBJECT
public:
    static constexpr Qt::Key PANEL_KEY = Qt::Key_H;

    // What the keeper asks of its window's state.
    struct Hooks {
        std::function<Snapshot()> snapshot;       // the state's grids now
        std::function<PreviewImage()> thumbnail;  // a small picture of the map now
        // Makes a snapshot's state current through the state's own method, announcing the change as `step`.
        std::function<void(const Snapshot& snapshot, const std::string& step)> restore;
    };

    HistoryKeeper(QWidget* window, Hooks hooks, std::size_t byte_cap = HISTORY_BYTE_CAP);

    // Records the window's state as the step `step`: call it from the window's one change handler. A
    // change made while walking the history moves the current step instead.
    void record(const std::string& step);
    // Makes step `index` current again as a new step, "Back to step N: <name>".
    void choose(std::size_t index);
    void step_backward();
    void step_forward();

    const History& history() const { return history_; }
    // Changes the memory cap (dropping the oldest steps over it).
    void set_byte_cap(std::size_t bytes);
    HistoryPanel* panel() const { return panel_; }
    // "History" (checkable, key H): shows and hides the panel; the window puts it in its picture's menu.
    QAction* panel_action() const { return panel_action_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void walk_to(std::size_t index);
    void place_panel();
    void show_in_panel();

    QWidget* window_;
    Hooks hooks_;
    History history_;
    HistoryPanel* panel_ = nullptr;
    QAction* panel_action_ = nullptr;
    bool walking_ = false;
};

}  // namespace quarlen
