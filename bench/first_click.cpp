// quarlen_first_click: starts a window as the program does, lets it settle, then performs one action
// and reports how long it took until its picture was painted in the centre pane. Run once per
// process by bench_cold, so that every figure is a first action in a freshly started window.
//
//   quarlen_first_click generate        the generator window's first "Generate Procedural"
//   quarlen_first_click fix MAP         the fix window with MAP loaded: its first "Fix Heightmap"
//   quarlen_first_click upload MAP      the fix window's first upload of MAP
//
// Prints "startup_ms <t>" (process start until the timed action begins: the window shown and
// settled, for "fix" also the map loaded) and
// "first_action_ms <t>" (the action until the new picture has been painted). Uses only the windows'
// public operations and widgets found by object name or button text. QUARLEN_THREADS is honoured as
// by the program.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>

#include "core/parallel.h"
#include "core/process_memory.h"
#include "external_terrain_fix/terrain_fix_app.h"
#include "terrain_gui/terrain_app.h"
#include "terrain_gui/theme.h"

namespace {

constexpr int SETTLE_MS = 400;       // longer than the windows' start-up timers (the fix window's refit)
constexpr int GIVE_UP_MS = 120'000;  // an action that never shows its picture fails the run

QElapsedTimer process_clock;  // started first thing in main
double ready_ms = 0;          // process start until the timed action began

// Waits in the event loop until `done` holds or `limit_ms` has passed; false on time-out. The loop
// sleeps between events as the program's own does: processEvents with a time limit never waits, and
// spinning in it would take one of the machine's cores from the work being timed. A ticking timer
// wakes it now and then to look at the clock.
bool wait_until(const std::function<bool()>& done, int limit_ms) {
    QElapsedTimer waited;
    waited.start();
    QTimer tick;
    tick.start(20);
    while (!done()) {
        if (waited.elapsed() > limit_ms) return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void settle(QWidget& window) {
    window.show();
    wait_until([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, GIVE_UP_MS);
    QElapsedTimer idle;
    idle.start();
    wait_until([&] { return idle.elapsed() >= SETTLE_MS; }, GIVE_UP_MS);
}

QPushButton* button_with_text(QWidget& window, const QString& text) {
    for (QPushButton* button : window.findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

// Watches the centre pane's label ("preview_label") for the first paint of a picture that `wanted`
// accepts and that differs from the one shown when the watch began.
class PaintWatch : public QObject {
public:
    PaintWatch(QLabel& label, std::function<bool(const QPixmap&)> wanted)
        : label_(label), wanted_(std::move(wanted)), before_(label.pixmap().cacheKey()) {
        label_.installEventFilter(this);
    }
    ~PaintWatch() override { label_.removeEventFilter(this); }

    bool painted() const { return painted_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &label_ && event->type() == QEvent::Paint && !seen_) {
            const QPixmap shown = label_.pixmap();
            if (!shown.isNull() && shown.cacheKey() != before_ && wanted_(shown)) {
                seen_ = true;
                // The paint itself runs after this filter; the zero-delay timer fires once it and the
                // flush to the screen are done.
                QTimer::singleShot(0, this, [this] { painted_ = true; });
            }
        }
        return false;
    }

private:
    QLabel& label_;
    std::function<bool(const QPixmap&)> wanted_;
    qint64 before_;
    bool seen_ = false;
    bool painted_ = false;
};

bool any_picture(const QPixmap&) { return true; }
// The comparison is the before and after maps side by side, far wider than high.
bool comparison_picture(const QPixmap& shown) { return shown.width() > shown.height() * 5 / 4; }

// Runs `action` and waits for the paint; returns the milliseconds taken, or -1 on time-out.
double time_until_painted(QLabel& label, const std::function<bool(const QPixmap&)>& wanted,
                          const std::function<void()>& action) {
    PaintWatch watch(label, wanted);
    ready_ms = static_cast<double>(process_clock.nsecsElapsed()) / 1e6;
    QElapsedTimer clock;
    clock.start();
    action();
    if (!wait_until([&] { return watch.painted(); }, GIVE_UP_MS)) return -1;
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

QLabel& preview_label(QWidget& window) {
    auto* label = window.findChild<QLabel*>("preview_label");
    if (!label) throw std::runtime_error("the window has no preview_label");
    return *label;
}

QPushButton& button(QWidget& window, const QString& text) {
    QPushButton* found = button_with_text(window, text);
    if (!found) throw std::runtime_error("the window has no button \"" + text.toStdString() + "\"");
    return *found;
}

double first_generation() {
    quarlen::TerrainApp window(quarlen::load_theme(quarlen::theme_path(), std::cerr));
    settle(window);
    QPushButton& generate = button(window, "Generate Procedural");
    return time_until_painted(preview_label(window), any_picture, [&] { generate.click(); });
}

// The fix window at its opening size on a desktop (it opens smaller on the offscreen platform's 800 x 800
// screen).
void open_at_full_size(quarlen::TerrainFixApp& window) {
    window.resize(quarlen::TerrainFixApp::WINDOW_WIDTH, quarlen::TerrainFixApp::WINDOW_HEIGHT);
    settle(window);
}

double first_upload(const QString& map) {
    quarlen::TerrainFixApp window;
    open_at_full_size(window);
    return time_until_painted(preview_label(window), any_picture, [&] { window.upload_heightmap_from_path(map); });
}

double first_fix(const QString& map) {
    quarlen::TerrainFixApp window;
    open_at_full_size(window);
    QLabel& label = preview_label(window);
    // The map is loaded first, as a user uploads it before fixing; only the fix is timed.
    if (time_until_painted(label, any_picture, [&] { window.upload_heightmap_from_path(map); }) < 0) return -1;
    QElapsedTimer idle;
    idle.start();
    wait_until([&] { return idle.elapsed() >= SETTLE_MS; }, GIVE_UP_MS);
    QPushButton& fix = button(window, "Fix Heightmap");
    return time_until_painted(label, comparison_picture, [&] { fix.click(); });
}

int usage() {
    std::cerr << "usage: quarlen_first_click generate | fix MAP | upload MAP\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    process_clock.start();
    quarlen::limit_heap_arenas();
    quarlen::keep_freed_memory();
    if (const std::string warning = quarlen::apply_thread_limit_from_environment(); !warning.empty())
        std::cerr << warning << "\n";
    if (argc < 2) return usage();
    const std::string action = argv[1];
    const bool needs_map = action == "fix" || action == "upload";
    if ((needs_map && argc != 3) || (!needs_map && (action != "generate" || argc != 2))) return usage();

    QApplication app(argc, argv);
    // The windows log to standard output; only the figures go there.
    std::FILE* figures = stdout;
    std::cout.setstate(std::ios::failbit);

    double taken = -1;
    try {
        if (action == "generate") taken = first_generation();
        if (action == "fix") taken = first_fix(QString::fromLocal8Bit(argv[2]));
        if (action == "upload") taken = first_upload(QString::fromLocal8Bit(argv[2]));
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
    if (taken < 0) {
        std::cerr << "error: the picture was not shown within " << GIVE_UP_MS / 1000 << " s\n";
        return 1;
    }
    std::fprintf(figures, "first_action_ms %.3f\nstartup_ms %.3f\n", taken, ready_ms);
    std::fflush(figures);
    // Like the program, end without waiting for abandoned workers.
    std::_Exit(0);
}
