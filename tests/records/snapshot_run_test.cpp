// A run reads the host as it stood when the run began, and lets go of it however it ends.
#include "host/host.h"
#include "tests/common/scoped_env.h"
#include "tests/common/practice.h"
#include "platform/ui/scripted_ui.h"
#include "platform/wordproc/tests/docx_builder.h"
#include "server/automation/quillmarks3.h"
#include "server/common/clock.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <functional>

namespace {

const QDate kToday(2026, 1, 1);

std::string Line(const std::string& before, const std::string& tag) {
    return "<w:p>" + wptest::run(before) + wptest::run(tag, "FF0000") + "</w:p>";
}

// A scripted UI that runs `onQuillmark` when the run names a Quillmark it is working on.
class WatchingUI : public ui::ScriptedUI {
public:
    std::function<void(const QString&)> onQuillmark;
    void ProgressChanged(const ui::ProgressWindow& window, ui::ProgressChange change) override {
        ScriptedUI::ProgressChanged(window, change);
        if (change == ui::ProgressChange::Quillmark && onQuillmark) onQuillmark(window.lblQuillmark);
    }
};

class SnapshotRun : public ::testing::Test {
protected:
    void SetUp() override {
        qmtest::MakePractice(hostDir.path(), 5, kToday);
        registry.Set(QDir(hostDir.path()).filePath(host::kRegistryFile));
    }
    qmtest::ScopedEnv registry{"QUILLMARKS_REGISTRY", nullptr};

    // Another program writing to the host: returns SQLite's answer, never waiting for a lock.
    int Write(const char* sql) {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(QDir(hostDir.path()).filePath(host::kDatabaseFile)).constData(), &db);
        sqlite3_busy_timeout(db, 0);
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return rc;
    }

    QString Fill(const std::string& body, WatchingUI& ui, qm::RunOutcome expected = qm::RunOutcome::Completed) {
        const QString path = work.filePath(QStringLiteral("letter.docx"));
        wptest::writeZip(path, wptest::basicDocx(body));
        wordproc::Document& doc = app.Documents().Open(path);
        qm::FixedClock clock(QDateTime(kToday, QTime(9, 0)));
        qm::Quillmarks3 object(ui, clock);
        object.QuillmarksRun(&doc, 1);
        EXPECT_EQ(object.lastOutcome(), expected);
        return expected == qm::RunOutcome::Aborted ? QString() : doc.Content().Text();
    }

    QTemporaryDir hostDir, work;
    wordproc::Application app;
};

TEST_F(SnapshotRun, AChangeCommittedDuringARunIsNotHalfSeen) {
    WatchingUI ui;
    int written = -1;
    ui.onQuillmark = [&](const QString& tag) {
        // Between the two Quillmarks the practice deletes the patient's blood pressures.
        if (tag.startsWith("BP.last") && written < 0) written = Write("DELETE FROM clinical WHERE entity_ty = 1003 AND master_id = 1");
    };
    const QString text = Fill(Line("Readings: ", "COUNT.BP.(all)") + Line("Last: ", "BP.last"), ui);
    ASSERT_EQ(written, SQLITE_OK) << "the host's writer was held up by the run";
    EXPECT_TRUE(ui.errorsShown.empty());
    EXPECT_TRUE(text.contains(QRegularExpression("Readings: [1-9]"))) << text.toStdString();
    EXPECT_TRUE(text.contains("mmHg")) << "the run saw the deletion halfway: " << text.toStdString();

    // The next run sees the host as it is now.
    WatchingUI again;
    const QString after = Fill(Line("Readings: ", "COUNT.BP.(all)"), again);
    EXPECT_TRUE(after.contains("Readings: 0")) << after.toStdString();
}

TEST_F(SnapshotRun, EveryEndOfARunLetsTheHostWriteAtOnce) {
    // A host that keeps a rollback journal, where a reader left holding its transaction blocks
    // every writer.
    ASSERT_EQ(Write("PRAGMA journal_mode = DELETE"), SQLITE_OK);
    struct Case {
        const char* name;
        std::string body;
        int answer;  // to the error window: 3 Abort, 5 Ignore
        qm::RunOutcome outcome;
    };
    // "Smoking" reads a table the case takes away, so the run meets an error.
    const Case cases[] = {
        {"completed", Line("Last: ", "BP.last"), 5, qm::RunOutcome::Completed},
        {"error ignored", Line("Last: ", "BP.last") + Line("Smoking: ", "Smoking.last"), 5, qm::RunOutcome::Completed},
        {"aborted", Line("Last: ", "BP.last") + Line("Smoking: ", "Smoking.last"), 3, qm::RunOutcome::Aborted},
    };
    ASSERT_EQ(Write("DROP VIEW smoking"), SQLITE_OK);
    for (const Case& c : cases) {
        WatchingUI ui;
        ui.errorAnswers.push_back(c.answer);
        Fill(c.body, ui, c.outcome);
        EXPECT_EQ(ui.errorsShown.size(), c.body.find("Smoking") == std::string::npos ? 0u : 1u) << c.name;
        EXPECT_EQ(Write("UPDATE patient SET surname = surname WHERE entity_id = 1"), SQLITE_OK)
            << c.name << ": the run still holds the host";
    }
}

}  // namespace
