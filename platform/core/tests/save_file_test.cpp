#include "platform/core/save_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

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

// A signal that comes while a save's temporary file has a name: one the process handles itself
// (a batch finishing its letters on Ctrl-C) or ignores lets the save finish; one left at its
// default ends the process without the temporary file; a handler that ends the process can
// remove it first. Each case runs in a child, whose signal handling it may change.
namespace signalled {
volatile sig_atomic_t handled = 0;
void Count(int) { handled = handled + 1; }
void RemoveAndEnd(int) {
    platform::RemovePendingSave();
    _exit(7);
}
}  // namespace signalled

TEST(SaveFileSignals, ASignalDuringASaveGoesToTheProcesssOwnHandling) {
    const struct {
        const char* name;
        void (*handler)(int);
        bool ended;      // by the signal (default) or by the handler's _exit
        int status;      // the child's exit status, or the signal that ended it
        const char* is;  // the target afterwards
    } cases[] = {
        {"handled", signalled::Count, false, 0, "new"},
        {"ignored", SIG_IGN, false, 0, "new"},
        {"default", SIG_DFL, true, SIGINT, "old"},
        {"handler ends the process", signalled::RemoveAndEnd, false, 7, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("report.json"));
        ASSERT_EQ(Save(target, "old"), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            struct sigaction sa {};
            sa.sa_handler = c.handler;
            sigemptyset(&sa.sa_mask);
            sigaction(SIGINT, &sa, nullptr);
            platform::ForceNamedTemporaryFile(true, [] { ::raise(SIGINT); });
            const int saved = Save(target, "new");
            _exit(saved != 0 ? 3 : (c.handler == signalled::Count && signalled::handled != 1) ? 4 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (c.ended) EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.status) << "status " << status;
        else EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << "status " << status;
        EXPECT_EQ(ReadAll(target), c.is);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"report.json"});
    }
}

}  // namespace
