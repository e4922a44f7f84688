#include "platform/core/save_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

int Save(const QString& path, const char* bytes) { return platform::SaveFileAtomically(path, bytes); }

// Both ways a save makes its temporary file: unnamed, and named where unnamed files cannot be made.
class DeferredSyncTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { platform::ForceNamedTemporaryFile(GetParam()); }
    void TearDown() override {
        platform::ForceNamedTemporaryFile(false);
        platform::FailFileSyncs(0);
    }
    QString At(const char* name) const { return dir.filePath(QLatin1String(name)); }
    QStringList Everything() const {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    QTemporaryDir dir;
};

TEST_P(DeferredSyncTest, FilesAreWholeInPlaceAtOnceAndCommittedTogether) {
    ASSERT_EQ(Save(At("letter.docx"), "old letter"), 0);
    platform::DeferredSync durable;
    // A new file and one saved over, as a letter filled again and its new PDF.
    ASSERT_EQ(Save(At("letter.docx"), "new letter"), 0);
    ASSERT_EQ(Save(At("letter.pdf"), "its pdf"), 0);
    EXPECT_EQ(ReadAll(At("letter.docx")), "new letter") << "readable before the commit (the PDF is made from it)";
    EXPECT_EQ(ReadAll(At("letter.pdf")), "its pdf");
    EXPECT_TRUE(durable.Commit().empty());
    EXPECT_EQ(Everything(), (QStringList{"letter.docx", "letter.pdf"})) << "no temporary file left beside them";
    EXPECT_TRUE(durable.Commit().empty()) << "nothing is left to commit twice";
}

TEST_P(DeferredSyncTest, AFailedSyncIsReportedForItsFileAtTheCommit) {
    {
        platform::DeferredSync durable;
        ASSERT_EQ(Save(At("letter.docx"), "letter"), 0);
        {
            platform::DeferredSync inner;
            ASSERT_EQ(Save(At("letter.pdf"), "pdf"), 0);
            platform::FailFileSyncs(EIO);
            const auto failed = inner.Commit();
            ASSERT_EQ(failed.size(), 1u) << "the inner scope commits its own file only";
            EXPECT_EQ(failed[0].path, At("letter.pdf"));
            EXPECT_EQ(failed[0].err, EIO);
        }
        const auto failed = durable.Commit();
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0].path, At("letter.docx"));
    }
    // Out of every scope, a save syncs before it names the file again, and fails whole.
    platform::FailFileSyncs(0);
    ASSERT_EQ(Save(At("report.csv"), "old"), 0);
    platform::FailFileSyncs(EIO);
    EXPECT_EQ(Save(At("report.csv"), "new"), EIO);
    platform::FailFileSyncs(0);
    EXPECT_EQ(ReadAll(At("report.csv")), "old");
    EXPECT_EQ(Everything(), (QStringList{"letter.docx", "letter.pdf", "report.csv"}));
}

INSTANTIATE_TEST_SUITE_P(BothWays, DeferredSyncTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "NamedTemporary" : "Unnamed"; });

}  // namespace
