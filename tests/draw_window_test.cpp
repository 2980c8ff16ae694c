// The draw window, offscreen: layout by fractions, the new window, painting with real mouse events,
// the canvas redraw (partial and whole), the buttons through the dialog seam, and opening the window
// from the generator window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/conversions.h"
#include "core/heightmap_io.h"
#include "core/resample.h"
#include "draw_mode/canvas_redraw.h"
#include "draw_mode/draw_canvas.h"
#include "draw_mode/terrain_draw_app.h"
#include "terrain_gui/terrain_app.h"
#include "terrain_gui/theme.h"
#include "tests/support/image_files.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/test_maps.h"
#include "tests/support/window_maps.h"
#include "tests/support/window_test_support.h"
#include "tests/support/window_widgets.h"
#include "ui/banner.h"
#include "ui/continuous_slider.h"
#include "ui/file_flows.h"
#include "ui/preview_menu.h"
#include "ui/slider_block.h"
#include "ui/terrain_view.h"

namespace quarlen::draw {
namespace {

using test::button;
using test::center_frame;
using test::geometry_in_window;
using test::left_frame;
using test::log_text;
using test::mouse;
using test::press;
using test::RecordingDialogs;
using test::status_label;

// The widgets a window keeps, by their object names.
DrawCanvas* draw_canvas(const QWidget& window) { return test::child<DrawCanvas>(window, "draw_canvas"); }
BannerLabel* banner_label(const QWidget& window) { return test::child<BannerLabel>(window, "banner_label"); }
QFrame* right_frame(const QWidget& window) { return test::child<QFrame>(window, "right_frame"); }
ContinuousSlider* brush_size_slider(const QWidget& window) {
    return test::child<ContinuousSlider>(window, "brush_size_slider");
}
ContinuousSlider* intensity_slider(const QWidget& window) {
    return test::child<ContinuousSlider>(window, "intensity_slider");
}
QComboBox* brush_shape_selector(const QWidget& window) {
    return test::child<QComboBox>(window, "brush_shape_selector");
}
QComboBox* tool_mode_selector(const QWidget& window) { return test::child<QComboBox>(window, "tool_mode_selector"); }

// A stroke by mouse events: press at the first point, move through the rest, release.
void stroke(TerrainDrawApp& w, std::initializer_list<QPointF> points) { test::stroke_on(draw_canvas(w), points); }

// The canvas picture that the overlay should give: to 8-bit grey, resize_lanczos to the canvas size.
QImage expected_picture(const FloatGrid& overlay, QSize size) {
    // The overlay is cut to 8 bits first and resized second. The tests compare pictures for exact
    // equality, so the order counts: resizing the floats and rounding afterwards could give other
    // grey levels.
    const Gray8Grid grey = resize_lanczos(to_gray8(overlay), size.width(), size.height());
    // QImage's == also compares the format, so the expected picture must be built in the same
    // format as the canvas picture, or equal pixels would still count as different.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) image.setPixel(x, y, qRgb(grey(y, x), grey(y, x), grey(y, x)));
    return image;
}

// The relief picture: the overlay as a 16-bit map, its relief resized to the canvas size.
QImage expected_relief_picture(const FloatGrid& overlay, QSize size) {
    // The heights go through 16 bits here, not through the 8-bit greys of the picture above, and
    // the renderer is given the target size itself, so no separate resize follows.
    const PreviewImage relief =
        render::render_relief(quantize16_round(overlay), RELIEF_OPTIONS, size.width(), size.height());
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // pixel() takes the column first, unlike the grids, which take the row first. It
            // points at three bytes, used here as red, green and blue.
            const std::uint8_t* p = relief.pixel(x, y);
            image.setPixel(x, y, qRgb(p[0], p[1], p[2]));
        }
    return image;
}

// Picks the expected picture by style, so that a test looping over both styles can make one call.
// Every style other than relief falls to the grey picture.
QImage expected_picture(const FloatGrid& overlay, QSize size, render::PreviewStyle style) {
    return style == render::PreviewStyle::relief ? expected_relief_picture(overlay, size)
                                                 : expected_picture(overlay, size);
}

// An exact comparison: the smallest leftover of paint makes it false. A grid without cells counts
// as zero.
bool all_zero(const FloatGrid& grid) {
    return std::all_of(grid.begin(), grid.end(), [](float v) { return v == 0.0f; });
}

// The cells of the overlay above 0, as a bounding rectangle.
CellRect painted_cells(const FloatGrid& grid) {
    // The box starts inside out, with the starts at the far end and the ends at 0, so the first
    // painted cell sets all four values. A grid without paint returns this start value, for 800 x
    // 800 cells {800, 0, 800, 0}, which is no valid rectangle.
    CellRect box{grid.rows(), 0, grid.cols(), 0};
    for (int r = 0; r < grid.rows(); ++r)
        for (int c = 0; c < grid.cols(); ++c)
            if (grid(r, c) > 0.0f) {
                // The ends are exclusive, hence the + 1: a single painted cell at row 5, column 7
                // gives rows 5 to 6 and columns 7 to 8.
                box.row0 = std::min(box.row0, r), box.row1 = std::max(box.row1, r + 1);
                box.col0 = std::min(box.col0, c), box.col1 = std::max(box.col1, c + 1);
            }
    return box;
}

// A 16-bit map with a bright square in a dark field, at any size.
Heightmap16 square_map(int rows, int cols) {
    // For 800 x 800 the bright square covers rows and columns 200 to 599; for 300 rows by 200
    // columns it covers rows 75 to 224 and columns 50 to 149. The two levels also give the map the
    // variation that an upload asks for.
    Heightmap16 map(rows, cols, 1000);
    for (int r = rows / 4; r < 3 * rows / 4; ++r)
        for (int c = cols / 4; c < 3 * cols / 4; ++c) map(r, c) = 50000;
    return map;
}

// The shared ground of the window tests. The fixture's members are built before the test body runs
// and outlive the window made in it, so the recording dialogs stand ready for as long as that
// window can ask for one. A request with no queued answer comes back as cancelled; the answers are
// queued in open_answers and save_answers before the button is pressed.
class DrawWindowTest : public ::testing::Test {
protected:
    RecordingDialogs dialogs;
    QTemporaryDir dir;

    // Only joins the path: nothing is created, so a name such as "missing/dir/map.png" gives a
    // path whose folder does not exist. The temporary folder goes with the fixture at the end of
    // the test.
    QString file(const QString& name) const { return dir.filePath(name); }
    QString status(const TerrainDrawApp& w) const { return status_label(w)->text(); }
};

// ---------------------------------------------------------------------------------------------------
// Layout and the new window

TEST_F(DrawWindowTest, AreasFollowTheWindowByFractions) {
    // Geometry can be trusted only after the layout has run, which takes a shown window and a
    // round of events. The same holds after each resize in the loop below.
    TerrainDrawApp w;
    w.show();
    QApplication::processEvents();
    EXPECT_EQ(test::shown_title(w), "Quarlen v1.0 - Draw Mode");
    EXPECT_TRUE(w.isWindow());
    EXPECT_EQ(w.palette().color(QPalette::Window), QColor("#222222"));
    // A long status text, so that the wrapping checks in the loop have several lines to deal with;
    // an empty label would pass them without showing anything.
    w.progress("Reshuffled: randomized heights inside painted shape (undo available).");

    // The rectangles follow from fixed shares of the window: the banner takes 12 % of the height
    // and the panels 87 %, the side panels 20 % of the width each and the centre 60 %. For 1300 x
    // 900 that is 108 and 783 high, 260, 780 and 260 wide, with 9 pixels left free at the bottom.
    const struct {
        QSize window;
        QRect banner, left, centre, right;
    } cases[] = {
        {{1300, 900}, {0, 0, 1300, 108}, {0, 108, 260, 783}, {260, 108, 780, 783}, {1040, 108, 260, 783}},
        {{1000, 700}, {0, 0, 1000, 84}, {0, 84, 200, 609}, {200, 84, 600, 609}, {800, 84, 200, 609}},
        {{1600, 1000}, {0, 0, 1600, 120}, {0, 120, 320, 870}, {320, 120, 960, 870}, {1280, 120, 320, 870}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width() << " x " << c.window.height());
        w.resize(c.window);
        QApplication::processEvents();
        // An ASSERT, because the rectangles below mean nothing if the window did not take the
        // size, for instance because a minimum size held it back.
        ASSERT_EQ(w.size(), c.window) << "the window is resizable";
        EXPECT_EQ(geometry_in_window(w, banner_label(w)), c.banner);
        EXPECT_EQ(geometry_in_window(w, left_frame(w)), c.left);
        EXPECT_EQ(geometry_in_window(w, center_frame(w)), c.centre);
        EXPECT_EQ(geometry_in_window(w, right_frame(w)), c.right);
        // The canvas fills the inside of the centre panel's 2-pixel border, and its picture is redrawn
        // at its size.
        EXPECT_EQ(geometry_in_window(w, draw_canvas(w)), c.centre.adjusted(2, 2, -2, -2));
        EXPECT_EQ(w.draw_photo().size(), draw_canvas(w)->size());
        // The status text wraps at 200 pixels at most, shows all its lines and keeps 8 pixels of space.
        const QRect status = geometry_in_window(w, status_label(w));
        // Which limit binds depends on the window. At 1300 wide the left panel has 260 - 16 = 244
        // pixels inside its margins, so the cap of 200 decides; at 1000 wide it has 200 - 16 =
        // 184, so the margins decide.
        EXPECT_LE(status.width(), 200);
        EXPECT_TRUE(c.left.adjusted(8, 8, -8, -8).contains(status));
        // heightForWidth gives the height that the wrapped text needs at this width; a lower label
        // would cut off its last lines.
        EXPECT_GE(status.height(), status_label(w)->heightForWidth(status.width()));
        // The group boxes of the side panels fit inside their width (taller contents scroll).
        for (QFrame* panel : {left_frame(w), right_frame(w)})
            for (QGroupBox* group : panel->findChildren<QGroupBox*>()) {
                // Only the left and right edges are compared. Vertically a group may reach past
                // the panel, since the panel scrolls in that direction.
                const QRect box = geometry_in_window(w, group), frame = geometry_in_window(w, panel);
                EXPECT_TRUE(box.left() >= frame.left() && box.right() <= frame.right()) << group->title().toStdString();
            }
    }
}

// Below its opening size the window keeps every control of its side panels at its full size (the
// drop-down lists show their longest entry) and the panels scroll instead: each control can be scrolled
// into view and is then shown whole and uncovered.
TEST_F(DrawWindowTest, SmallerWindowsScrollThePanelsRatherThanSquashTheControls) {
    TerrainDrawApp w;
    w.show();
    // One window goes through the sizes from large to small, so the panels have to cope with
    // shrinking as well as with a first layout.
    for (QSize size : {QSize(1300, 900), QSize(1000, 650), QSize(900, 600), QSize(800, 450)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        w.resize(size);
        QApplication::processEvents();
        for (QFrame* panel : {left_frame(w), right_frame(w)}) {
            auto* scroll = panel->findChild<QScrollArea*>();
            ASSERT_NE(scroll, nullptr);
            for (QWidget* control : panel->findChildren<QWidget*>()) {
                // findChildren walks the whole tree, so frames, viewports and the inner parts of
                // controls turn up too and are passed over. Check boxes and push buttons are both
                // caught as QAbstractButton.
                if (!qobject_cast<QLabel*>(control) && !qobject_cast<QAbstractButton*>(control) &&
                    !qobject_cast<QComboBox*>(control) && !qobject_cast<ContinuousSlider*>(control))
                    continue;
                SCOPED_TRACE(control->objectName().toStdString() + " " + control->metaObject()->className());
                // The height is held against the preferred size but the width only against the
                // minimum: a control may be narrower than it would like, not flatter.
                EXPECT_GE(control->height(), control->sizeHint().height());
                EXPECT_GE(control->width(), control->minimumSizeHint().width());
                // With margins of 0 the panel scrolls just far enough to show the control. Events
                // are processed before the geometry is read, so that the scrolled position has
                // taken effect.
                scroll->ensureWidgetVisible(control, 0, 0);
                QApplication::processEvents();
                const QRect shown = geometry_in_window(w, control);
                EXPECT_TRUE(geometry_in_window(w, panel).contains(shown));
                // childAt returns the innermost widget at the point, which may be a part of the
                // control, so its descendants count as well. If another widget lies on top, or
                // none is found, the check fails.
                QWidget* at_centre = w.childAt(shown.center());
                EXPECT_TRUE(at_centre == control || control->isAncestorOf(at_centre)) << "covered";
            }
        }
        // "smooth_sigma30" is the longest of the tool names. The box must be wider than the bare
        // text, since its frame and arrow take room too.
        const QFontMetrics metrics(tool_mode_selector(w)->font());
        EXPECT_GT(tool_mode_selector(w)->width(), metrics.horizontalAdvance("smooth_sigma30"));
    }
}

// The banner image is looked up relative to the current directory. The test therefore moves into
// its own empty folder, checks the text shown when there is no image, then puts an image there and
// opens a second window.
TEST_F(DrawWindowTest, BannerShowsTheImageAtItsFixedSizeOrTheText) {
    ASSERT_TRUE(dir.isValid());
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    {
        TerrainDrawApp w;
        // This window is never shown, and Qt applies fonts and colours from a style when it
        // polishes a widget, which normally happens at the first show. Without this call the
        // checks below could read the defaults.
        banner_label(w)->ensurePolished();
        EXPECT_FALSE(banner_label(w)->banner_photo().has_value());
        EXPECT_EQ(banner_label(w)->text(), "Terrain Editor v1.0");
        EXPECT_EQ(banner_label(w)->font().family(), "Arial");
        EXPECT_EQ(banner_label(w)->font().pointSize(), 24);
        EXPECT_TRUE(banner_label(w)->font().bold());
        EXPECT_EQ(banner_label(w)->palette().color(QPalette::WindowText), QColor("gold"));
    }
    ASSERT_TRUE(QDir(dir.path()).mkpath("assets/Gui"));
    // 260 x 20 has the same proportions as the banner's 1300 x 100, so the picture is enlarged
    // five times in both directions.
    QImage image(260, 20, QImage::Format_RGB888);
    image.fill(QColor(200, 30, 30));
    ASSERT_TRUE(image.save(dir.filePath("assets/Gui/banner.png")));
    {
        TerrainDrawApp w;
        w.show();
        ASSERT_TRUE(banner_label(w)->banner_photo().has_value());
        for (QSize size : {QSize(1300, 900), QSize(900, 600)}) {
            // At 900 the window is narrower than the 1300-pixel image, and still the pixmap must
            // not be scaled down with it.
            w.resize(size);
            QApplication::processEvents();
            EXPECT_EQ(banner_label(w)->pixmap().size(), QSize(1300, 100)) << "the image keeps its size";
        }
    }
    // The current directory belongs to the whole process, so it is put back for the tests that run
    // afterwards.
    QDir::setCurrent(previous);
}

TEST_F(DrawWindowTest, ControlsStartAtTheirSettings) {
    TerrainDrawApp w;
    // The seven sliders top to bottom: the four terrain settings, brush size and intensity, then the
    // brush options' soft edge; each with its value and unit beside it.
    std::vector<ContinuousSlider*> sliders;
    // findChildren returns the sliders in the order of the object tree, which need not be their
    // order on screen. They are sorted by height further down, once the window is shown and laid
    // out; before that the positions would not be final.
    for (ContinuousSlider* s : w.findChildren<ContinuousSlider*>()) sliders.push_back(s);
    w.show();
    QApplication::processEvents();
    std::sort(sliders.begin(), sliders.end(),
              [&](auto* a, auto* b) { return a->mapTo(&w, QPoint()).y() < b->mapTo(&w, QPoint()).y(); });
    // Two ways of turning a value into text show in the moved values. Fractional settings are
    // rounded (200.46 to "200.5", 0.0996 to "0.100"), while whole-number ones are cut (45.9 to "45
    // cells", 199.9 to "199 cells", 37.5 to "37%"), matching the truncated reading of the
    // settings.
    const struct {
        double from, to, start;
        const char* value;
        double moved_to;
        const char* moved_value;
    } expected[] = {{1, 255, 126, "126.0", 200.46, "200.5"},
                    {0, 0.1, 0.005, "0.005", 0.0421, "0.042"},
                    {1, 100, 30, "30 cells", 45.9, "45 cells"},
                    {1, 100, 20, "20 cells", 7.2, "7 cells"},
                    {1, 200, 20, "20 cells", 199.9, "199 cells"},
                    {0.001, 0.1, 0.01, "0.010", 0.0996, "0.100"},
                    {0, 100, 0, "0%", 37.5, "37%"}};
    // An ASSERT, as the loops index the seven expected rows by slider; with more sliders they
    // would read past the table.
    ASSERT_EQ(sliders.size(), 7u);
    for (std::size_t i = 0; i < sliders.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(sliders[i]->minimum_value(), expected[i].from);
        EXPECT_DOUBLE_EQ(sliders[i]->maximum_value(), expected[i].to);
        EXPECT_DOUBLE_EQ(sliders[i]->value(), expected[i].start);
        QLabel* value = slider_value_label(sliders[i]);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->text(), expected[i].value);
        EXPECT_GE(geometry_in_window(w, value).left(), geometry_in_window(w, sliders[i]).right()) << "on its right";
        EXPECT_EQ(sliders[i]->orientation(), Qt::Horizontal);
        // The track shows on the panel: a bevelled groove, and a handle 20 px long.
        const test::SliderLook look = test::slider_look(*sliders[i], QColor("#333333"), QColor("#1E90FF"));
        EXPECT_EQ(look.handle_length, 20);
        EXPECT_TRUE(look.dark_edge && look.light_edge);
    }
    // Ties the positions in the sorted list to the sliders' object names, so the table rows are
    // known to belong to the controls that the other tests fetch by name.
    EXPECT_EQ(sliders[4], brush_size_slider(w));
    EXPECT_EQ(sliders[5], intensity_slider(w));
    EXPECT_EQ(sliders[6], test::child<ContinuousSlider>(w, "soft_edge_slider"));
    // The values follow their sliders at once, the slider keeping its length.
    for (std::size_t i = 0; i < sliders.size(); ++i) {
        SCOPED_TRACE(i);
        // The length is taken before the value moves. Texts change their width, "20 cells" growing
        // to "199 cells", and the slider must not give up room for it.
        const int length = sliders[i]->width();
        sliders[i]->set_value(expected[i].moved_to);
        QApplication::processEvents();
        EXPECT_EQ(slider_value_label(sliders[i])->text(), expected[i].moved_value);
        EXPECT_EQ(sliders[i]->width(), length);
    }

    const auto entries = [](const QComboBox* box) {
        QStringList list;
        for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
        return list;
    };
    EXPECT_EQ(entries(brush_shape_selector(w)), QStringList({"circle", "square"}));
    // These texts are more than labels: drawing_tool takes the chosen one as it stands, and the
    // brush engine is given the same strings as its tool names. Rewording an entry therefore
    // changes which tool is asked for.
    EXPECT_EQ(entries(tool_mode_selector(w)),
              QStringList({"brush", "eraser", "blur", "reduce_noise", "smooth_sigma30"}));
    EXPECT_EQ(brush_shape_selector(w)->currentText(), "circle");
    EXPECT_EQ(tool_mode_selector(w)->currentText(), "brush");
    // A list that could be typed into would let through names that are no shape or tool.
    EXPECT_FALSE(brush_shape_selector(w)->isEditable());
    EXPECT_FALSE(tool_mode_selector(w)->isEditable());

    // The terrain settings follow their sliders; the integer ones are read truncated.
    sliders[0]->set_value(200.5);
    sliders[1]->set_value(0.02);
    sliders[2]->set_value(45.9);
    sliders[3]->set_value(7.2);
    const TerrainSettings settings = w.terrain_settings();
    EXPECT_DOUBLE_EQ(settings.highland_max, 200.5);
    EXPECT_DOUBLE_EQ(settings.small_hill_noise, 0.02);
    EXPECT_EQ(settings.edge_fade_width, 45);
    EXPECT_EQ(settings.beach_width, 7);

    // The groups in the panels, and their title font.
    QStringList titles;
    for (QGroupBox* group : w.findChildren<QGroupBox*>()) {
        titles << group->title();
        group->ensurePolished();
        EXPECT_EQ(group->font().family(), "Arial");
        EXPECT_EQ(group->font().pointSize(), 12);
        EXPECT_TRUE(group->font().bold());
    }
    // Sorted, since findChildren promises nothing about the order on screen; the expected list is
    // alphabetical for the same reason.
    titles.sort();
    EXPECT_EQ(titles,
              QStringList({"Brush Options", "Brush Settings", "Main Tools", "Terrain Settings", "Terrain Tools"}));
    // Buttons keep the toolkit's default font.
    button(w, "Undo")->ensurePolished();
    // In Qt a font set on a parent passes on to its children. This holds the bold group titles
    // apart from the buttons, which must have the default font for their class.
    EXPECT_EQ(button(w, "Undo")->font(), QApplication::font(button(w, "Undo")));
}

TEST_F(DrawWindowTest, ANewWindowIsBlackAndRefusesWhatNeedsData) {
    TerrainDrawApp w;
    w.show();
    QApplication::processEvents();
    EXPECT_TRUE(status(w).isEmpty());
    const QImage photo = w.draw_photo();
    ASSERT_EQ(photo.size(), draw_canvas(w)->size());
    // Looks at every seventh pixel in both directions, one in 49, and stops at the first that is
    // not black.
    for (int y = 0; y < photo.height(); y += 7)
        for (int x = 0; x < photo.width(); x += 7) ASSERT_EQ(photo.pixel(x, y), qRgb(0, 0, 0));

    // A refusal is a status text and nothing else: no error dialog opens and no field of the state
    // changes, as the checks after the loop confirm.
    const struct {
        const char* button;
        const char* status;
    } refusals[] = {{"Undo", "Nothing to undo."},
                    {"Generate Procedural", "Draw something first."},
                    {"Patch Terrain", "Draw something first."},
                    {"Reshuffle Terrain", "Nothing to reshuffle."}};
    for (const auto& r : refusals) {
        press(w, r.button);
        EXPECT_EQ(status(w), r.status) << r.button;
    }
    // A refused command must not take a snapshot on its way, or the next Undo would find something
    // to go back to.
    EXPECT_FALSE(w.state().previous_16bit().has_value());
    EXPECT_TRUE(all_zero(w.state().draw_overlay()));
    EXPECT_TRUE(dialogs.errors.empty());

    press(w, "\U0001F496 Donate");
    // The address arrives at the recording dialogs, so the press can be checked without opening a
    // browser.
    ASSERT_EQ(dialogs.opened_urls.size(), 1u);
    EXPECT_EQ(dialogs.opened_urls[0], donate_url());
}

// ---------------------------------------------------------------------------------------------------
// Painting

TEST_F(DrawWindowTest, AStrokeOfMouseEventsPaintsTheMappedCellsAndCommits) {
    // Follows one stroke through the state. The press and the moves change only the overlay; the
    // release copies it into the painting and the reshuffle mask. The 16-bit map stays out of it
    // until a patch.
    TerrainDrawApp w;
    w.show();
    QApplication::processEvents();
    const QSize canvas = draw_canvas(w)->size();  // 776 x 779 at the opening size
    // Cells per pixel. The centre panel of 780 x 783 less its border of 2 on each side leaves 776
    // x 779 pixels for 800 x 800 cells, so the factors are about 1.031 and 1.027 and differ
    // between the directions.
    const double sx = 800.0 / canvas.width(), sy = 800.0 / canvas.height();

    mouse(draw_canvas(w), QEvent::MouseButtonPress, QPointF(300, 200));
    // Cells are found by cutting, not rounding: pixel (300, 200) gives 309.3 and 205.4, so column
    // 309 and row 205.
    const int ix = int(300 * sx), iy = int(200 * sy);
    EXPECT_FLOAT_EQ(w.state().draw_overlay()(iy, ix), 0.01f) << "one stamp at the default intensity";
    // A brush of size 20 reaches 20 cells to each side of its centre, 41 in all: here rows 185 to
    // 225 and columns 289 to 329, with exclusive ends.
    EXPECT_EQ(painted_cells(w.state().draw_overlay()), (CellRect{iy - 20, iy + 21, ix - 20, ix + 21}));
    EXPECT_TRUE(all_zero(w.state().paint_shading())) << "nothing is committed before the release";

    mouse(draw_canvas(w), QEvent::MouseMove, QPointF(300, 200));
    EXPECT_FLOAT_EQ(w.state().draw_overlay()(iy, ix), 0.02f) << "stamps on the same spot add up";
    // The new centre is column 412, 103 cells from the first and so beyond the reach of a 41-cell
    // stamp. The value there is therefore exactly one stamp, with nothing added by the earlier
    // two.
    mouse(draw_canvas(w), QEvent::MouseMove, QPointF(400, 200));
    EXPECT_FLOAT_EQ(w.state().draw_overlay()(iy, int(400 * sx)), 0.01f);
    // The picture shows the paint where the cells lie on the canvas.
    EXPECT_NE(w.draw_photo().pixel(300, 200), qRgb(0, 0, 0));
    EXPECT_EQ(w.draw_photo().pixel(600, 600), qRgb(0, 0, 0));

    mouse(draw_canvas(w), QEvent::MouseButtonRelease, QPointF(400, 200));
    EXPECT_EQ(status(w), "Stroke applied.");
    // At the release the whole overlay is taken over, so painting, mask and overlay agree cell for
    // cell.
    EXPECT_EQ(w.state().paint_shading(), w.state().draw_overlay());
    ASSERT_TRUE(w.state().mask_for_reshuffle().has_value());
    EXPECT_EQ(*w.state().mask_for_reshuffle(), w.state().draw_overlay());
    EXPECT_TRUE(w.state().draw_mask()(iy, ix));
    EXPECT_TRUE(std::all_of(w.state().generated_16bit().begin(), w.state().generated_16bit().end(),
                            [](std::uint16_t v) { return v == 0; }))
        << "painting never changes the map";

    // Motion without the button held paints nothing.
    const FloatGrid before = w.state().draw_overlay();
    // Built by hand with no button pressed or held. The canvas receives it like any other move and
    // must tell by the buttons that no stroke is under way.
    QMouseEvent hover(QEvent::MouseMove, QPointF(100, 100), draw_canvas(w)->mapToGlobal(QPointF(100, 100)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(draw_canvas(w), &hover);
    EXPECT_EQ(w.state().draw_overlay(), before);
}

TEST_F(DrawWindowTest, QtTestMouseClicksPaintToo) {
    TerrainDrawApp w;
    w.show();
    QApplication::processEvents();
    // A click is a press and a release with no move between: the press sets one stamp and the
    // release commits it, so even the shortest stroke counts as one.
    QTest::mouseClick(draw_canvas(w), Qt::LeftButton, Qt::NoModifier, QPoint(50, 60));
    EXPECT_EQ(status(w), "Stroke applied.");
    EXPECT_TRUE(
        w.state().draw_mask()(int(60 * 800.0 / draw_canvas(w)->height()), int(50 * 800.0 / draw_canvas(w)->width())));
}

TEST_F(DrawWindowTest, DragsBeyondTheEdgePaintAtTheNearestEdge) {
    TerrainDrawApp w;
    w.show();
    QApplication::processEvents();
    const QSize canvas = draw_canvas(w)->size();
    // Beyond the top-left corner: the brush window keeps its full size from row and column 0.
    stroke(w, {QPointF(10, 10), QPointF(-300, -50)});
    // Pixel (10, 10) lies in cell (10, 10), whose window would begin at -10. It is shifted to
    // begin at 0, not cut there, so it still ends at 41 and not at 31. The second point is held to
    // pixel (0, 0) and gives the same window, which is why the two stamps add up.
    const CellRect top_left = painted_cells(w.state().draw_overlay());
    EXPECT_EQ(top_left.row0, 0);
    EXPECT_EQ(top_left.col0, 0);
    EXPECT_EQ(top_left.row1, 41);
    EXPECT_EQ(top_left.col1, 41);
    EXPECT_FLOAT_EQ(w.state().draw_overlay()(20, 20), 0.02f) << "both stamps clamp to the corner";

    // Beyond the bottom-right corner: centred on the cell of the last pixel, cut at the edge.
    const FloatGrid& overlay = w.state().draw_overlay();
    // overlay is a reference into the window's state, so it shows the fresh painting after this
    // upload and after the next one. A copy would keep the strokes from the top-left corner.
    test::upload_map(w, Heightmap16(800, 800, 0));  // a clean painting
    stroke(w, {QPointF(canvas.width() - 1, canvas.height() - 1), QPointF(canvas.width() + 500, canvas.height() + 80)});
    // The last pixel is column 775 of 776: 775 * 800 / 776 = 798.97, so cell 798 and not 799. The
    // rows give 798 in the same way, and the expected box runs from 778 to 800.
    const int last_col = int((canvas.width() - 1) * 800.0 / canvas.width());
    const int last_row = int((canvas.height() - 1) * 800.0 / canvas.height());
    // Unlike at the top-left corner, the window is not shifted back inside here: its far side is
    // cut off at 800.
    EXPECT_EQ(painted_cells(overlay), (CellRect{last_row - 20, 800, last_col - 20, 800}));
    EXPECT_FLOAT_EQ(overlay(last_row, last_col), 0.02f) << "both stamps clamp to the corner";

    // On a canvas of 800 x 800 pixels the corner pixel is cell (799, 799).
    w.resize(1340, 924);  // centre panel 804 x 804 inside the 2-pixel border
    QApplication::processEvents();
    // One pixel per cell, which the next check relies on. The size comes from 60 % of 1340 = 804
    // and 87 % of 924, rounded to 804, less the border.
    ASSERT_EQ(draw_canvas(w)->size(), QSize(800, 800));
    test::upload_map(w, Heightmap16(800, 800, 0));
    // A press already outside the canvas, beyond both edges. It is held to pixel (799, 799), so
    // the window starts at 799 - 20 = 779.
    stroke(w, {QPointF(900, 2000)});
    EXPECT_EQ(painted_cells(overlay), (CellRect{779, 800, 779, 800}));
}

TEST_F(DrawWindowTest, SlidersAndListsTakeEffectAtTheNextEvent) {
    TerrainDrawApp w;
    w.show();
    QApplication::processEvents();
    const double sx = 800.0 / draw_canvas(w)->width(), sy = 800.0 / draw_canvas(w)->height();
    const QPointF at(400, 400);
    const int ix = int(400 * sx), iy = int(400 * sy);

    // The press stamps with the starting values: a circle of size 20 at 0.01. The controls are
    // changed while the button is still held, and the next move must use them without a new
    // stroke.
    mouse(draw_canvas(w), QEvent::MouseButtonPress, at);
    intensity_slider(w)->set_value(0.1);
    brush_size_slider(w)->set_value(5.9);  // 5 cells
    brush_shape_selector(w)->setCurrentText("square");
    mouse(draw_canvas(w), QEvent::MouseMove, at);
    EXPECT_EQ(w.selected_brush_shape, "square");
    // 0.01 from the press and 0.1 from the move.
    EXPECT_FLOAT_EQ(w.state().draw_overlay()(iy, ix), 0.11f);
    // The corner is about 7 cells from the centre, inside the first circle but outside a circle of
    // size 5, so only a square brush brings it to 0.11.
    EXPECT_FLOAT_EQ(w.state().draw_overlay()(iy - 5, ix - 5), 0.11f) << "the square's corner";
    EXPECT_FLOAT_EQ(w.state().draw_overlay()(iy - 6, ix), 0.01f) << "only the first, larger stamp";

    tool_mode_selector(w)->setCurrentText("eraser");
    EXPECT_EQ(w.drawing_tool, "eraser");
    mouse(draw_canvas(w), QEvent::MouseMove, at);
    // The eraser takes off its intensity of 0.1 again, leaving the 0.01 of the press. The
    // tolerance is for float rounding in adding and subtracting.
    EXPECT_NEAR(w.state().draw_overlay()(iy, ix), 0.01f, 1e-6);
    mouse(draw_canvas(w), QEvent::MouseButtonRelease, at);

    // A blur over the rim of the first, circular stamp softens it.
    tool_mode_selector(w)->setCurrentText("smooth_sigma30");
    EXPECT_EQ(w.drawing_tool, "smooth_sigma30");
    brush_size_slider(w)->set_value(20);
    // This cell is exactly 20 cells left of the centre, the last one that the first circle
    // painted; the cells just above and below it are empty. The small square and the eraser did
    // not reach it, so it still holds 0.01 for the blur to lower.
    const float rim_before = w.state().draw_overlay()(iy, ix - 20);
    stroke(w, {at});
    EXPECT_LT(w.state().draw_overlay()(iy, ix - 20), rim_before) << "the blur tools smooth the window";
}

// A move without a button, as the window system sends it while the pointer passes over the canvas.
void hover(QWidget* canvas, QPointF pos) {
    // Both button arguments are empty, which is what sets a hover apart from the moves of a
    // stroke. The event also carries the global position, worked out from the canvas.
    QMouseEvent event(QEvent::MouseMove, pos, canvas->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &event);
}

// The "Brush Options" group: each control starts off (or at 0), and then a stroke through the window is
// today's stroke cell for cell; set, each gives the stroke the brush engine gives with that option. The
// way of the stroke is long and fast (few events), with a blur tool passing over painted ground.
TEST_F(DrawWindowTest, BrushOptionsStartOffAndEachShapesTheStrokeAsTheBrushEngineDoes) {
    TerrainDrawApp w;
    w.show();
    QApplication::processEvents();
    auto* continuous = test::child<QCheckBox>(w, "continuous_stroke_box");
    auto* soft_edge = test::child<ContinuousSlider>(w, "soft_edge_slider");
    auto* blur_inside = test::child<QCheckBox>(w, "blur_inside_brush_box");
    EXPECT_FALSE(continuous->isChecked());
    EXPECT_EQ(soft_edge->value(), 0.0);
    EXPECT_FALSE(blur_inside->isChecked());
    EXPECT_EQ(continuous->text(), "Continuous Stroke");
    EXPECT_EQ(blur_inside->text(), "Blur Inside Brush");
    EXPECT_TRUE(continuous->toolTip().contains("builds up faster")) << "the tooltip says how paint builds up";
    // White text on the panel; the check mark keeps the dark ink of the box's light ground.
    EXPECT_EQ(continuous->palette().color(QPalette::WindowText), QColor("white"));
    EXPECT_LT(continuous->palette().color(QPalette::Text).lightness(), 128);
    auto* group = w.findChild<QGroupBox*>("brush_options_group");
    ASSERT_NE(group, nullptr);
    // The element type has to be spelled out: the three pointers are of different classes, so a
    // bare list would not deduce one.
    for (QWidget* control : std::initializer_list<QWidget*>{continuous, soft_edge, blur_inside})
        EXPECT_TRUE(group->isAncestorOf(control));

    const QSize canvas = draw_canvas(w)->size();
    // The points are some 320 and 340 pixels apart, many times the brush's width, so flat stamps
    // leave gaps that a continuous stroke has to fill.
    const std::vector<QPointF> way{{120, 150}, {420, 260}, {430, 600}};
    // The expected strokes are computed with the brush engine itself, from the same start and the
    // same events, so the test checks that the window hands its controls on correctly, not what
    // each option looks like.
    const struct {
        const char* name;
        const char* tool;
        BrushOptions options;
    } cases[] = {
        {"defaults", "brush", {}},
        {"defaults, blur", "reduce_noise", {}},
        {"continuous stroke", "brush", {.continuous_stroke = true}},
        {"soft edge 60 %", "brush", {.soft_edge = 60.0}},
        {"continuous soft eraser", "eraser", {.continuous_stroke = true, .soft_edge = 35.0}},
        {"blur inside the brush", "blur", {.blur_inside_brush = true}},
        {"blur inside, continuous", "smooth_sigma30", {.continuous_stroke = true, .blur_inside_brush = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A painted start, so that the eraser and the blurs have something to change.
        test::upload_map(w, square_map(800, 800));
        // A copy of the uploaded overlay, so the engine's stroke and the window's stroke begin
        // from the same numbers.
        FloatGrid expected = w.state().draw_overlay();
        // Every case sets all three options and the tool, so nothing carries over from the case
        // before.
        continuous->setChecked(c.options.continuous_stroke);
        soft_edge->set_value(c.options.soft_edge);
        blur_inside->setChecked(c.options.blur_inside_brush);
        tool_mode_selector(w)->setCurrentText(c.tool);
        EXPECT_EQ(w.brush_options().continuous_stroke, c.options.continuous_stroke);
        EXPECT_EQ(w.brush_options().soft_edge, c.options.soft_edge);
        EXPECT_EQ(w.brush_options().blur_inside_brush, c.options.blur_inside_brush);

        const bool defaults =
            !c.options.continuous_stroke && c.options.soft_edge == 0.0 && !c.options.blur_inside_brush;
        FloatGrid todays = expected;  // one flat stamp per event, as strokes were before the options
        // Empty for the first event, which tells the engine that a stroke begins there. Afterwards
        // it holds the event before, and the segment runs from that one to the new one.
        std::optional<BrushEvent> previous;
        for (const QPointF& at : way) {
            // Size, intensity and shape are left alone, so the comparison relies on a new
            // BrushEvent having the values the window starts with. Changing one of these defaults
            // means changing the other.
            BrushEvent e;
            e.canvas_width = canvas.width();
            e.canvas_height = canvas.height();
            e.x = at.x();
            e.y = at.y();
            e.tool = c.tool;
            e.options = c.options;
            stamp_stroke_segment(expected, previous, e);
            previous = e;
            if (defaults) stamp_brush(todays, e);
        }
        // The same three points in the same order as in the loop above: one press and two moves,
        // with a release at the end that adds no stamp.
        stroke(w, {way[0], way[1], way[2]});
        // Compared without a tolerance: the window has to run the same float operations in the
        // same order as the engine.
        EXPECT_EQ(w.state().draw_overlay(), expected);
        if (defaults) {
            // With the options off, the segment function must come down to one plain stamp_brush
            // per event, however far apart the events are.
            EXPECT_EQ(w.state().draw_overlay(), todays);
        }
    }
    // A fast stroke with Continuous Stroke is a line: the cell half way between two events is painted.
    test::upload_map(w, Heightmap16(800, 800, 0));
    continuous->setChecked(true);
    soft_edge->set_value(0.0);
    tool_mode_selector(w)->setCurrentText("brush");
    stroke(w, {QPointF(100, 300), QPointF(600, 300)});
    // Works out to column 360 and row 308. The two events fall in columns 103 and 618 and paint up
    // to columns 123 and 598 at most, so paint at column 360 can come only from the filled line.
    const int mid_col = int(350 * 800.0 / canvas.width()), row = int(300 * 800.0 / canvas.height());
    EXPECT_GT(w.state().draw_overlay()(row, mid_col), 0.0f);
    continuous->setChecked(false);
    // The painting is emptied again, as the line from the first stroke would still cover the cell.
    test::upload_map(w, Heightmap16(800, 800, 0));
    stroke(w, {QPointF(100, 300), QPointF(600, 300)});
    EXPECT_EQ(w.state().draw_overlay()(row, mid_col), 0.0f) << "without it, two dabs";
}

// [ and ] step the brush size as painting programs do: one cell at a time where the brush is small, a
// quarter of its size where it is large, within 1 ... 200; the outline follows.
TEST_F(DrawWindowTest, BracketKeysMakeTheBrushSmallerAndLarger) {
    TerrainDrawApp w;
    ContinuousSlider* size = brush_size_slider(w);
    // The larger steps fit a factor of 1.25 in both directions: 20 to 25, 25 to 31 (31.25) and 31
    // back to 25 (24.8). Small sizes move by one cell, as 3 to 4, and 190 stops at 200. A position
    // between cells counts as the whole size below it: 20.7 is 20, and 20 / 1.25 = 16.
    const struct {
        double from;
        Qt::Key key;
        int to;
    } presses[] = {
        {20, Qt::Key_BracketRight, 25},   {25, Qt::Key_BracketRight, 31},   {31, Qt::Key_BracketLeft, 25},
        {3, Qt::Key_BracketRight, 4},     {2, Qt::Key_BracketLeft, 1},      {1, Qt::Key_BracketLeft, 1},
        {190, Qt::Key_BracketRight, 200}, {200, Qt::Key_BracketRight, 200}, {20.7, Qt::Key_BracketLeft, 16},
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(testing::Message() << p.from << (p.key == Qt::Key_BracketLeft ? " [" : " ]"));
        size->set_value(p.from);
        test::press_key(w, p.key);
        // The slider itself lands on a whole number, not only its label, even after starting from
        // 20.7.
        EXPECT_EQ(size->value(), p.to);
        EXPECT_EQ(slider_value_label(size)->text(), QString("%1 cells").arg(p.to));
    }
    // The outline under the pointer shows the new size.
    size->set_value(20);
    // The outline exists only while the pointer is over the canvas, so a move has to come before
    // it is read. The key press after it comes without a new move, and the outline must still
    // change.
    hover(draw_canvas(w), QPointF(300, 300));
    const double width_before = draw_canvas(w)->brush_outline()->width();
    test::press_key(w, Qt::Key_BracketRight);
    // A brush of size n is 2n + 1 cells wide, so going from 20 to 25 widens the outline from 41 to
    // 51 cells.
    EXPECT_NEAR(draw_canvas(w)->brush_outline()->width(), width_before * 51.0 / 41.0, 1e-6);
}

// The brightest grey level within `radius` pixels of `at` in the picture.
int brightest_near(const QImage& picture, QPointF at, int radius = 2) {
    // Looks at a small square instead of one pixel, since a thin line may fall a pixel to either
    // side. Points outside the picture are skipped; if the whole square lies outside, the result
    // is 0, the same as black.
    int brightest = 0;
    for (int y = int(at.y()) - radius; y <= int(at.y()) + radius; ++y)
        for (int x = int(at.x()) - radius; x <= int(at.x()) + radius; ++x)
            if (picture.rect().contains(x, y)) brightest = std::max(brightest, qGray(picture.pixel(x, y)));
    return brightest;
}

// The outline shows where the next stamp lands, at the size slider's size and in the chosen shape, and
// goes when the pointer leaves the canvas.
TEST_F(DrawWindowTest, TheBrushOutlineFollowsThePointerAndTheBrush) {
    TerrainDrawApp w;
    w.show();
    QApplication::processEvents();
    DrawCanvas* canvas = draw_canvas(w);
    // The inverse of the factors used for painting, about 0.97 pixels per cell, to turn cells back
    // into places on the canvas.
    const double cw = canvas->width() / 800.0, ch = canvas->height() / 800.0;  // pixels per cell
    const auto cells = [&](int col0, int row0, int diameter) {
        return QRectF(col0 * cw, row0 * ch, diameter * cw, diameter * ch);
    };
    // grab() paints the widget as the user sees it, with the outline on top. draw_photo() would
    // not do here, as it holds the picture of the overlay without the outline.
    const auto shot = [&] { return canvas->grab().toImage(); };
    EXPECT_FALSE(canvas->brush_outline().has_value()) << "no pointer over the canvas yet";

    hover(canvas, QPointF(300, 200));
    const int ix = int(300 / cw), iy = int(200 / ch);
    ASSERT_TRUE(canvas->brush_outline().has_value());
    EXPECT_EQ(*canvas->brush_outline(), cells(ix - 20, iy - 20, 41)) << "the default size-20 brush";
    QRectF outline = *canvas->brush_outline();
    // The canvas is unpainted and black, so whatever is bright in these shots belongs to the
    // outline. One pixel down from the top centre lies the rim of the circle.
    EXPECT_GT(brightest_near(shot(), QPointF(outline.center().x(), outline.top() + 1)), 128) << "its rim is drawn";
    EXPECT_EQ(brightest_near(shot(), outline.center(), 5), 0) << "the inside shows the canvas";
    EXPECT_EQ(brightest_near(shot(), outline.topLeft() + QPointF(2, 2)), 0) << "a circle misses the corners";

    // The variable outline still describes the first place, so the check below can look for
    // remains of the old ring there.
    hover(canvas, QPointF(500, 400));
    EXPECT_EQ(*canvas->brush_outline(), cells(int(500 / cw) - 20, int(400 / ch) - 20, 41));
    EXPECT_EQ(brightest_near(shot(), QPointF(outline.center().x(), outline.top() + 1)), 0) << "gone from where it was";

    // The pointer does not move between these changes and the checks: the outline has to follow
    // the controls by itself.
    brush_size_slider(w)->set_value(50.7);  // 50 cells
    brush_shape_selector(w)->setCurrentText("square");
    outline = *canvas->brush_outline();
    // Size 50 gives 101 cells. Pixel (500, 400) is in column 515 and row 410, so the square starts
    // at column 465 and row 360.
    EXPECT_EQ(outline, cells(int(500 / cw) - 50, int(400 / ch) - 50, 101));
    EXPECT_FALSE(canvas->brush_outline_is_circle());
    EXPECT_GT(brightest_near(shot(), outline.topLeft() + QPointF(1, 1)), 128) << "a square has its corners";

    // Near the top-left corner the stamp keeps its full size from cell (0, 0), and so does the outline.
    hover(canvas, QPointF(3, 3));
    // Pixel (3, 3) is in cell (3, 3), and 3 - 50 lies before the edge, so the outline is shifted
    // to cell 0 at its full 101 cells, as the stamp is.
    EXPECT_EQ(*canvas->brush_outline(), cells(0, 0, 101));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(canvas, &leave);
    EXPECT_FALSE(canvas->brush_outline().has_value());
    const QImage after_leave = shot();
    EXPECT_EQ(brightest_near(after_leave, outline.topLeft() + QPointF(1, 1)), 0) << "hidden outside the canvas";

    // A drag beyond the edge paints at the edge, but the pointer is not over the canvas.
    mouse(canvas, QEvent::MouseButtonPress, QPointF(100, 100));
    EXPECT_TRUE(canvas->brush_outline().has_value());
    mouse(canvas, QEvent::MouseMove, QPointF(-40, 100));
    EXPECT_FALSE(canvas->brush_outline().has_value());
    mouse(canvas, QEvent::MouseButtonRelease, QPointF(-40, 100));
}

// The readout over the canvas: the cell under the pointer (where a stamp there lands) and its height as
// the map stores it, in metres after an elevation model's upload. It follows painting under a still
// pointer, keeps clear of the pointer, and goes when the pointer leaves.
TEST_F(DrawWindowTest, TheReadoutNamesTheCellAndHeightUnderThePointer) {
    TerrainDrawApp w;
    w.show();
    QApplication::processEvents();
    DrawCanvas* canvas = draw_canvas(w);
    QLabel* readout = test::pointer_readout(w);
    ASSERT_NE(readout, nullptr);
    EXPECT_FALSE(readout->isVisible()) << "no pointer yet";

    test::upload_map(w, square_map(800, 800));  // 50000 inside rows and columns 200 ... 599, 1000 outside
    const QSize size = canvas->size();
    // On the opening canvas this is about (427.05, 350.8), which falls in column 440 and row 360,
    // well inside the bright square, so the expected sample is 50000.
    const QPointF inside(size.width() * 0.55 + 0.25, size.height() * 0.45 + 0.25);
    const int col = int(inside.x() * 800 / size.width()), row = int(inside.y() * 800 / size.height());
    test::hover_over(canvas, inside);
    EXPECT_EQ(test::readout_line(w), QString("x %1, y %2: 50000").arg(col).arg(row));
    test::hover_over(canvas, QPointF(0.5, size.height() - 0.5));
    // The point is held to the last pixel, 778, before scaling: 778 * 800 / 779 = 798.97, so cell
    // 798, the one a stamp there would hit. Scaling 778.5 as it is would give 799.
    EXPECT_EQ(test::readout_line(w), "x 0, y 798: 1000") << "the canvas's last pixel row: cell 798 of 800";
    const QRect line_at = readout->geometry();
    EXPECT_FALSE(line_at.contains(QPoint(0, size.height() - 1))) << "the line keeps clear of the pointer";
    // With the pointer at the bottom the line moves to the upper half; with the pointer back at 45
    // % of the height it returns to the bottom edge.
    EXPECT_LT(line_at.top(), size.height() / 2);
    test::hover_over(canvas, inside);
    EXPECT_GT(readout->geometry().top(), size.height() / 2) << "along the bottom edge otherwise";
    EXPECT_TRUE(canvas->rect().contains(readout->geometry()));

    // A stamp under the still pointer: the line shows the new height at once.
    intensity_slider(w)->set_value(0.1);
    mouse(canvas, QEvent::MouseButtonPress, inside);
    const int painted = test::readout_values(test::readout_line(w)).sample;
    // A stamp of 0.1 adds 6553.5 samples, so 50000 becomes about 56553.5. The tolerance of 1
    // leaves room for rounding to a whole sample.
    EXPECT_NEAR(painted, (50000.0 / 65535.0 + 0.1) * 65535.0, 1.0) << test::readout_line(w).toStdString();
    mouse(canvas, QEvent::MouseButtonRelease, inside);

    test::pointer_leaves(canvas);
    EXPECT_FALSE(readout->isVisible());
    EXPECT_TRUE(readout->text().isEmpty());

    // After an elevation model, the heights in metres too: 100 m to 140 m over the samples.
    test::write_survey_grid(file("survey.asc"));
    // Takes the path directly, with no dialog in between, but is followed by the same status text,
    // which is printed here if the upload did not give a range in metres.
    w.upload_heightmap_from_path(file("survey.asc"));
    ASSERT_TRUE(w.state().metre_range().has_value()) << status(w).toStdString();
    for (const QPointF at : {QPointF(1, 1), inside, QPointF(size.width() - 1, size.height() - 1)}) {
        test::hover_over(canvas, at);
        const test::ReadoutValues values = test::readout_values(test::readout_line(w));
        ASSERT_TRUE(values.metres.has_value()) << test::readout_line(w).toStdString();
        // The readout's two figures must agree: sample 0 stands for 100 m and 65535 for 140 m, so
        // a sample of 32768 is about 120 m.
        EXPECT_NEAR(*values.metres, 100.0 + values.sample / 65535.0 * 40.0, 0.05);
    }
    // An ordinary image has to clear the range left by the elevation model, or its samples would
    // be shown with metres that do not belong to them.
    test::upload_map(w, square_map(800, 800));
    test::hover_over(canvas, inside);
    EXPECT_FALSE(test::readout_values(test::readout_line(w)).metres.has_value()) << "an image has no metres";
}

// ---------------------------------------------------------------------------------------------------
// Redraw

TEST_F(DrawWindowTest, TheCanvasShowsTheOverlayStretchedWithLanczosAfterEveryStampAndResize) {
    TerrainDrawApp w;
    w.show();
    QApplication::processEvents();
    brush_size_slider(w)->set_value(30);
    // Stamps in the middle and at both edges: the partial redraws must give the whole-redraw pixels.
    stroke(w, {QPointF(200, 300), QPointF(260, 330), QPointF(5, 5), QPointF(10000, 10000)});
    tool_mode_selector(w)->setCurrentText("blur");
    stroke(w, {QPointF(220, 310)});
    // A copy taken before the window is resized, holding what the partial redraws have put
    // together stamp by stamp.
    const QImage partial = w.draw_photo().copy();
    // Exact equality with a picture made in one go. A resized pixel depends on neighbouring cells
    // as well, so a redraw that covered only the stamped rows and no margin would leave wrong
    // pixels along its edges.
    EXPECT_EQ(partial, expected_picture(w.state().draw_overlay(), draw_canvas(w)->size()));

    w.resize(1100, 760);
    QApplication::processEvents();
    EXPECT_EQ(w.draw_photo(), expected_picture(w.state().draw_overlay(), draw_canvas(w)->size()));
    // The first stamp after a resize: the partial redraw has to work at the new scale, with
    // nothing kept from the old one.
    stroke(w, {QPointF(100, 120)});
    EXPECT_EQ(w.draw_photo(), expected_picture(w.state().draw_overlay(), draw_canvas(w)->size()));
}

TEST_F(DrawWindowTest, TheMenuAndTheRKeySwitchTheCanvasToTheReliefOfTheDrawingAndBack) {
    TerrainDrawApp w;
    w.show();
    QApplication::processEvents();
    brush_size_slider(w)->set_value(60);
    intensity_slider(w)->set_value(0.1);
    // Repeated so that the paint builds up to about 0.4 at both places; a single faint stamp would
    // give the relief little to show.
    for (int i = 0; i < 4; ++i) stroke(w, {QPointF(300, 300), QPointF(400, 360)});
    const QImage grey = w.draw_photo().copy();

    test::right_click(draw_canvas(w));
    test::preview_menu_entry(w, "Relief")->trigger();
    // An open popup menu takes the keyboard in Qt, so it is closed before the key presses that
    // follow.
    test::preview_menu(w)->close();
    EXPECT_EQ(w.draw_photo(), expected_relief_picture(w.state().draw_overlay(), draw_canvas(w)->size()));
    EXPECT_NE(w.draw_photo(), grey);

    // The key switches between the two styles, so pressing it in relief goes back to grey, and the
    // style that the menu set is the one it starts from.
    test::press_key(w, PreviewMenu::TOGGLE_KEY);
    EXPECT_EQ(w.preview_menu().style(), render::PreviewStyle::grey);
    EXPECT_EQ(w.draw_photo(), grey) << "the grey picture comes back as it was";

    // In relief, painting redraws the relief rows a stamp reaches.
    test::press_key(w, PreviewMenu::TOGGLE_KEY);
    stroke(w, {QPointF(120, 500), QPointF(160, 520)});
    EXPECT_EQ(w.draw_photo(), expected_relief_picture(w.state().draw_overlay(), draw_canvas(w)->size()));
}

TEST_F(DrawWindowTest, TheThreeKeyOpensTheMapIn3DAndTheViewFollowsAPatch) {
    TerrainDrawApp w;
    w.show();
    QApplication::processEvents();
    test::press_key(w, PreviewMenu::TERRAIN_VIEW_KEY);
    TerrainView* view = w.preview_menu().terrain_view();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(view->has_map()) << "the all-zero map of a new window";
    // A fixed size, so that the shots before and after differ only if the terrain does.
    view->resize(320, 180);
    const QImage flat = view->grab().toImage();

    brush_size_slider(w)->set_value(120);
    intensity_slider(w)->set_value(0.1);
    for (int i = 0; i < 4; ++i) stroke(w, {QPointF(300, 300), QPointF(420, 380)});
    // The view shows the 16-bit map, and strokes change only the overlay, so the picture must stay
    // the same to the pixel until a patch writes a new map.
    EXPECT_EQ(view->grab().toImage(), flat) << "painting alone changes no map";
    press(w, "Patch Terrain");
    EXPECT_NE(view->grab().toImage(), flat) << "the view follows the patched map";

    w.close();
    // The pointer is still used after the close, so closing the window has to hide the view
    // without deleting it at once.
    EXPECT_FALSE(view->isVisible()) << "the view closes with its window";
}

TEST(CanvasRedraw, RowUpdatesGiveTheWholeRedrawsPixels) {
    // The pattern changes from row to row and from column to column, so a picture row drawn from
    // the wrong cells, or left out, shows up in the comparison.
    FloatGrid overlay(800, 800);
    for (int r = 0; r < 800; ++r)
        for (int c = 0; c < 800; ++c) overlay(r, c) = float((r * 7 + c * 13) % 256) / 255.0f;
    // The sizes cover widening with a slight reduction in height, a reduction by half or more, no
    // scaling, and a single pixel. The row ranges lie in the middle and at both ends of the
    // overlay; 41 rows is the height of a stamp of size 20.
    const struct {
        int width, height, row0, row1;
    } cases[] = {{1040, 780, 300, 341}, {1040, 780, 0, 41}, {1040, 780, 759, 800},
                 {400, 300, 100, 180},  {800, 800, 10, 20}, {1, 1, 0, 800}};
    for (const render::PreviewStyle style : {render::PreviewStyle::grey, render::PreviewStyle::relief})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << (style == render::PreviewStyle::relief ? "relief " : "grey ") << c.width
                                            << " x " << c.height << " rows " << c.row0 << "-" << c.row1);
            CanvasRedraw redraw;
            redraw.set_style(style, RELIEF_OPTIONS);
            QImage picture;
            // The whole redraw comes first because a row update only replaces part of an existing
            // picture.
            redraw.redraw(overlay, c.width, c.height, picture);
            ASSERT_EQ(picture, expected_picture(overlay, QSize(c.width, c.height), style));
            FloatGrid changed = overlay;
            for (int r = c.row0; r < c.row1; ++r)
                for (int x = 0; x < 800; ++x) changed(r, x) = r % 2 ? 1.5f : -0.5f;  // beyond [0, 1]: clipped
            // The range returned is in rows of the picture, not of the overlay, and its end is
            // exclusive. It may reach past the scaled rows, since neighbouring rows feed into the
            // result.
            const auto [first, last] = redraw.redraw_rows(changed, c.row0, c.row1, c.width, c.height, picture);
            EXPECT_LE(first, last);
            // The whole picture is compared, not just the returned rows, so a row that should have
            // been redrawn but was left out makes the test fail.
            EXPECT_EQ(picture, expected_picture(changed, QSize(c.width, c.height), style));
        }
}

TEST(CanvasRedraw, AChangeOfStyleRedrawsTheWholePicture) {
    // A real terrain shape, scaled to the overlay's range, in place of the repeating pattern.
    const FloatGrid overlay = normalize16(test::island_map(800, 0.4, 250.0));
    CanvasRedraw redraw;
    QImage picture;
    redraw.redraw(overlay, 520, 390, picture);
    redraw.set_style(render::PreviewStyle::relief, RELIEF_OPTIONS);
    const auto rows = redraw.redraw_rows(overlay, 10, 20, 520, 390, picture);
    // Only overlay rows 10 to 19 were named, but the rest of the picture is still in the old
    // style, so the update has to cover all 390 rows.
    EXPECT_EQ(rows, std::make_pair(0, 390));
    EXPECT_EQ(picture, expected_relief_picture(overlay, QSize(520, 390)));
    // A sun altitude of 0 is refused with an exception when the style is set, before a picture is
    // drawn with it.
    EXPECT_THROW(redraw.set_style(render::PreviewStyle::relief, {.sun_altitude = 0.0}), std::invalid_argument);
}

// ---------------------------------------------------------------------------------------------------
// Terrain buttons

TEST_F(DrawWindowTest, PatchReshuffleAndUndoThroughTheButtons) {
    TerrainDrawApp w;
    w.show();
    QApplication::processEvents();
    brush_size_slider(w)->set_value(80);
    intensity_slider(w)->set_value(0.1);
    for (int i = 0; i < 6; ++i) stroke(w, {QPointF(300, 300), QPointF(420, 380)});
    // Copies of the painting and, below, of the maps: the state is overwritten by each press, and
    // the later checks need the earlier values.
    const FloatGrid painting = w.state().paint_shading();

    press(w, "Patch Terrain");
    EXPECT_EQ(status(w), "Patch applied (terrain respects shading).");
    const Heightmap16 patched = w.state().generated_16bit();
    EXPECT_GT(*std::max_element(patched.begin(), patched.end()), 0);
    ASSERT_TRUE(w.state().previous_16bit().has_value());
    // The snapshot is the map as it was before the press, here the all-zero map of a new window.
    EXPECT_EQ(*w.state().previous_16bit(), Heightmap16(800, 800, 0));
    // The patch reads the painting and leaves it alone. If its result went back into the painting,
    // a second press would build on terrain instead of on what was drawn.
    EXPECT_EQ(w.state().paint_shading(), painting) << "the painting stays the input";
    EXPECT_EQ(w.draw_photo(), expected_picture(w.state().draw_overlay(), draw_canvas(w)->size()));

    press(w, "Generate Procedural");
    // The same status as after Patch Terrain: with something painted, both buttons run the same
    // kind of generation.
    EXPECT_EQ(status(w), "Patch applied (terrain respects shading).");
    EXPECT_NE(w.state().generated_16bit(), patched) << "fresh noise on every press";
    // Each command replaces the snapshot with the map just before it, so the blank map can no
    // longer be reached from here.
    EXPECT_EQ(*w.state().previous_16bit(), patched);
    const Heightmap16 second = w.state().generated_16bit();

    press(w, "Reshuffle Terrain");
    EXPECT_EQ(status(w), "Reshuffled: randomized heights inside painted shape (undo available).");
    EXPECT_NE(w.state().generated_16bit(), second);
    EXPECT_EQ(*w.state().previous_16bit(), second);
    EXPECT_EQ(w.draw_photo(), expected_picture(w.state().draw_overlay(), draw_canvas(w)->size()));

    for (int i = 0; i < 2; ++i) {
        press(w, "Undo");
        EXPECT_EQ(status(w), "Undo applied.");
        // Undo does not use up the snapshot: the second press restores the same map again and
        // still reports success, and it does not bring the reshuffled map back.
        EXPECT_EQ(w.state().generated_16bit(), second) << "one level, repeatable";
        // The canvas must follow the map, so the overlay is rebuilt from the restored samples.
        EXPECT_EQ(w.state().draw_overlay(), normalize16(second));
    }
    EXPECT_EQ(w.draw_photo(), expected_picture(w.state().draw_overlay(), draw_canvas(w)->size()));
    EXPECT_TRUE(dialogs.errors.empty());
}

// ---------------------------------------------------------------------------------------------------
// Upload and save through the dialog seam

TEST_F(DrawWindowTest, UploadTakesTheMapOrReportsWhyNot) {
    ASSERT_TRUE(dir.isValid());
    TerrainDrawApp w;
    w.show();
    QApplication::processEvents();

    // No answer is queued, so the dialog counts as cancelled. That gives a status text but no
    // error.
    press(w, "Upload Heightmap");
    EXPECT_EQ(status(w), "Upload canceled.");
    ASSERT_EQ(dialogs.open_requests.size(), 1u);
    EXPECT_EQ(dialogs.open_requests[0].title, "Select Heightmap");
    EXPECT_EQ(dialogs.open_requests[0].filters, heightmap_open_filters());

    // Failures leave every field as it was.
    ASSERT_TRUE(test::write_int32_tiff(file("flat.tif"), 8, 8, [](int, int) { return 1234; }));  // no variation
    test::write_not_an_image(file("notes.png"));
    // An empty dialog_text means that the wording is left to the code that failed; the test then
    // asks only for some message.
    const struct {
        QString path, dialog_text, status;
    } failures[] = {
        {file("flat.tif"), "Image has no variation.", "Upload failed: no variation in image."},
        {file("notes.png"), "", "Upload failed with exception."},
        {file("missing.png"), "", "Upload failed with exception."},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.path.toStdString());
        // Emptied for each case, so that the count of one below refers to this failure alone.
        dialogs.errors.clear();
        dialogs.open_answers.push_back(f.path);
        press(w, "Upload Heightmap");
        EXPECT_EQ(status(w), f.status);
        ASSERT_EQ(dialogs.errors.size(), 1u);
        EXPECT_EQ(dialogs.errors[0].title, "Upload Error");
        if (!f.dialog_text.isEmpty())
            EXPECT_EQ(dialogs.errors[0].text, f.dialog_text);
        else
            EXPECT_FALSE(dialogs.errors[0].text.isEmpty()) << "the failure's message";
        // A failed upload must stop before it touches the state: no overlay, no snapshot and no
        // reshuffle mask may be left behind.
        EXPECT_TRUE(all_zero(w.state().draw_overlay()));
        EXPECT_FALSE(w.state().previous_16bit().has_value());
        EXPECT_FALSE(w.state().mask_for_reshuffle().has_value());
    }

    // A map of another size is stretched to 800 x 800; it becomes map, snapshot and painting.
    write_heightmap_file(file("square.png").toStdString(), square_map(300, 200), true);
    dialogs.errors.clear();
    dialogs.open_answers.push_back(file("square.png"));
    press(w, "Upload Heightmap");
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_EQ(status(w), "Heightmap uploaded: square.png");
    // Read with the same importer at 800 x 800, so the comparison covers the scaling too. The
    // source of 300 rows by 200 columns is stretched to a square, without keeping its proportions.
    const HeightmapImport expected = read_heightmap_image(file("square.png").toStdString(), 800, 800, {});
    EXPECT_EQ(w.state().generated_16bit(), expected.heightmap);
    // The upload is its own snapshot, which is why Undo right after it gives the uploaded map and
    // not the blank one from before.
    EXPECT_EQ(*w.state().previous_16bit(), expected.heightmap);
    EXPECT_EQ(w.state().paint_shading(), w.state().draw_overlay());
    EXPECT_TRUE(w.state().draw_mask()(400, 400));
    EXPECT_EQ(w.draw_photo(), expected_picture(w.state().draw_overlay(), draw_canvas(w)->size()));

    // Undo after an upload returns to the uploaded map.
    press(w, "Undo");
    EXPECT_EQ(status(w), "Undo applied.");
    EXPECT_EQ(w.state().generated_16bit(), expected.heightmap);
}

TEST_F(DrawWindowTest, SaveWritesTheEnlargedMapOrShowsTheFailure) {
    ASSERT_TRUE(dir.isValid());
    TerrainDrawApp w;

    press(w, "Save Heightmap");
    EXPECT_TRUE(status(w).isEmpty()) << "a cancelled save says nothing";
    ASSERT_EQ(dialogs.save_requests.size(), 1u);
    EXPECT_TRUE(dialogs.save_requests[0].title.isEmpty()) << "the toolkit's default title";
    EXPECT_EQ(dialogs.save_requests[0].default_suffix, ".png");
    EXPECT_EQ(dialogs.save_requests[0].filters, QStringList({"PNG (*.png)"}));

    // A new window saves its all-zero map; a name without extension gets ".png".
    dialogs.save_answers.push_back(file("empty"));
    press(w, "Save Heightmap");
    // The file name in the status is the final one, with the extension added.
    EXPECT_EQ(status(w), "Saved heightmap: empty.png (1533x1533 16-bit)");
    const HeightmapImport zeros = read_heightmap_image(file("empty.png").toStdString(), 1533, 1533, {});
    // The source width is that of the file itself. Reading at 1533 x 1533 thus involves no
    // scaling, and the samples can be compared as they were written.
    EXPECT_EQ(zeros.source_width, 1533);
    EXPECT_EQ(zeros.mode, "I;16");
    EXPECT_EQ(zeros.heightmap, Heightmap16(1533, 1533, 0));

    // Strokes are not saved: the file holds the map, enlarged.
    test::upload_map(w, square_map(800, 800));
    // Painted after the upload and not patched, so the map and the painting now differ. That is
    // what adds the warning to the status below; the save before it had no strokes and no warning.
    stroke(w, {QPointF(100, 100)});
    dialogs.save_answers.push_back(file("square.png"));
    press(w, "Save Heightmap");
    EXPECT_EQ(status(w),
              "Saved heightmap: square.png (1533x1533 16-bit); the strokes since the last patch are not "
              "in it: press Patch Terrain first");
    const HeightmapImport saved = read_heightmap_image(file("square.png").toStdString(), 1533, 1533, {});
    // The expected file comes from the map without the stroke, which shows that the stroke had no
    // part in it.
    EXPECT_EQ(saved.heightmap, enlarge_for_save(square_map(800, 800)));

    // A folder that does not exist: "Save Error" with the message, no status.
    dialogs.save_answers.push_back(file("missing/dir/map.png"));
    press(w, "Save Heightmap");
    // Exactly one error in the whole test, so the cancelled save and the two good ones reported
    // none.
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0].title, "Save Error");
    EXPECT_FALSE(dialogs.errors[0].text.isEmpty());
    // The text is still that of the save before: the failure is told in the dialog and the status
    // line is left as it was.
    EXPECT_EQ(status(w),
              "Saved heightmap: square.png (1533x1533 16-bit); the strokes since the last patch are not "
              "in it: press Patch Terrain first");
}

// ---------------------------------------------------------------------------------------------------
// Opening from the generator window

// Ctrl+O, Ctrl+Z and Ctrl+S do what Upload Heightmap, Undo and Save Heightmap do.
TEST_F(DrawWindowTest, StandardKeysPressTheirButtons) {
    ASSERT_TRUE(dir.isValid());
    TerrainDrawApp w;
    // With no answer queued the dialog is cancelled, but the recorded request and the status show
    // that the key went the same way as the button.
    test::press_control_key(w, Qt::Key_O);
    ASSERT_EQ(dialogs.open_requests.size(), 1u);
    EXPECT_EQ(dialogs.open_requests[0].title, "Select Heightmap");
    EXPECT_EQ(status(w), "Upload canceled.");

    test::press_control_key(w, Qt::Key_Z);
    EXPECT_EQ(status(w), "Nothing to undo.");

    // The name has no extension, so the key must also go through the step that adds ".png".
    dialogs.save_answers = {file("keyed")};
    test::press_control_key(w, Qt::Key_S);
    EXPECT_EQ(dialogs.save_requests.size(), 1u);
    EXPECT_EQ(status(w), "Saved heightmap: keyed.png (1533x1533 16-bit)");
    EXPECT_TRUE(QFile::exists(file("keyed.png")));
}

// A file dropped onto the window goes through the upload, with the same messages and failures as one
// chosen in the dialog; drags that are not one local file are refused.
TEST_F(DrawWindowTest, ADroppedFileIsUploaded) {
    ASSERT_TRUE(dir.isValid());
    write_heightmap_file(file("square.png").toStdString(), square_map(300, 200), true);
    test::write_not_an_image(file("notes.png"));
    TerrainDrawApp w;
    w.show();
    QApplication::processEvents();

    // Three kinds of drag to refuse: plain text, an address that is not a local file, and two
    // files at once. A refusal leaves the status empty.
    QMimeData words, web;
    words.setText("some words");
    web.setUrls({QUrl("https://example.com/map.png")});
    const auto two_files = test::files_data({file("square.png"), file("notes.png")});
    for (const QMimeData* refused : {&words, &web, two_files.get()})
        EXPECT_FALSE(test::drop_onto(draw_canvas(w), *refused));
    EXPECT_TRUE(status(w).isEmpty());

    EXPECT_TRUE(test::drop_onto(draw_canvas(w), *test::files_data({file("square.png")})));
    EXPECT_TRUE(dialogs.open_requests.empty()) << "no dialog for a dropped file";
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_EQ(status(w), "Heightmap uploaded: square.png");
    EXPECT_EQ(w.state().generated_16bit(),
              read_heightmap_image(file("square.png").toStdString(), 800, 800, {}).heightmap);

    // Dropped on a side panel this time, since the whole window takes files, not just the canvas.
    // The failure gives the same dialog title and status as a failed upload by button.
    EXPECT_TRUE(test::drop_onto(right_frame(w), *test::files_data({file("notes.png")})));
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0].title, "Upload Error");
    EXPECT_EQ(status(w), "Upload failed with exception.");
}

class DrawModeOpeningTest : public ::testing::Test {
protected:
    // Declared before the window, so it is built first and destroyed last; the generator window
    // has the recording dialogs at hand for its whole life.
    RecordingDialogs dialogs;
    TerrainApp app{default_theme()};

    void SetUp() override {
        // Replaced by an empty function, so that a test which closes the generator window does not
        // end the test program.
        app.quit_program = [] {};
        app.show();
        QApplication::processEvents();
    }
    // Counts visible windows only. A closed draw window may stay in Qt's list until its deletion
    // is carried out, and must not be counted meanwhile.
    std::size_t open_draw_windows() const {
        std::size_t n = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<TerrainDrawApp*>(widget) && widget->isVisible()) ++n;
        return n;
    }
};

TEST_F(DrawModeOpeningTest, OpensRaisesAndReopensAfterClose) {
    const QString status_before = status_label(app)->text();
    press(app, "Draw Mode");
    // A QPointer turns null when its object is deleted, which is how the test can tell further
    // down that the closed window is gone. A plain pointer would be left dangling.
    QPointer<TerrainDrawApp> first = app.draw_window();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->isWindow());
    // It has a parent and is still a window of its own; the parent decides ownership and lifetime,
    // not where it is shown.
    EXPECT_EQ(first->parentWidget(), &app) << "owned by the generator window";
    EXPECT_EQ(test::shown_title(*first), "Quarlen v1.0 - Draw Mode");
    EXPECT_TRUE(log_text(app)->toPlainText().isEmpty()) << "opening logs nothing";
    EXPECT_EQ(status_label(app)->text(), status_before);

    // A second press raises the open window: no second one.
    stroke(*first, {QPointF(50, 50)});
    // The paint marks this window: if the second press replaced it, the pointer would change and
    // the drawing would be lost.
    ASSERT_FALSE(all_zero(first->state().draw_overlay()));
    press(app, "Draw Mode");
    EXPECT_EQ(app.draw_window(), first);
    EXPECT_EQ(open_draw_windows(), 1u);

    // Closing it leaves the generator running; the next press opens a new, empty window.
    QSignalSpy last_window_closed(qApp, &QGuiApplication::lastWindowClosed);
    first->close();
    QApplication::processEvents();
    // processEvents does not carry out deferred deletions by itself here, so they are sent on
    // explicitly. Without this line the pointer would still be set at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "a closed draw window is deleted";
    EXPECT_TRUE(app.isVisible());
    // The generator window is still open, so Qt does not report the last window as closed.
    EXPECT_EQ(last_window_closed.count(), 0) << "the program does not end";
    press(app, "Draw Mode");
    ASSERT_TRUE(app.draw_window());
    // A new window with a new state: the paint from the closed one must not come back.
    EXPECT_TRUE(all_zero(app.draw_window()->state().draw_overlay()));
    EXPECT_TRUE(status_label(*app.draw_window())->text().isEmpty());
    EXPECT_EQ(open_draw_windows(), 1u);
    EXPECT_TRUE(dialogs.errors.empty());
}

// The whole road: generator, Draw Mode, paint, patch, save.
TEST_F(DrawModeOpeningTest, APaintedAndPatchedMapIsSavedFromTheOpenedWindow) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    press(app, "Draw Mode");
    ASSERT_TRUE(app.draw_window());
    TerrainDrawApp& w = *app.draw_window();
    QApplication::processEvents();
    brush_size_slider(w)->set_value(100);
    intensity_slider(w)->set_value(0.1);
    // Ten strokes of 0.1 with a wide brush give strong paint over a large area, enough for the
    // height check at the end.
    for (int i = 0; i < 10; ++i) stroke(w, {QPointF(300, 300), QPointF(400, 350)});
    press(w, "Patch Terrain");
    dialogs.save_answers.push_back(dir.filePath("island.png"));
    press(w, "Save Heightmap");
    // Without the warning about unsaved strokes, because the patch came after the last one.
    EXPECT_EQ(status_label(w)->text(), "Saved heightmap: island.png (1533x1533 16-bit)");
    const HeightmapImport saved = read_heightmap_image(dir.filePath("island.png").toStdString(), 1533, 1533, {});
    EXPECT_EQ(saved.heightmap, enlarge_for_save(w.state().generated_16bit()));
    // 30000 is about 46 % of the 16-bit range, so this asks for real land and not just some
    // leftover noise above 0.
    EXPECT_GT(*std::max_element(saved.heightmap.begin(), saved.heightmap.end()), 30000) << "land was made";
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(DrawModeOpeningTest, ClosingTheGeneratorClosesTheDrawWindow) {
    press(app, "Draw Mode");
    ASSERT_TRUE(app.draw_window());
    app.close();
    QApplication::processEvents();
    // Hidden is enough here, as the count looks at visible windows; the test does not ask whether
    // the draw window has been deleted yet.
    EXPECT_EQ(open_draw_windows(), 0u);
}

TEST_F(DrawModeOpeningTest, WithoutAnOwnerTheMainWindowOwnsIt) {
    TerrainDrawApp w;
    // No parent was passed, yet the window finds the open generator window and takes it as its
    // owner. As a local it is destroyed before app, and Qt then removes it from its parent's
    // children, so it is not deleted twice.
    EXPECT_EQ(w.parentWidget(), &app);
    EXPECT_TRUE(w.isWindow());
}

TEST_F(DrawModeOpeningTest, AFailureToOpenShowsDrawModeError) {
    // The factory is replaced by one that throws, standing for any failure while the window is
    // being built. The press has to catch it: an exception must not travel on through Qt's event
    // handling.
    app.make_draw_window = [](QWidget*) -> TerrainDrawApp* { throw std::runtime_error("no room for a window"); };
    press(app, "Draw Mode");
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0].title, "Draw Mode Error");
    EXPECT_EQ(dialogs.errors[0].text, "no room for a window");
    // The stored pointer stays empty, so no half-opened window is left behind for the next press
    // to raise.
    EXPECT_FALSE(app.draw_window());
    EXPECT_TRUE(log_text(app)->toPlainText().isEmpty());
}

}  // namespace
}  // namespace quarlen::draw
