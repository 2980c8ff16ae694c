#pragma once
// Helpers shared by the window tests.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace quarlen::test {

// A gate a stand-in worker job waits at until the test opens it.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Runs the application's event loop as the program does, until something ends it, for at most
// `timeout_ms`; `timed_out` tells whether the bound ended it (with status 1). Returns the loop's status.
inline int exec_with_watchdog(int timeout_ms, bool& timed_out) {
    timed_out = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timed_out = true;
        QCoreApplication::exit(1);
    });
    watchdog.start(timeout_ms);
    return QApplication::exec();
}

// The widget named `name` inside `window` (windows give the widgets they keep their names as object
// names); the test fails when there is none.
template <class T = QWidget>
T* child(const QWidget& window, const char* name) {
    T* found = window.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << "no widget " << name;
    return found;
}

// Drags `data` over the middle of `under_pointer` and drops it, as the window system delivers a drag:
// to the first widget from the one under the pointer up to its window that takes drops. Returns whether
// the drop was accepted, as a copy; what the drop posts (the upload) has run when it returns.
inline bool drop_onto(QWidget* under_pointer, const QMimeData& data) {
    QWidget* target = under_pointer;
    while (!target->isWindow() && !target->acceptDrops()) target = target->parentWidget();
    if (!target->acceptDrops()) return false;
    const QPointF at = under_pointer->mapTo(target, QPointF(under_pointer->rect().center()));
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::NoButton, Qt::NoModifier);
    enter.ignore();
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction) << "a dropped file is copied, never moved";
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::NoButton, Qt::NoModifier);
    drop.ignore();
    QApplication::sendEvent(target, &drop);
    QApplication::processEvents();
    return drop.isAccepted();
}

// The drag of local files, or of other data, that a file manager or another program would start.
inline std::unique_ptr<QMimeData> files_data(const QStringList& paths) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

// Shows `window` as the active window, where its shortcuts work, and presses Ctrl + `key` in it.
inline void press_control_key(QWidget& window, Qt::Key key) {
    if (!window.isVisible()) window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, key, Qt::ControlModifier);
}

// The lines of a window's log pane (`log_text`), one per appended line.
inline QStringList log_lines(const QWidget& window) {
    QStringList lines = child<QPlainTextEdit>(window, "log_text")->toPlainText().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// Presses `key` in `window` as the user would: the window is shown and active first, so that its
// shortcuts apply.
inline void press_key(QWidget& window, Qt::Key key) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, key);
}

// Right-clicks `widget` at its centre: a context-menu event as the window system sends one.
inline void right_click(QWidget* widget) {
    const QPoint at = widget->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
}

// The menu of a window's map picture and its entry named `text`.
inline QMenu* preview_menu(const QWidget& window) { return child<QMenu>(window, "preview_menu"); }
inline QAction* preview_menu_entry(const QWidget& window, const QString& text) {
    for (QAction* action : preview_menu(window)->actions())
        if (action->text() == text) return action;
    ADD_FAILURE() << "no menu entry " << text.toStdString();
    return nullptr;
}

// What a screenshot of a slider shows: the longest run of handle-coloured pixels along a row, and
// whether a column clear of the handle has pixels darker and lighter than the panel (the groove's
// bevelled edge, which shows the track on a trough of the panel's own colour).
struct SliderLook {
    int handle_length = 0;
    bool dark_edge = false;
    bool light_edge = false;
};

inline SliderLook slider_look(QWidget& slider, const QColor& panel, const QColor& handle) {
    const QImage shot = slider.grab().toImage();
    SliderLook look;
    int handle_left = 0;
    for (int y = 0; y < shot.height(); ++y) {
        int run = 0;
        for (int x = 0; x < shot.width(); ++x) {
            run = shot.pixelColor(x, y) == handle ? run + 1 : 0;
            if (run > look.handle_length) look.handle_length = run, handle_left = x - run + 1;
        }
    }
    // A column a quarter of the way in from the end away from the handle.
    const int column = handle_left < shot.width() / 2 ? shot.width() * 3 / 4 : shot.width() / 4;
    for (int y = 0; y < shot.height(); ++y) {
        const int lightness = shot.pixelColor(column, y).lightness();
        look.dark_edge |= lightness < panel.lightness() - 16;
        look.light_edge |= lightness > panel.lightness() + 16;
    }
    return look;
}

}  // namespace quarlen::test
