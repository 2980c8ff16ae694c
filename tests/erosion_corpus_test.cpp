// Replays the erosion fuzz target's seeds (tests/data/fuzz/erosion_corpus/) and every input it found
// (tests/data/fuzz/erosion_findings/) with the normal build, through the target's own decoding and
// rules (tests/fuzz/erosion_input.h): each must erode and keep every rule.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <set>
#include <string>

#include "tests/fuzz/erosion_input.h"
#include "tests/support/image_files.h"

using namespace quarlen;

namespace {

QFileInfoList files_in(const QString& folder) {
    return QDir(test::data_file(folder)).entryInfoList(QDir::Files, QDir::Name);
}

test::ErosionCase case_of(const QFileInfo& file) {
    QFile f(file.filePath());
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    return test::erosion_case_from_bytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                         static_cast<std::size_t>(bytes.size()));
}

TEST(ErosionFuzzCorpus, EverySeedAndFindingKeepsTheRules) {
    const QFileInfoList files = files_in("fuzz/erosion_corpus") + files_in("fuzz/erosion_findings");
    std::set<erosion::ErosionPreset> presets;
    for (const QFileInfo& file : files) {
        SCOPED_TRACE(file.fileName().toStdString());
        const test::ErosionCase run = case_of(file);
        presets.insert(run.settings.preset);
        EXPECT_EQ(test::erosion_case_faults(run), "");
    }
    EXPECT_EQ(presets.size(), erosion::EROSION_PRESETS.size()) << "the seeds cover every preset";
}

}  // namespace
