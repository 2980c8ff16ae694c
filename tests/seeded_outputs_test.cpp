// The comparison of output files with stored expectations: what counts as a change, and what a
// failure says about it.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "core/heightmap_io.h"
#include "tests/support/stored_outputs.h"
#include "tests/support/test_maps.h"

using namespace quarlen;
using namespace quarlen::test;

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
