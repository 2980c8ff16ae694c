#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>

#include "core/blur.h"
#include "core/conversions.h"
#include "draw_mode/draw_state.h"
#include "tests/support/printers.h"

using namespace quarlen;
using namespace quarlen::draw;

namespace {

constexpr int N = CANVAS_SIZE;

// The canvas is given the size of the grid, so x and y are column and row directly: click(340,
// 350, ...) is centred on cell (350, 340).
BrushEvent click(double x, double y, double size, double intensity) {
    BrushEvent e;
    e.canvas_width = N;
    e.canvas_height = N;
    e.x = x;
    e.y = y;
    e.brush_size = size;
    e.intensity = intensity;
    return e;
}

// A stroke of a few overlapping stamps and its release.
void paint_blob(DrawState& state) {
    // Stamps are centred on columns 300 to 380 in rows 350 and 420, with radius 60. Cell (350,
    // 340) lies within the five of the upper row but 70 rows from the lower one, giving 0.5; cell
    // (385, 340) lies within all ten, giving 1.0.
    for (int i = 0; i < 5; ++i) {
        state.stamp(click(300 + 20 * i, 350, 60, 0.1));
        state.stamp(click(300 + 20 * i, 420, 60, 0.1));
    }
    EXPECT_EQ(state.commit(), OperationResult::change("Stroke applied."));
}

// A smooth map: a diagonal ramp.
Heightmap16 ramp_map() {
    // The largest value is (799 + 799) * 40 = 63920, which still fits 16 bits, so the ramp does
    // not wrap.
    Heightmap16 map(N, N);
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) map(r, c) = static_cast<std::uint16_t>((r + c) * 40);
    return map;
}

HeightmapImport import_of(const Heightmap16& map) {
    HeightmapImport imported;
    imported.mode = "I;16";
    imported.source_width = map.cols();
    imported.source_height = map.rows();
    imported.heightmap = map;
    imported.normalized = normalize16(map);
    return imported;
}

// An import whose normalised grid, which an upload takes as the painting, is `painting` rather than the
// map's own: a state holding any map and any painting.
HeightmapImport import_of(const Heightmap16& map, const FloatGrid& painting) {
    HeightmapImport imported = import_of(map);
    imported.normalized = painting;
    return imported;
}

// A state holding `map` under an empty painting (its snapshot is the map too).
DrawState state_with_map(const Heightmap16& map) {
    DrawState state;
    state.upload(import_of(map, FloatGrid(N, N, 0.0f)), "map.png");
    return state;
}

// Walks both grids by the same flat index, so they must have the same size.
int max_difference(const Heightmap16& a, const Heightmap16& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// The comparison is strict: a cell holding exactly 0.001 does not count as drawn, which the
// undrawn-painting test below relies on.
BoolMask drawn(const FloatGrid& g) {
    BoolMask m(g.rows(), g.cols());
    for (std::size_t i = 0; i < g.size(); ++i) m[i] = g[i] > 0.001f;
    return m;
}

}  // namespace

TEST(DrawState, NewStateRefusesEverythingButSave) {
    DrawState state;
    Rng rng(1);
    EXPECT_EQ(state.undo(), OperationResult::refusal("Nothing to undo."));
    EXPECT_EQ(state.patch(TerrainSettings{}, rng), OperationResult::refusal("Draw something first."));
    EXPECT_EQ(state.reshuffle(TerrainSettings{}, rng), OperationResult::refusal("Nothing to reshuffle."));
    EXPECT_FALSE(state.previous_16bit().has_value());
    EXPECT_FALSE(state.mask_for_reshuffle().has_value());
    EXPECT_EQ(state.generated_16bit(), Heightmap16(N, N, 0));
    EXPECT_EQ(state.undo(), OperationResult::refusal("Nothing to undo."));
}

TEST(DrawState, StrokesCommitThePaintingButNeverTheMap) {
    DrawState state = state_with_map(ramp_map());
    paint_blob(state);
    EXPECT_EQ(state.paint_shading(), state.draw_overlay());
    ASSERT_TRUE(state.mask_for_reshuffle().has_value());
    EXPECT_EQ(*state.mask_for_reshuffle(), state.paint_shading());
    EXPECT_EQ(state.draw_mask(), drawn(state.paint_shading()));
    EXPECT_FLOAT_EQ(state.draw_overlay()(350, 340), 0.5f);  // five stamps of 0.1 overlap there
    EXPECT_EQ(state.generated_16bit(), ramp_map());
    EXPECT_EQ(state.previous_16bit(), ramp_map()) << "strokes never touch the snapshot";
}

TEST(DrawState, PatchesRegenerateFromThePaintingAndUndoReturnsToTheMapBefore) {
    DrawState state;
    paint_blob(state);
    const FloatGrid painting = state.paint_shading();
    Rng rng(21);
    EXPECT_EQ(state.patch(TerrainSettings{}, rng),
              OperationResult::change("Patch applied (terrain respects shading)."));
    const Heightmap16 first = state.generated_16bit();
    EXPECT_EQ(state.previous_16bit(), Heightmap16(N, N, 0));
    EXPECT_EQ(quantize16_round(state.draw_overlay()), first);
    EXPECT_EQ(state.paint_shading(), painting);  // the painting stays the input
    EXPECT_EQ(*state.mask_for_reshuffle(), painting);
    EXPECT_EQ(state.draw_mask(), drawn(painting));
    EXPECT_GT(first(385, 340), 20000);
    EXPECT_EQ(first(0, 400), 0);
    const auto highest = *std::max_element(first.begin(), first.end());
    EXPECT_LE(highest, (0.8 + 0.005) * 65535 + 1);

    EXPECT_EQ(state.patch(TerrainSettings{}, rng),
              OperationResult::change("Patch applied (terrain respects shading)."));
    EXPECT_NE(state.generated_16bit(), first);                       // fresh noise
    EXPECT_LE(max_difference(state.generated_16bit(), first), 400);  // same shape
    EXPECT_EQ(state.previous_16bit(), first);

    for (int press = 0; press < 2; ++press) {
        EXPECT_EQ(state.undo(), OperationResult::change("Undo applied."));
        EXPECT_EQ(state.generated_16bit(), first);
        EXPECT_EQ(state.draw_overlay(), normalize16(first));
        EXPECT_EQ(state.draw_mask(), drawn(normalize16(first)));
        EXPECT_EQ(state.paint_shading(), painting);
    }
}

// An undo may bring back an empty map while the painting stays: the patch still works from the
// painting.
TEST(DrawState, APatchAfterAnUndoToAnEmptyMapWorksFromThePainting) {
    DrawState state;
    Rng rng(5);
    ASSERT_EQ(state.patch(TerrainSettings{}, rng).changed, false) << "nothing painted yet";
    paint_blob(state);
    const FloatGrid painting = state.paint_shading();
    Rng first_rng(9);
    ASSERT_TRUE(state.patch(TerrainSettings{}, first_rng).changed);
    const Heightmap16 first = state.generated_16bit();
    paint_blob(state);  // one more stroke on the patched terrain

    EXPECT_EQ(state.undo(), OperationResult::change("Undo applied."));
    EXPECT_EQ(state.generated_16bit(), Heightmap16(N, N, 0)) << "the map before the patch: empty";
    EXPECT_EQ(state.draw_mask(), BoolMask(N, N, 0));
    EXPECT_EQ(state.patch(TerrainSettings{}, rng),
              OperationResult::change("Patch applied (terrain respects shading)."));
    EXPECT_NE(state.generated_16bit(), Heightmap16(N, N, 0));
    EXPECT_NE(state.paint_shading(), painting) << "the stroke after the patch is part of the painting";
}

TEST(DrawState, PatchedMapDoesNotDependOnHighlandMax) {
    DrawState high, low;
    paint_blob(high);
    paint_blob(low);
    TerrainSettings s_high, s_low;
    s_high.highland_max = 255.0;
    s_low.highland_max = 1.0;
    Rng rng_a(8), rng_b(8);
    high.patch(s_high, rng_a);
    low.patch(s_low, rng_b);
    EXPECT_LE(max_difference(high.generated_16bit(), low.generated_16bit()), 1);
}

TEST(DrawState, UploadBecomesMapSnapshotAndPainting) {
    DrawState state;
    paint_blob(state);
    const Heightmap16 map = ramp_map();
    EXPECT_EQ(state.upload(import_of(map), "hills.png"), OperationResult::change("Heightmap uploaded: hills.png"));
    EXPECT_EQ(state.generated_16bit(), map);
    EXPECT_EQ(state.previous_16bit(), map);
    EXPECT_EQ(state.draw_overlay(), normalize16(map));
    EXPECT_EQ(state.paint_shading(), normalize16(map));
    EXPECT_EQ(*state.mask_for_reshuffle(), normalize16(map));
    EXPECT_EQ(state.draw_mask(), drawn(normalize16(map)));

    paint_blob(state);
    EXPECT_EQ(state.undo(), OperationResult::change("Undo applied."));
    EXPECT_EQ(state.generated_16bit(), map);
    EXPECT_EQ(state.draw_overlay(), normalize16(map));

    // The 32-bit path's double grid is kept rounded to single precision.
    HeightmapImport wide = import_of(map);
    DoubleGrid exact(N, N);
    for (std::size_t i = 0; i < exact.size(); ++i) exact[i] = map[i] / 65535.0;
    wide.normalized = exact;
    state.upload(wide, "wide.tif");
    for (std::size_t i = 0; i < exact.size(); i += 997) EXPECT_EQ(state.draw_overlay()[i], float(exact[i]));

    // An import of another size is refused and changes nothing.
    HeightmapImport odd = import_of(Heightmap16(10, 10, 7));
    const DrawState before = state;
    EXPECT_THROW(state.upload(odd, "odd.png"), std::invalid_argument);
    EXPECT_EQ(state.generated_16bit(), before.generated_16bit());
    EXPECT_EQ(state.paint_shading(), before.paint_shading());
}

TEST(DrawState, PatchFallsBackToTheOverlayWhenThePaintingIsEmpty) {
    DrawState state = state_with_map(ramp_map());
    Rng rng(4);
    EXPECT_EQ(state.patch(TerrainSettings{}, rng), OperationResult::refusal("Draw something first."));
    state.undo();  // the ramp comes back while the painting stays empty
    EXPECT_EQ(state.patch(TerrainSettings{}, rng),
              OperationResult::change("Patch applied (terrain respects shading)."));
    EXPECT_EQ(state.paint_shading(), state.draw_overlay());
    EXPECT_EQ(*state.mask_for_reshuffle(), state.draw_overlay());
    EXPECT_GT(state.generated_16bit()(400, 400), 0);
}

TEST(DrawState, ReshuffleBlendsAtWeightPointSixWhereverPaintingCoversEverything) {
    // The same painting and seed from two previous maps: the new terrain is the same, so the maps
    // differ by the previous maps' difference times 1 - 0.6 (the final blur keeps a constant).
    auto reshuffled = [](std::uint16_t previous_level) {
        DrawState state;
        state.upload(import_of(Heightmap16(N, N, previous_level), FloatGrid(N, N, 0.5f)), "level.png");
        Rng rng(33);
        EXPECT_EQ(state.reshuffle(TerrainSettings{}, rng),
                  OperationResult::change("Reshuffled: randomized heights inside painted shape (undo available)."));
        EXPECT_EQ(state.previous_16bit(), Heightmap16(N, N, previous_level));
        return state;
    };
    const DrawState from_zero = reshuffled(0);
    const DrawState from_level = reshuffled(20000);
    for (std::size_t i = 0; i < from_zero.generated_16bit().size(); i += 101) {
        const int difference = int(from_level.generated_16bit()[i]) - int(from_zero.generated_16bit()[i]);
        ASSERT_NEAR(difference, 0.4 * 20000, 1.0) << i;
    }
    EXPECT_GT(from_zero.generated_16bit()(400, 400), 0.6 * 0.3 * 65535);  // the new terrain weighs in
    EXPECT_EQ(from_zero.paint_shading(), FloatGrid(N, N, 0.5f));
    EXPECT_EQ(*from_zero.mask_for_reshuffle(), from_zero.paint_shading());
    EXPECT_EQ(from_zero.draw_mask(), BoolMask(N, N, 1));
    EXPECT_LE(max_difference(quantize16_round(from_zero.draw_overlay()), from_zero.generated_16bit()), 1);
}

TEST(DrawState, ReshuffleOfAnUndrawnPaintingOnlySmoothsTheMap) {
    DrawState painter;
    painter.stamp(click(400, 400, 30, 0.001));
    painter.commit();
    Heightmap16 previous = ramp_map();
    previous(200, 200) = 60000;  // a spike that the σ 4 smoothing spreads
    DrawState state;
    state.upload(import_of(previous, painter.paint_shading()), "spike.png");
    Rng rng(2);
    EXPECT_EQ(state.patch(TerrainSettings{}, rng), OperationResult::refusal("Draw something first."));
    EXPECT_EQ(state.reshuffle(TerrainSettings{}, rng),
              OperationResult::change("Reshuffled: randomized heights inside painted shape (undo available)."));

    const FloatGrid norm = normalize16(previous);
    DoubleGrid wide(N, N);
    for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = norm[i];
    EXPECT_EQ(state.generated_16bit(), quantize16_round(blur_gaussian(wide, 4.0)));
    EXPECT_EQ(state.previous_16bit(), previous);
    EXPECT_EQ(state.draw_mask(), BoolMask(N, N, 0));
    EXPECT_EQ(state.patch(TerrainSettings{}, rng), OperationResult::refusal("Draw something first."));
    EXPECT_EQ(state.undo(), OperationResult::change("Undo applied."));
    EXPECT_EQ(state.generated_16bit(), previous);
}

TEST(DrawState, SaveWritesTheMapEnlargedNotTheStrokes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DrawState state = state_with_map(Heightmap16(N, N, 30000));
    paint_blob(state);
    const std::string path = dir.filePath("out.png").toStdString();
    EXPECT_EQ(state.save(path), "Saved heightmap: out.png (1533x1533 16-bit)");
    const HeightmapImport back = read_heightmap_image(path, 1533, 1533, nullptr);
    EXPECT_EQ(back.heightmap, Heightmap16(1533, 1533, 30000));

    const Heightmap16 ramp = ramp_map();
    const Heightmap16 large = enlarge_for_save(ramp);
    ASSERT_EQ(large.rows(), 1533);
    ASSERT_EQ(large.cols(), 1533);
    EXPECT_NEAR(large(766, 766), ramp(400, 400), 80);

    EXPECT_THROW(state.save(dir.filePath("missing/out.png").toStdString()), HeightmapFileError);
}

// A stroke's events through the state: the press stamps once, each drag event goes on from the stroke's
// previous event (filling the way with Continuous Stroke), and a new press or the release starts afresh.
TEST(DrawStateStroke, DragEventsGoOnFromTheStrokesPreviousEvent) {
    BrushEvent start = click(100, 400, 10, 0.1), end = click(500, 400, 10, 0.1);
    start.options.continuous_stroke = end.options.continuous_stroke = true;

    DrawState state;
    state.stroke_press(start);
    const CellRect way = state.stroke_drag(end);
    // The stamps a quarter of the size (2.5 cells) apart after the press's own, up to the drag's.
    EXPECT_EQ(way, (CellRect{390, 411, 92, 511}));
    FloatGrid expected(N, N, 0.0f);
    stamp_stroke_segment(expected, std::nullopt, start);
    stamp_stroke_segment(expected, start, end);
    EXPECT_EQ(state.draw_overlay(), expected);

    // A press after the release does not join the last stroke: one stamp each.
    (void)state.commit();
    const FloatGrid before = state.draw_overlay();
    EXPECT_EQ(state.stroke_press(start), (CellRect{390, 411, 90, 111}));
    FloatGrid once = before;
    stamp_brush(once, start);
    EXPECT_EQ(state.draw_overlay(), once);
    // Nor does a press without a release in between (a stroke the window lost the release of).
    DrawState again;
    again.stroke_press(start);
    EXPECT_EQ(again.stroke_press(end), (CellRect{390, 411, 490, 511}));
}
