// The Jet-file stand-in over small SQLite files: seeks on an index, and the failures the engine
// reports for missing files, tables and rows.
#include "platform/dao/dao.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Gives each test its own temporary directory and a freshly filled database, so no test sees
// another's files.
class DaoTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.filePath(QStringLiteral("Appoint0.mdb"));
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &h), SQLITE_OK);
        // Rows stored out of key order, so the index has to order them.
        ASSERT_EQ(sqlite3_exec(h,
                               "CREATE TABLE Owners (id INTEGER PRIMARY KEY, Description VARCHAR(80));"
                               "INSERT INTO Owners VALUES (12, 'PHLEBOTOMY CLINIC'), (1, 'DR ALAN HARTLEY'),"
                               " (6, 'SISTER JANE DOYLE');"
                               "CREATE TABLE Codes (code TEXT, Description TEXT);"
                               "INSERT INTO Codes VALUES ('b', 'second'), ('A', 'first'), (NULL, 'none');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(h);
    }
    QTemporaryDir dir;
    QString path;
    dao::DBEngine engine;
};

// Runs hits and misses for every comparison over ids 1, 6 and 12. For "<" 6 the backward scan
// rejects 12 and 6 and stops at 1; for ">" 12 no row is left.
TEST_F(DaoTest, SeekFindsRowsByTheCurrentIndex) {
    auto db = engine.OpenDatabase(path, false, true);
    auto owners = db->OpenRecordset(QStringLiteral("Owners"));
    owners->SetIndex(QStringLiteral("id"));
    struct Case {
        const char* comparison;
        QVariant key;
        bool found;
        const char* description;
    } cases[] = {
        {"=", 6, true, "SISTER JANE DOYLE"},
        {"=", QStringLiteral("12"), true, "PHLEBOTOMY CLINIC"},  // a key given as text
        {"=", 7, false, nullptr},
        {">=", 7, true, "PHLEBOTOMY CLINIC"},
        {">", 12, false, nullptr},
        {"<", 6, true, "DR ALAN HARTLEY"},
        {"<=", 11, true, "SISTER JANE DOYLE"},
    };
    for (const Case& c : cases) {
        owners->Seek(QString::fromLatin1(c.comparison), c.key);
        EXPECT_EQ(owners->NoMatch(), !c.found) << c.comparison << " " << c.key.toString().toStdString();
        // The lower-case name on a hit also checks that Field ignores the case of column names.
        if (c.found) EXPECT_EQ(owners->Field(QStringLiteral("description")).toString(), c.description);
        else EXPECT_THROW(owners->Field(QStringLiteral("Description")), dao::Error) << "no current row after a miss";
    }
    owners->MoveFirst();
    EXPECT_EQ(owners->Field(QStringLiteral("id")).toInt(), 1) << "the index orders the rows";

    // The lower-case table name must still find Codes. Once indexed the rows run Null, 'A', 'b',
    // so the key "B" matches the last one.
    auto codes = db->OpenRecordset(QStringLiteral("codes"));
    codes->SetIndex(QStringLiteral("code"));
    codes->Seek(QStringLiteral("="), QStringLiteral("B"));
    ASSERT_FALSE(codes->NoMatch()) << "text keys compare ignoring case";
    EXPECT_EQ(codes->Field(QStringLiteral("Description")).toString(), "second");
}

TEST_F(DaoTest, FailuresNameWhatIsMissing) {
    const QString missing = dir.filePath(QStringLiteral("GQL.mdb"));
    // A try block rather than EXPECT_THROW, since the error's number and text are examined too.
    try {
        engine.OpenDatabase(missing);
        FAIL() << "a missing file opened";
    } catch (const dao::Error& e) {
        EXPECT_EQ(e.number(), dao::kErrFileNotFound);
        EXPECT_TRUE(e.description().contains(missing)) << e.description().toStdString();
    }
    // This file exists, so it gets past the missing-file check and has to be refused for its
    // content.
    QFile junk(dir.filePath(QStringLiteral("junk.mdb")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    // Closing flushes the bytes to disk before the engine opens the file.
    junk.close();
    EXPECT_THROW(engine.OpenDatabase(junk.fileName()), dao::Error);

    auto db = engine.OpenDatabase(path);
    EXPECT_THROW(db->OpenRecordset(QStringLiteral("SlotTypes")), dao::Error);
    // The whole string is looked up as a table name and matches none, so it is refused before a
    // SELECT is built from it.
    EXPECT_THROW(db->OpenRecordset(QStringLiteral("Owners\"; DROP TABLE Owners; --")), dao::Error);
    auto owners = db->OpenRecordset(QStringLiteral("Owners"));
    // Id 1 does exist; the call fails only because no index has been set.
    EXPECT_THROW(owners->Seek(QStringLiteral("="), 1), dao::Error) << "a seek needs an index";
    EXPECT_THROW(owners->SetIndex(QStringLiteral("name")), dao::Error);
    // Field looks up the column before the current row, so the unknown name alone makes this fail.
    EXPECT_THROW(owners->Field(QStringLiteral("Nope")), dao::Error);
}

}  // namespace
