// Replays the fuzzing seed corpora and every input the fuzzers found (tests/data/fuzz/), with the
// normal build: seeds are good files of every layout (and elevation models) and must read; each finding once crashed
// the reader, hung it or made it allocate far too much, and must now be read or refused with a HeightmapFileError.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <string>

#include "core/heightmap_io.h"
#include "tests/support/image_files.h"

using namespace quarlen;

namespace {

QFileInfoList files_in(const QString& folder) {
    return QDir(test::data_file(folder)).entryInfoList(QDir::Files, QDir::Name);
}

TEST(FuzzCorpus, EverySeedReads) {
    const QFileInfoList seeds = files_in("fuzz/corpus");
    ASSERT_FALSE(seeds.isEmpty());
    for (const QFileInfo& seed : seeds) {
        SCOPED_TRACE(seed.fileName().toStdString());
        std::string mode;
        const HeightmapImport result =
            read_heightmap_image(seed.filePath().toStdString(), 32, 32, [&](const std::string& line) { mode = line; });
        EXPECT_FALSE(mode.empty());
        EXPECT_EQ(result.heightmap.rows(), 32);
    }
}

TEST(FuzzCorpus, EveryElevationSeedReadsAsAnElevationModel) {
    const QFileInfoList seeds = files_in("fuzz/elevation_corpus");
    ASSERT_FALSE(seeds.isEmpty());
    for (const QFileInfo& seed : seeds) {
        SCOPED_TRACE(seed.fileName().toStdString());
        const HeightmapImport result = read_heightmap_image(seed.filePath().toStdString(), 32, 32, {});
        EXPECT_EQ(result.kind, ImportKind::elevation);
        EXPECT_EQ(result.heightmap.rows(), 32);
    }
}

TEST(FuzzCorpus, EveryFindingIsReadOrRefused) {
    const QFileInfoList findings = files_in("fuzz/findings");
    ASSERT_FALSE(findings.isEmpty());
    for (const QFileInfo& finding : findings) {
        SCOPED_TRACE(finding.fileName().toStdString());
        try {
            EXPECT_EQ(read_heightmap_image(finding.filePath().toStdString(), 32, 32, {}).heightmap.rows(), 32);
        } catch (const HeightmapFileError& e) {
            EXPECT_NE(std::string(e.what()).find("Cannot read '"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
