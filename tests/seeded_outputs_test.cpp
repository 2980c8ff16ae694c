// Seeded quarlen-cli runs compared with the expectations stored in tests/data/expected/, so that an
// unintended change of any number in generation, fix, black mask, previews, patch, reshuffle or erosion fails
// here. A failing output is kept under the build's tests/actual/ folder. With QUARLEN_REGEN_EXPECTED=1
// the runs store their outputs as the new expectations instead (./quarlen.sh regen-expected).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "core/heightmap_io.h"
#include "core/resample.h"
#include "tests/support/cli_process.h"
#include "tests/support/code_paths.h"
#include "tests/support/stored_outputs.h"
#include "tests/support/test_maps.h"

using namespace quarlen;
using namespace quarlen::test;

namespace {

QString expected_dir() { return QStringLiteral(QUARLEN_TEST_DATA_DIR "/expected"); }
QString actual_dir() { return QStringLiteral(QUARLEN_ACTUAL_DIR); }
bool regenerating() { return qEnvironmentVariable("QUARLEN_REGEN_EXPECTED") == "1"; }

// A 1533 x 1533 island for the fix tool's commands. Its flat top at 0.8 is rock over about 31 % of
// the map, more than the default 25 % allowed and more than the soil, so the fix converts rock cells
// drawn at random; a summit rises to 1.0 (peak smoothing); the west coast and the straight edge where
// the slope begins are cliffs (sharp drops); the east coast is a slope that passes through soil down
// to the sea (beach ramp, beach zone).
Heightmap16 terrain_input() {
    constexpr int size = 1533;
    constexpr double centre = (size - 1) / 2.0, top_radius = 480, slope_end = 620;
    Heightmap16 map(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double d = std::hypot(x - centre, y - centre);
            double h = 0.0;
            if (d < top_radius)
                h = 0.8;
            else if (x > centre && d < slope_end)
                h = 0.8 * (slope_end - d) / (slope_end - top_radius);
            const double from_summit = std::hypot(x - (centre - 150), y - (centre - 100));
            if (from_summit < 200) h = std::max(h, 1.0 - 0.2 * from_summit / 200);
            map(y, x) = static_cast<std::uint16_t>(h * 65535.0);
        }
    return map;
}

// An 800 x 800 painting for the draw window's commands: a shaded ellipse, bright at its centre and
// dimmer towards its rim, and a small disc of even shade apart from it.
Heightmap16 mask_input() {
    constexpr int size = 800;
    Heightmap16 map(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double ex = (x - 330) / 240.0, ey = (y - 420) / 170.0;
            const double e = std::hypot(ex, ey);
            double shade = e < 1.0 ? 0.9 - 0.5 * e : 0.0;
            if (std::hypot(x - 640, y - 160) < 70) shade = 0.5;
            map(y, x) = static_cast<std::uint16_t>(shade * 65535.0);
        }
    return map;
}

// The island terrain at a quarter of its size (384 x 384), for erosion runs at the input's own size:
// every process has its rivers, slopes and cliffs to work on at a small cost.
Heightmap16 small_terrain_input() { return resize_lanczos(terrain_input(), 384, 384); }

enum class Input { none, terrain, mask, small_terrain };

struct Output {
    const char* file;  // written in the run's folder; its stem names the stored expectation
    OutputKind kind;
};

struct SeededRun {
    const char* name;
    Input input;
    QStringList args;  // "IN" stands for the input file, output names for files in the run's folder
    std::vector<Output> outputs;
};

void PrintTo(const SeededRun& run, std::ostream* out) { *out << run.name; }

const SeededRun kRuns[] = {
    {"generate_defaults",
     Input::none,
     {"generate", "--seed", "11", "-o", "generate_defaults.png"},
     {{"generate_defaults.png", OutputKind::heightmap}}},
    {"generate_crowded",
     Input::none,
     {"generate", "--islands", "250", "--mountains", "10", "--seed", "12", "-o", "generate_crowded.tif"},
     {{"generate_crowded.tif", OutputKind::heightmap}}},
    {"fix",
     Input::terrain,
     {"fix", "IN", "-o", "fix.png", "--seed", "7", "--comparison", "fix_comparison.png"},
     {{"fix.png", OutputKind::heightmap}, {"fix_comparison.png", OutputKind::picture}}},
    {"black_mask",
     Input::terrain,
     {"black-mask", "IN", "-o", "black_mask.png", "--darkness", "0.6", "--blur", "8", "--preview",
      "black_mask_preview.png"},
     {{"black_mask.png", OutputKind::heightmap}, {"black_mask_preview.png", OutputKind::picture}}},
    {"preview",
     Input::terrain,
     {"preview", "IN", "-o", "preview.png", "--strength", "70", "--beach-width", "2"},
     {{"preview.png", OutputKind::picture}}},
    {"patch", Input::mask, {"patch", "IN", "-o", "patch.png", "--seed", "5"}, {{"patch.png", OutputKind::heightmap}}},
    {"reshuffle",
     Input::mask,
     {"reshuffle", "IN", "-o", "reshuffle.png", "--seed", "6"},
     {{"reshuffle.png", OutputKind::heightmap}}},
    {"erode_hydraulic",
     Input::small_terrain,
     {"erode", "IN", "-o", "erode_hydraulic.png", "--preset", "hydraulic", "--keep-size", "--seed", "21",
      "--world-size", "3"},
     {{"erode_hydraulic.png", OutputKind::heightmap}}},
    {"erode_thermal",
     Input::small_terrain,
     {"erode", "IN", "-o", "erode_thermal.png", "--preset", "thermal", "--keep-size", "--seed", "22", "--world-size",
      "3"},
     {{"erode_thermal.png", OutputKind::heightmap}}},
    {"erode_rivers",
     Input::small_terrain,
     {"erode", "IN", "-o", "erode_rivers.png", "--preset", "rivers", "--keep-size", "--seed", "23", "--world-size",
      "3"},
     {{"erode_rivers.png", OutputKind::heightmap}}},
    {"erode_full",
     Input::small_terrain,
     {"erode", "IN", "-o", "erode_full.png", "--preset", "full", "--keep-size", "--seed", "24", "--world-size", "3",
      "--flow", "erode_full_flow.png", "--wear", "erode_full_wear.png", "--deposition", "erode_full_deposition.png"},
     {{"erode_full.png", OutputKind::heightmap},
      {"erode_full_flow.png", OutputKind::heightmap},
      {"erode_full_wear.png", OutputKind::heightmap},
      {"erode_full_deposition.png", OutputKind::heightmap}}},
};

QString stem_of(const Output& output) { return QFileInfo(output.file).completeBaseName(); }
QString record_path(const Output& output) { return QDir(expected_dir()).filePath(stem_of(output) + ".txt"); }
std::string command_of(const SeededRun& run) { return run.args.join(' ').toStdString(); }

// The files a failed run keeps for inspection: the output, its thumbnail and the run's input.
QString kept_output(const Output& output) { return QDir(actual_dir()).filePath(output.file); }
QString kept_thumbnail(const Output& output) { return QDir(actual_dir()).filePath(stem_of(output) + ".thumb.png"); }
QString kept_input(const SeededRun& run) { return QDir(actual_dir()).filePath(QString(run.name) + "_input.png"); }

void copy_over(const QString& from, const QString& to) {
    QFile::remove(to);
    QFile::copy(from, to);
}

class SeededRuns : public ::testing::TestWithParam<SeededRun> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir().mkpath(actual_dir()));
        // Files kept by an earlier failure would otherwise outlive the fault.
        QFile::remove(kept_input(GetParam()));
        for (const Output& output : GetParam().outputs) {
            QFile::remove(kept_output(output));
            QFile::remove(kept_thumbnail(output));
        }
    }

    QString input_path() const { return dir_.filePath("input.png"); }

    void write_input(Input input) const {
        if (input == Input::none) return;
        const Heightmap16 map = input == Input::terrain ? terrain_input()
                                : input == Input::mask  ? mask_input()
                                                        : small_terrain_input();
        write_heightmap_file(input_path().toStdString(), map, true);
    }

    QStringList arguments(const SeededRun& run) const {
        QStringList args;
        for (const QString& arg : run.args) {
            const bool is_output =
                std::any_of(run.outputs.begin(), run.outputs.end(), [&](const Output& o) { return arg == o.file; });
            args << (arg == "IN" ? input_path() : is_output ? dir_.filePath(arg) : arg);
        }
        return args;
    }

    // What differs between the output and its stored expectation; empty when nothing does. `actual`
    // receives the output's summary when the file could be read.
    std::string compare_with_stored(const SeededRun& run, const Output& output, OutputSummary& actual) const {
        try {
            actual = summarise_output_file(dir_.filePath(output.file), output.kind);
            const std::optional<StoredOutput> stored = load_stored_output(expected_dir(), stem_of(output));
            if (!stored) return "no stored expectation";
            if (stored->command != command_of(run))
                return "the stored expectation comes from another command: quarlen-cli " + stored->command;
            return describe_difference(stored->summary, actual);
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    // Keeps the output, its thumbnail and the run's input under actual_dir(); returns where, to be said.
    std::string keep_for_inspection(const SeededRun& run, const Output& output, const OutputSummary& actual) const {
        copy_over(dir_.filePath(output.file), kept_output(output));
        std::string kept = kept_output(output).toStdString();
        if (!actual.thumbnail.isNull() && actual.thumbnail.save(kept_thumbnail(output), "PNG"))
            kept += ", its thumbnail " + kept_thumbnail(output).toStdString();
        if (run.input != Input::none) {
            copy_over(input_path(), kept_input(run));
            kept += ", the input " + kept_input(run).toStdString();
        }
        return kept;
    }

    void check(const SeededRun& run, const Output& output) const {
        OutputSummary actual;
        const std::string problem = compare_with_stored(run, output, actual);
        if (problem.empty()) return;
        ADD_FAILURE() << output.file << ": " << problem << "\n  command: quarlen-cli " << command_of(run)
                      << "\n  kept for inspection: " << keep_for_inspection(run, output, actual)
                      << "\n  stored expectation: " << record_path(output).toStdString()
                      << "\n  if the change is intended, store the new outputs with ./quarlen.sh regen-expected";
    }

    void store(const SeededRun& run, const Output& output) const {
        const StoredOutput stored{command_of(run), summarise_output_file(dir_.filePath(output.file), output.kind)};
        const bool changed = store_output(expected_dir(), stem_of(output), stored);
        std::cout << (changed ? "stored " : "unchanged ") << record_path(output).toStdString() << "\n";
    }

    QTemporaryDir dir_;
};

}  // namespace

TEST_P(SeededRuns, OutputsMatchTheStoredExpectations) {
    const SeededRun& run = GetParam();
    write_input(run.input);
    const CliRun cli = run_cli(arguments(run));
    ASSERT_EQ(cli.exit_code, 0) << cli.err;
    for (const Output& output : run.outputs) {
        if (regenerating())
            store(run, output);
        else
            check(run, output);
    }
}

// The same outputs on one, two and many threads (--threads never goes beyond the cores the process
// may use, so "many" is at most those).
TEST_P(SeededRuns, EveryThreadCountGivesTheStoredOutputs) {
    if (regenerating()) GTEST_SKIP() << "storing expectations";
    const SeededRun& run = GetParam();
    write_input(run.input);
    for (int threads : pinned_thread_counts()) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const CliRun cli = run_cli(arguments(run) << "--threads" << QString::number(threads));
        ASSERT_EQ(cli.exit_code, 0) << cli.err;
        for (const Output& output : run.outputs) check(run, output);
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, SeededRuns, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<SeededRun>& info) { return std::string(info.param.name); });

// An expectation left behind by a renamed or removed run would never be checked again.
TEST(SeededRunsData, EveryStoredFileBelongsToAnOutput) {
    QStringList known;
    for (const SeededRun& run : kRuns)
        for (const Output& output : run.outputs) known << stem_of(output) + ".txt" << stem_of(output) + ".thumb.png";
    const QStringList stored = QDir(expected_dir()).entryList(QDir::Files);
    for (const QString& file : stored)
        EXPECT_TRUE(known.contains(file))
            << QDir(expected_dir()).filePath(file).toStdString() << " belongs to no seeded run; remove it";
}

// The comparison itself: what counts as a change, and what a failure says about it.

TEST(StoredOutputs, ChecksumsCountTheSamplesNotTheFileBytes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Heightmap16 map = patterned_map(30, 40);
    const OutputSummary from_memory = summarise_heightmap(map);
    for (const char* name : {"map.png", "map.tif", "map.pgm"}) {
        SCOPED_TRACE(name);
        write_heightmap_file(dir.filePath(name).toStdString(), map, false);
        const OutputSummary from_file = summarise_output_file(dir.filePath(name), OutputKind::heightmap);
        EXPECT_EQ(from_file.checksum, from_memory.checksum);
        EXPECT_EQ(from_file.thumbnail, from_memory.thumbnail);
        EXPECT_EQ(describe_difference(from_memory, from_file), "");
    }
    Heightmap16 changed = map;
    changed(29, 39) ^= 1;
    EXPECT_NE(sample_checksum(changed), from_memory.checksum);

    // An 8-bit file is not a heightmap output, whatever its values.
    QImage grey(40, 30, QImage::Format_Grayscale8);
    grey.fill(7);
    ASSERT_TRUE(grey.save(dir.filePath("grey8.png")));
    EXPECT_THROW(summarise_output_file(dir.filePath("grey8.png"), OutputKind::heightmap), std::runtime_error);
}

TEST(StoredOutputs, DifferencesSayHowManyByHowMuchAndWhere) {
    const Heightmap16 flat(200, 300, 20000);  // thumbnail blocks of 3 x 3 cells, 100 x 67 of them
    Heightmap16 raised = flat;
    for (int y = 100; y < 110; ++y)
        for (int x = 40; x < 60; ++x) raised(y, x) += 1000;
    Heightmap16 nudged = flat;
    nudged(50, 50) += 1;
    QImage grey_picture(200, 100, QImage::Format_RGB888);
    grey_picture.fill(QColor(90, 90, 90));
    QImage reddened = grey_picture;
    reddened.setPixelColor(10, 20, QColor(255, 90, 90));

    const struct {
        const char* name;
        OutputSummary expected, actual;
        std::vector<std::string> says;  // parts of the message; none: they match and the message is empty
    } cases[] = {
        {"the same samples", summarise_heightmap(flat), summarise_heightmap(Heightmap16(flat)), {}},
        // Whole blocks inside the raised rectangle go from 20000 to 21000, 78 to 82 in eight bits.
        {"a raised block",
         summarise_heightmap(flat),
         summarise_heightmap(raised),
         {"the samples differ (checksum ",
          "28 of 6700 thumbnail pixels (means of 3 x 3 cells) differ, by up to 4 "
          "of 255, within rows 99-110 and columns 39-59"}},
        {"one sample nudged by one",
         summarise_heightmap(flat),
         summarise_heightmap(nudged),
         {"the samples differ (checksum ", "the thumbnail (means of 3 x 3 cells) matches: the change is too small"}},
        // The red channel's mean over a 2 x 2 block rises from 90 to round(525 / 4) = 131.
        {"one pixel reddened",
         summarise_picture(grey_picture),
         summarise_picture(reddened),
         {"the pixels differ (checksum ",
          "1 of 5000 thumbnail pixels (means of 2 x 2 cells) differ, by up to 41 of "
          "255, within rows 20-21 and columns 10-11"}},
        {"another size",
         summarise_heightmap(flat),
         summarise_heightmap(Heightmap16(201, 300, 20000)),
         {"size 300x201, expected 300x200"}},
        {"a picture for a heightmap",
         summarise_heightmap(flat),
         summarise_picture(grey_picture),
         {"a picture, expected a heightmap"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = describe_difference(c.expected, c.actual);
        EXPECT_EQ(message.empty(), c.says.empty()) << message;
        for (const std::string& part : c.says) EXPECT_NE(message.find(part), std::string::npos) << message;
    }
}

TEST(StoredOutputs, StoredRecordsReadBackAsWritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const StoredOutput stored{"fix IN -o fix.png --seed 7", summarise_heightmap(patterned_map(130, 260))};
    EXPECT_TRUE(store_output(dir.path(), "fix", stored));
    EXPECT_FALSE(store_output(dir.path(), "fix", stored));  // nothing to rewrite

    const std::optional<StoredOutput> loaded = load_stored_output(dir.path(), "fix");
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->command, stored.command);
    EXPECT_EQ(describe_difference(stored.summary, loaded->summary), "");
    EXPECT_EQ(loaded->summary.thumbnail, stored.summary.thumbnail);

    EXPECT_FALSE(load_stored_output(dir.path(), "missing").has_value());
    QFile broken(dir.filePath("broken.txt"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("command: fix\nkind: heightmap\nsize: 10 by 10\n");
    broken.close();
    EXPECT_THROW(load_stored_output(dir.path(), "broken"), std::runtime_error);
}
