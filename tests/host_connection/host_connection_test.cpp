// ConnectToNelvia, HasRows and the query pattern against real registry files and databases.
#include "server/automation/host_connection.h"

#include "platform/registry/registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "tests/common/scoped_env.h"

namespace {

const QString kNoDirectory = "Unable to read location of Nelvia data directory from Windows Registry";
// Only the fixed opening of the message; the provider's reason and the connection string follow
// it.
const QString kNoConnection = "Unable to establish connection with Nelvia. ";

class HostConnection : public ::testing::Test {
protected:

    // A data directory holding a host database with one table, or nothing at all.
    QString DataDirectory(const QString& name, bool withDatabase) {
        const QString path = dir_.filePath(name);
        QDir().mkpath(path);
        if (withDatabase) {
            sqlite3* db = nullptr;
            sqlite3_open((path + "/nelvia.db").toUtf8().constData(), &db);
            // The one row is what PICK('SEX002') looks up in the query test.
            sqlite3_exec(db, "CREATE TABLE pickitem (code VARCHAR(6), text VARCHAR(60), auditflag INTEGER);"
                             "INSERT INTO pickitem VALUES ('SEX002', 'Female', 1);",
                         nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        return path;
    }
    // Writes a registry file whose only value is the data directory. The ASSERT leaves just this
    // helper, so a test goes on after a failed save.
    void Registry(const QString& dataDirectory) {
        registry::RegFile reg;
        reg.SetString(registry::HKEY_LOCAL_MACHINE, "Software\\NelviaSystem", "SystemInformationPath", dataDirectory);
        ASSERT_TRUE(reg.Save(registryPath_));
    }

    // Declaration order counts: the path is built from dir_ and the override from the path, and
    // destruction in reverse ends the override before the directory goes.
    QTemporaryDir dir_;
    QString registryPath_ = dir_.filePath("registry.reg");
    qmtest::ScopedEnv registry_{"QUILLMARKS_REGISTRY", registryPath_};
    ui::ScriptedMessageBoxes boxes_;
};

TEST_F(HostConnection, ConnectsWhenTheRegistryNamesAHostDatabase) {
    Registry(DataDirectory("Data", true));
    qm::ConnectionHolder holder;
    EXPECT_TRUE(qm::ConnectToNelvia(holder, boxes_));
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->State(), ado::adStateOpen);
    EXPECT_EQ(holder->ConnectionString(), qm::kNelviaConnectionString);
    EXPECT_TRUE(boxes_.shown.empty());
}

// With no usable directory in the registry the function gives one message and does not touch the
// holder, even when it already has a connection.
TEST_F(HostConnection, WithoutADataDirectoryTheHolderIsLeftAlone) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"no registry file", [] {}},
        {"no value", [&] { Registry(QString()); }},
        {"a value of spaces", [&] { Registry("   "); }},
    };
    for (const Case& c : cases) {
        // Clears the value written by the previous case; the first case then really has no file.
        QFile::remove(registryPath_);
        c.arrange();
        boxes_.shown.clear();
        auto previous = std::make_shared<ado::Connection>();
        qm::ConnectionHolder holder = previous;
        EXPECT_FALSE(qm::ConnectToNelvia(holder, boxes_)) << c.what;
        EXPECT_EQ(holder, previous) << c.what;
        // The size is asserted first, because the lines below index the first box.
        ASSERT_EQ(boxes_.shown.size(), 1u) << c.what;
        EXPECT_EQ(boxes_.shown[0].text, kNoDirectory) << c.what;
        EXPECT_EQ(boxes_.shown[0].title, "Quillmarks");
        EXPECT_EQ(boxes_.shown[0].style, 16);
    }
}

// Here the directory is named but the open fails. Unlike the case without a directory, the empty
// holder ends up with a new, closed connection, and the message is prefix, reason, then the
// connection string on a line of its own.
TEST_F(HostConnection, AFailedOpenTellsTheProvidersReasonAndKeepsTheUnopenedConnection) {
    const QString empty = DataDirectory("Empty", false);
    const QString corrupt = DataDirectory("Corrupt", false);
    QFile bad(corrupt + "/nelvia.db");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // These bytes carry no SQLite header, so the file exists but is rejected as a database.
    bad.write(QByteArray(2048, '\x7f'));
    bad.close();
    struct Case {
        QString directory;
        QString reason;
    };
    const Case cases[] = {
        {empty, "nelvia.db"},
        {corrupt, "not a database"},
        {dir_.filePath("Missing"), "does not exist"},
    };
    for (const Case& c : cases) {
        Registry(c.directory);
        boxes_.shown.clear();
        qm::ConnectionHolder holder;
        EXPECT_FALSE(qm::ConnectToNelvia(holder, boxes_));
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->State(), ado::adStateClosed);
        ASSERT_EQ(boxes_.shown.size(), 1u);
        const QString& text = boxes_.shown[0].text;
        EXPECT_TRUE(text.startsWith(kNoConnection)) << text.toStdString();
        EXPECT_TRUE(text.contains(c.reason)) << text.toStdString();
        EXPECT_TRUE(text.endsWith("\r\nConnection String = " + qm::kNelviaConnectionString)) << text.toStdString();
        EXPECT_EQ(boxes_.shown[0].title, "Quillmarks");
        EXPECT_EQ(boxes_.shown[0].style, 16);
    }
    // The attempt must not leave a new empty database behind, which a plain sqlite3_open would
    // create.
    EXPECT_FALSE(QFile::exists(empty + "/nelvia.db"));
}

TEST_F(HostConnection, ALockedDatabaseIsToldWithTheProvidersReason) {
    const QString data = DataDirectory("Locked", true);
    Registry(data);
    sqlite3* holderDb = nullptr;
    ASSERT_EQ(sqlite3_open((data + "/nelvia.db").toUtf8().constData(), &holderDb), SQLITE_OK);
    // The exclusive transaction stays open on a second connection, so the attempt below meets a
    // locked file.
    ASSERT_EQ(sqlite3_exec(holderDb, "BEGIN EXCLUSIVE; DELETE FROM pickitem;", nullptr, nullptr, nullptr), SQLITE_OK);
    // The short timeout makes the locked open give up soon. It is a default outside this test's
    // objects, so it is put back at once, before an ASSERT can leave the test.
    ado::SetDefaultBusyTimeout(50);
    qm::ConnectionHolder holder;
    EXPECT_FALSE(qm::ConnectToNelvia(holder, boxes_));
    ado::SetDefaultBusyTimeout(5000);
    sqlite3_exec(holderDb, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holderDb);
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_TRUE(boxes_.shown[0].text.startsWith(kNoConnection));
    EXPECT_TRUE(boxes_.shown[0].text.contains("locked")) << boxes_.shown[0].text.toStdString();
}

TEST_F(HostConnection, QueryPatternAndHasRows) {
    Registry(DataDirectory("Data", true));
    qm::ConnectionHolder holder;
    ASSERT_TRUE(qm::ConnectToNelvia(holder, boxes_));
    QStringList shown;
    auto rs = qm::ExecuteQuery(holder, "Select dbo.PICK('SEX002') as dboItem", [&](const QString& s) { shown << s; });
    EXPECT_EQ(shown, QStringList{"Select dbo.PICK('SEX002') as dboItem"});
    EXPECT_TRUE(qm::HasRows(rs));
    // The column was named dboItem, so this lookup also shows that field names match without
    // regard to case.
    EXPECT_EQ(rs->Fields("DBOITEM").Value().toString(), "Female");
    rs->MoveNext();
    EXPECT_FALSE(qm::HasRows(rs));  // open, at EOF
    EXPECT_FALSE(qm::HasRows(qm::ExecuteQuery(holder, "select * from pickitem where code = 'none'")));
    EXPECT_FALSE(qm::HasRows(qm::ExecuteQuery(holder, "update pickitem set text = text")));  // closed
    EXPECT_FALSE(qm::HasRows(nullptr));
    EXPECT_THROW(qm::ExecuteQuery(holder, "select nonsense from pickitem"), ado::Error);
    // A null connection must raise the same error type as a bad query, so callers need one
    // handler.
    EXPECT_THROW(qm::ExecuteQuery(nullptr, "select 1"), ado::Error);
}

}  // namespace
