// The fix window's state without widgets: upload, undo and the black mask with their results and the
// grids they show, the settings a fix captures, and saving.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/conversions.h"
#include "core/heightmap_io.h"
#include "external_terrain_fix/black_mask.h"
#include "external_terrain_fix/fix_state.h"
#include "tests/support/printers.h"
#include "tests/support/test_maps.h"

namespace quarlen::fix {
namespace {

constexpr int kSize = 64;
const LogFn kNoLog = [](const std::string&) {};  // the state holds maps of any size; small ones keep the tests quick

// Built anew on each call. The tests compare a fresh copy with what the state holds, so equal
// arguments must give equal cells.
Heightmap16 island() { return test::island_map(kSize, 0.9, kSize / 3.0); }

// An import record of `map` whose normalised grid is another picture (a ramp), so that a preview shows
// which of the two it was built from.
HeightmapImport import_of(const Heightmap16& map, ImportKind kind) {
    HeightmapImport imported;
    imported.kind = kind;
    imported.heightmap = map;
    const FloatGrid ramp = normalize16(test::patterned_map(map.rows(), map.cols()));
    // Only this kind carries its grid in double precision; the other two carry floats. Widening a
    // float to a double is exact, so both forms hold the same ramp and differ only in type.
    if (kind == ImportKind::normalized32) {
        DoubleGrid grid(ramp.rows(), ramp.cols());
        for (std::size_t i = 0; i < ramp.size(); ++i) grid[i] = ramp[i];
        imported.normalized = grid;
    } else {
        imported.normalized = ramp;
    }
    return imported;
}

// Every change the state announces, in order.
struct AnnouncedChanges {
    // The listener captures `this`, so a recorder must stay in place and outlive every later call
    // that announces a change. Changes made before it is constructed are not recorded, so tests
    // can finish their setup first and then count from zero.
    explicit AnnouncedChanges(FixState& state) {
        state.set_change_listener([this](const FixChange& change) { changes.push_back(change); });
    }
    std::vector<FixChange> changes;
};

// Gives the state `map` as a 16-bit upload would.
void hold(FixState& state, const Heightmap16& map) { state.upload(import_of(map, ImportKind::native16), "map.png"); }

TEST(FixState, UploadOfEachKindTakesTheMapAndKeepsTheSnapshot) {
    const struct {
        ImportKind kind;
        const char* status;
        const char* closing_line;
    } cases[] = {
        {ImportKind::native16, "16-bit heightmap uploaded: hills.png", "Upload complete (16-bit, no edits)."},
        {ImportKind::widened8, "8-bit heightmap uploaded: hills.png", "Upload complete (8-bit, no edits)."},
        {ImportKind::normalized32, "Heightmap uploaded and normalized: hills.png", "Upload complete (normalized)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        FixState state;
        // The masked map differs from the island uploaded below, so a snapshot overwritten by that
        // upload would show up in the comparison.
        hold(state, test::patterned_map(kSize, kSize));
        state.apply_black_mask(kNoLog);  // the snapshot is the patterned map
        AnnouncedChanges announced(state);
        const HeightmapImport imported = import_of(island(), c.kind);

        const FixUpdate update = state.upload(imported, "hills.png");
        EXPECT_EQ(update.result, OperationResult::change(c.status));
        EXPECT_EQ(update.closing_line, c.closing_line);
        EXPECT_EQ(*state.generated_16bit(), island());
        EXPECT_EQ(*state.previous_16bit(), test::patterned_map(kSize, kSize)) << "an upload never touches it";
        // An assertion that stops the test, because the next lines index the first change.
        ASSERT_EQ(announced.changes.size(), 1u);
        EXPECT_EQ(announced.changes[0].step, "Upload: hills.png");
        ASSERT_TRUE(announced.changes[0].preview.has_value());
        EXPECT_EQ(*announced.changes[0].preview, imported.normalized) << "the import's own grid, in its precision";
    }
}

TEST(FixState, UndoRestoresTheSnapshotAgainAndAgainOrRefuses) {
    FixState state;
    hold(state, island());
    AnnouncedChanges announced(state);
    // A map has been uploaded by now, yet undo still refuses: an upload alone leaves nothing to go
    // back to.
    const FixUpdate refused = state.undo();
    EXPECT_EQ(refused.result, OperationResult::refusal("Nothing to undo."));
    EXPECT_TRUE(announced.changes.empty()) << "a refusal changes nothing";
    EXPECT_EQ(*state.generated_16bit(), island());

    const Heightmap16 snapshot = test::patterned_map(kSize, kSize);
    hold(state, snapshot);
    state.apply_black_mask(kNoLog);
    // The first press replaces the darkened map. The second pass uploads the island before
    // pressing again, so the restore has a visible effect and shows that the first undo did not
    // use up the snapshot.
    for (int press = 0; press < 2; ++press) {
        if (press > 0) hold(state, island());
        // Drops the upload's announcement on the second pass, so that exactly one change, the
        // undo's, is left to count.
        announced.changes.clear();
        const FixUpdate update = state.undo();
        EXPECT_EQ(update.result, OperationResult::change("Undo applied."));
        EXPECT_EQ(*state.generated_16bit(), snapshot);
        EXPECT_EQ(*state.previous_16bit(), snapshot) << "the snapshot stays";
        ASSERT_EQ(announced.changes.size(), 1u);
        EXPECT_EQ(announced.changes[0].step, "Undo");
        EXPECT_EQ(*announced.changes[0].preview, PreviewGrid(normalize16(snapshot)));
    }
}

TEST(FixState, BlackMaskRecordsTheSnapshotAndDarkensWithTheSettings) {
    FixState state;
    AnnouncedChanges announced(state);
    std::vector<std::string> lines;
    // With no map held, the refusal has to come before any effect: no log line, no snapshot and no
    // announcement.
    const FixUpdate refused = state.apply_black_mask([&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(refused.result, OperationResult::refusal("No heightmap loaded for black mask."));
    EXPECT_TRUE(announced.changes.empty());
    EXPECT_FALSE(state.previous_16bit().has_value());
    EXPECT_TRUE(lines.empty());

    hold(state, island());
    announced.changes.clear();
    state.mask_darkness_var.position = 1.0;
    // 3.9 tells truncation from rounding: rounding would give a radius of 4 and show up in the log
    // line.
    state.mask_blur_var.position = 3.9;  // an integer setting: radius 3
    const FixUpdate update = state.apply_black_mask([&](const std::string& line) { lines.push_back(line); });
    // The expected map comes from calling the mask directly with the values the two settings
    // should yield, 1.0 and 3.
    const BlackMaskResult expected = black_mask(island(), 1.0, 3, [](const std::string&) {});
    EXPECT_EQ(update.result, OperationResult::change("Black mask applied."));
    EXPECT_EQ(lines, std::vector<std::string>{"Applying black mask (alpha=1.0, blur=3)..."});
    EXPECT_EQ(*state.previous_16bit(), island());
    EXPECT_EQ(*state.generated_16bit(), expected.map);
    // Guards the checks above: if the mask left the island as it was, the snapshot and the new map
    // could not be told apart.
    EXPECT_NE(expected.map, island());
    ASSERT_EQ(announced.changes.size(), 1u);
    EXPECT_EQ(announced.changes[0].step, "Black Mask");
    EXPECT_EQ(*announced.changes[0].preview, PreviewGrid(expected.darkened)) << "the grid before quantising";
}

TEST(FixState, AFixCapturesBeachWidthAndMaxRockTruncated) {
    FixState state;
    // The starting values, read before any position is moved.
    EXPECT_EQ(state.fix_settings().beach_width_pct, 0.1);
    EXPECT_EQ(state.fix_settings().max_rock_pct, 25);
    state.beach_width_var.position = 5.25;
    // The two settings convert differently: 5.25 is kept as it is, while 12.7 loses its fraction
    // and becomes 12.
    state.max_rock_var.position = 12.7;
    EXPECT_EQ(state.fix_settings().beach_width_pct, 5.25);
    EXPECT_EQ(state.fix_settings().max_rock_pct, 12);
}

TEST(FixState, AFixResultBecomesTheMapAndLeavesTheSnapshot) {
    FixState state;
    hold(state, island());
    // Makes the island the snapshot and the darkened island the current map. The fix result below
    // is a third picture, so each check can match only one of them.
    state.apply_black_mask(kNoLog);
    AnnouncedChanges announced(state);
    const Heightmap16 fixed = test::patterned_map(kSize, kSize);
    // No fix runs here; the state is simply handed a finished map.
    EXPECT_EQ(state.take_fix_result(fixed).result, OperationResult::change("Heightmap fix applied (in-memory)."));
    EXPECT_EQ(*state.generated_16bit(), fixed);
    EXPECT_EQ(*state.previous_16bit(), island()) << "only the black mask records the snapshot";
    ASSERT_EQ(announced.changes.size(), 1u);
    EXPECT_EQ(announced.changes[0].step, "Fix");
    EXPECT_FALSE(announced.changes[0].preview.has_value()) << "the window shows the comparison instead";
}

TEST(FixState, SaveWritesTheFormatTheExtensionNames) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FixState state;
    // Saving without a map throws, whereas undo and the black mask report a refusal in their
    // result.
    EXPECT_THROW(state.save(dir.filePath("none.png").toStdString()), std::logic_error);

    hold(state, island());
    const QString tiff = dir.filePath("fixed.tif");
    state.save(tiff.toStdString());
    QFile file(tiff);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The explicit length of 4 keeps the trailing zero byte; without it the literal would end at
    // that byte and compare as three. These bytes open a little-endian TIFF: "II", then 42 with
    // its low byte first.
    EXPECT_EQ(file.read(4), QByteArray("II*\0", 4)) << "TIFF data under a .tif name";
    // Reading the file back gives the same samples, so the 16-bit values survive the save without
    // loss.
    EXPECT_EQ(read_heightmap_image(tiff.toStdString(), kSize, kSize, nullptr).heightmap, island());

    const QString jpeg = dir.filePath("fixed.jpg");
    // The state still holds the map it has just saved as TIFF, so this failure comes from the
    // format and not from a missing map.
    EXPECT_THROW(state.save(jpeg.toStdString()), HeightmapFileError) << "JPEG cannot hold 16-bit samples";
    // The failed save must not leave an empty or partial file under the requested name.
    EXPECT_FALSE(QFile::exists(jpeg));
}

}  // namespace
}  // namespace quarlen::fix
