// The NelOLEDB provider on a real SQLite host database: opening, field types, host
// functions, parameters and failures.
#include "platform/ado/ado.h"
#include "tests/common/scoped_env.h"
#include "platform/registry/registry.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include <sqlite3.h>

#include <gtest/gtest.h>

inline void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }

using namespace ado;

namespace {

// Opening with this text depends on the registry value that SetUp writes; the open test shows the
// failure when it is absent.
const QString kConnectionString = "Provider=NelOLEDB; Data Source=''; Location=''; User ID=''; Password=''";

// Later tests count on these rows: five pick items, one of them with auditflag 0, and three
// consults, two of them for master_id 1. Staff 8 has a null title and an empty forename to test
// how names are joined, and the second row of kinds is mostly null with a day alone in ts.
const char* kSchema = R"sql(
CREATE TABLE pickitem (entity_id INTEGER PRIMARY KEY, code VARCHAR(6) COLLATE NOCASE, text VARCHAR(60) COLLATE NOCASE, auditflag INTEGER);
CREATE TABLE staff (entity_id INTEGER PRIMARY KEY, title VARCHAR(10), forename VARCHAR(40), surname VARCHAR(40),
                    role VARCHAR(6), category VARCHAR(6), auditflag INTEGER);
CREATE TABLE person (entity_id INTEGER PRIMARY KEY, title VARCHAR(6), forename VARCHAR(40), surname VARCHAR(40), auditflag INTEGER);
CREATE TABLE organisation (entity_id INTEGER PRIMARY KEY, name VARCHAR(80), auditflag INTEGER);
CREATE TABLE department (entity_id INTEGER PRIMARY KEY, name VARCHAR(80), auditflag INTEGER);
CREATE TABLE practice (entity_id INTEGER PRIMARY KEY, category VARCHAR(6), name VARCHAR(60), auditflag INTEGER);
CREATE TABLE consult (entity_id INTEGER PRIMARY KEY, master_id INTEGER, category VARCHAR(6) COLLATE NOCASE,
                      eventdate DATETIME, clinician INTEGER, auditflag INTEGER);
CREATE TABLE kinds (i INTEGER, d DOUBLE, b BIT, v VARCHAR(40), c CHAR(6), t TEXT, n NUMERIC(10,2),
                    dt DATE, ts DATETIME, current BIT);
INSERT INTO pickitem VALUES (1,'SEX002','Female',1),(2,'ROL001','GP Partner',1),(3,'TTL002','Mrs',1),
                            (4,'COT009','Surgery consultation',1),(5,'SEX001','Old text',0);
INSERT INTO staff VALUES (7,'Dr','Alan','Hartley','ROL001','STF001',1),(8,NULL,'',  'Nurse',NULL,NULL,1);
INSERT INTO person VALUES (3,'TTL002','Jane','Doe',1);
INSERT INTO organisation VALUES (4,'Boots Pharmacy',1);
INSERT INTO department VALUES (5,'Cardiology',1);
INSERT INTO practice VALUES (6,'PRA001','Riverside Surgery',1);
INSERT INTO consult VALUES (10,1,'COT009','2024-01-10 09:00:00',7,1),(11,1,'COT009','2025-06-01 10:00:00',7,1),
                           (12,2,'COT009','2025-06-02 10:00:00',8,1);
INSERT INTO kinds VALUES (42, 1.5, 1, 'text', 'ABC001', 'long text', 12.25, '1950-12-03', '2025-01-02 03:04:05', 0);
INSERT INTO kinds VALUES (NULL, NULL, 0, NULL, NULL, NULL, NULL, NULL, '2025-01-02', 1);
)sql";

// Gives each test its own folder, database and registry file, so writes do not carry over. The
// connection pool is outside the fixture, so tests that need a fresh session empty it themselves.
class Provider : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        dataDir_ = dir_.filePath("data");
        QDir().mkpath(dataDir_);
        dbPath_ = dataDir_ + "/nelvia.db";
        // Made through SQLite directly because the provider refuses to open a database that does
        // not exist.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dbPath_.toUtf8().constData(), &db), SQLITE_OK);
        char* err = nullptr;
        ASSERT_EQ(sqlite3_exec(db, kSchema, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
        sqlite3_close(db);
        WriteRegistry(dataDir_);
    }
    qmtest::ScopedEnv registry_{"QUILLMARKS_REGISTRY", nullptr};

    // A null dataDir leaves the value out of the registry, which is different from a blank one. A
    // test may call this again to point later opens elsewhere.
    void WriteRegistry(const QString& dataDir) {
        registry::RegFile reg;
        if (!dataDir.isNull())
            reg.SetString(registry::HKEY_LOCAL_MACHINE, "Software\\NelviaSystem", "SystemInformationPath", dataDir);
        const QString path = dir_.filePath("registry.reg");
        ASSERT_TRUE(reg.Save(path));
        registry_.Set(path);
    }

    ConnectionPtr Open() {
        auto c = std::make_shared<Connection>();
        c->SetConnectionString(kConnectionString);
        c->Open("", "", -1);
        return c;
    }

    // Values are appended in the order of the placeholders, so the first goes to ?1. The statement
    // runs at once, and a failure leaves here as a thrown Error.
    RecordsetPtr Run(const ConnectionPtr& c, const QString& sql, std::vector<QVariant> params = {}) {
        Command cmd;
        cmd.SetActiveConnection(c);
        cmd.SetCommandText(sql);
        for (const QVariant& p : params) cmd.Parameters().Append(p);
        return cmd.Execute();
    }

    QVariant One(const ConnectionPtr& c, const QString& sql) {
        // No rows is recorded as a failure and answered with null, so the caller goes on without
        // reading a missing row; a null found in a row passes quietly.
        auto rs = Run(c, sql);
        EXPECT_FALSE(rs->Eof()) << sql.toStdString();
        return rs->Eof() ? QVariant() : rs->Fields(0).Value();
    }

    QTemporaryDir dir_;
    QString dataDir_, dbPath_;
};

std::pair<std::int64_t, QString> Failure(const std::function<void()>& f) {
    // Number 0 means that no Error was thrown. Exceptions of other types pass through and fail the
    // test.
    try {
        f();
    } catch (const Error& e) {
        return {e.number(), e.description()};
    }
    return {0, {}};
}

// Declared columns take type and size from the CREATE TABLE text, so VARCHAR(40) gives 40 and
// CHAR(6) gives 6. Computed columns have no declaration and go by their values: the count is an
// integer, d * 2 a double and the joined text gets size 255.
TEST_F(Provider, FieldTypesFollowDeclaredColumnsAndComputedValues) {
    auto c = Open();
    EXPECT_EQ(c->State(), adStateOpen);
    auto rs = Run(c, "select *, count(*) over () as cnt, dbo.CONCATSPACE(v, c) as joined, d * 2 as twice from kinds");
    struct Expect {
        const char* name;
        int type;
        int size;
    };
    const Expect expected[] = {{"i", 3, 4},      {"d", 5, 8},       {"b", 11, 2},   {"v", 200, 40},
                               {"c", 129, 6},    {"t", 201, 2147483647}, {"n", 131, 19}, {"dt", 135, 16},
                               {"ts", 135, 16},  {"cnt", 3, 4},    {"joined", 200, 255}, {"twice", 5, 8}};
    for (const Expect& e : expected) {
        EXPECT_EQ(rs->Fields(e.name).Type(), e.type) << e.name;
        EXPECT_EQ(rs->Fields(e.name).DefinedSize(), e.size) << e.name;
    }
    EXPECT_EQ(rs->Fields(10).Type(), adInteger);  // count(*) over ()
    EXPECT_EQ(rs->Fields("I").Value(), QVariant(42));
    EXPECT_EQ(rs->Fields("d").Value(), QVariant(1.5));
    EXPECT_EQ(rs->Fields("b").Value(), QVariant(true));
    EXPECT_EQ(rs->Fields("dt").Value(), QVariant(QDate(1950, 12, 3)));
    EXPECT_EQ(rs->Fields("ts").Value(), QVariant(QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5))));
    EXPECT_EQ(rs->Fields("n").Value().toDouble(), 12.25);
    EXPECT_EQ(rs->Fields("joined").Value(), QVariant("text ABC001"));
    // The second row has nulls in most columns. CONCATSPACE of two nulls is null, and the day
    // alone in ts reads as midnight.
    rs->MoveNext();
    EXPECT_TRUE(rs->Fields("i").IsNull());
    EXPECT_TRUE(rs->Fields("dt").IsNull());
    EXPECT_EQ(rs->Fields("b").Value(), QVariant(false));
    EXPECT_EQ(rs->Fields("ts").Value(), QVariant(QDate(2025, 1, 2).startOfDay()));
    EXPECT_TRUE(rs->Fields("joined").IsNull());
    rs->MoveNext();
    EXPECT_TRUE(rs->Eof());
    rs->MoveFirst();
    EXPECT_EQ(rs->Fields("i").Value(), QVariant(42));
    EXPECT_EQ(rs->RecordCount(), 2);
}

// Cells are kept as SQLite stored them and converted when read: a value stored in another form
// than its column's type still reads as that type where it can, and as its text where not.
TEST_F(Provider, ValuesStoredInAnotherFormReadAsTheirFieldsType) {
    auto c = Open();
    // SQLite lets a column hold a value of another type: 12abc cannot become a number, so it stays
    // text in an INTEGER column.
    Run(c, "create table stored (i INTEGER, d DOUBLE, b BIT, dt DATE, ts DATETIME, raw BLOB)");
    struct Case {
        const char* column;
        const char* stored;
        QVariant expected;
    };
    // Numbers that cannot be read come back as their text, but a date that cannot be read comes
    // back null, as with never or the plain number 20250102. A fraction in an integer column is
    // cut, so 2.75 gives 2, and a whole number past 32 bits stays a 64-bit one.
    const Case cases[] = {
        {"i", "'12abc'", QVariant("12abc")},
        {"i", "5000000000", QVariant(qlonglong(5000000000))},
        {"i", "2.75", QVariant(2)},
        {"d", "'x1.5'", QVariant("x1.5")},
        {"d", "3", QVariant(3.0)},
        {"b", "'Yes'", QVariant(true)},
        {"b", "'no'", QVariant(false)},
        {"b", "-1", QVariant(true)},
        {"dt", "'2025-01-02 10:11:12'", QVariant(QDate(2025, 1, 2))},
        {"dt", "20250102", QVariant()},
        {"ts", "'2025-01-02T03:04:05'", QVariant(QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5)))},
        {"ts", "'never'", QVariant()},
        {"raw", "x'00ff'", QVariant(QByteArray("\x00\xff", 2))},
        {"raw", "'text'", QVariant(QByteArray("text"))},
    };
    for (const Case& k : cases) {
        Run(c, "delete from stored");
        Run(c, QStringLiteral("insert into stored (%1) values (%2)").arg(QLatin1String(k.column), QLatin1String(k.stored)));
        const QVariant v = One(c, QStringLiteral("select %1 from stored").arg(QLatin1String(k.column)));
        EXPECT_EQ(v, k.expected) << k.column << " = " << k.stored << " gave " << v.toString().toStdString();
    }

    // A computed text column is as wide as its longest value in characters, not in bytes.
    auto rs = Run(c, "select replace(hex(zeroblob(150)), '00', 'é') as short_text union all "
                     "select replace(hex(zeroblob(100)), '00', 'é')");
    // zeroblob(150) in hex is 150 pairs of zeros, each replaced by one é of two bytes. Counted in
    // characters that is 150, so the size stays at 255; counted in bytes it would have been 300.
    EXPECT_EQ(rs->Fields("short_text").DefinedSize(), 255);
    EXPECT_EQ(rs->Fields("short_text").Value().toString().size(), 150);
    rs = Run(c, "select replace(hex(zeroblob(300)), '00', 'é') as long_text");
    EXPECT_EQ(rs->Fields("long_text").DefinedSize(), 300);
}

TEST_F(Provider, HostFunctionsAnswerFromTheHostTables) {
    auto c = Open();
    c->SetNow([] { return QDateTime(QDate(2026, 1, 1), QTime(9, 30)); });
    struct Case {
        const char* sql;
        QVariant expected;
    };
    // PICK ignores letter case and rows with auditflag 0; PERSON turns the title code TTL002 into
    // Mrs; STAFF skips a null or empty part without leaving a space; a month added to 31 January
    // stops at 29 February; DATEDIFF counts year boundaries, so one day apart gives 1; LEN leaves
    // out trailing spaces.
    const Case cases[] = {
        {"Select dbo.PICK('SEX002') as dboItem", "Female"},
        {"Select dbo.PICK('sex002') as dboItem", "Female"},
        {"Select dbo.PICK('SEX001') as dboItem", QVariant()},  // only a deleted row
        {"Select dbo.ROL('ROL001')", "GP Partner"},
        {"Select dbo.STAFF(7) as clinician", "Dr Alan Hartley"},
        {"Select dbo.STAFF('7')", "Dr Alan Hartley"},
        {"Select dbo.STAFF(8)", "Nurse"},
        {"Select dbo.STAFF(99)", QVariant()},
        {"Select dbo.PERSON(3)", "Mrs Jane Doe"},
        {"Select dbo.ORGANISATION(4)", "Boots Pharmacy"},
        {"Select dbo.DEPARTMENT(5)", "Cardiology"},
        {"Select PracticeTitle = dbo.PRACTICE(6)", "Riverside Surgery"},
        {"Select dbo.CONCATSPACE(120,'/',80)", "120 / 80"},
        {"Select dbo.CONCATSPACE('(',NULL,'-',5.5,')')", "( - 5.5 )"},
        {"Select dbo.CONCATSPACE(NULL,NULL)", QVariant()},
        {"Select GETDATE()", "2026-01-01 09:30:00"},
        {"Select DATEADD(Year,-2,GETDATE())", "2024-01-01 09:30:00"},
        {"Select DATEADD(month, 1, '2024-01-31')", "2024-02-29"},
        {"Select DATEDIFF(year, '2025-12-31', '2026-01-01')", 1},
        {"Select RIGHT('COT009',3) + '/' + LEFT('COT009',3)", "009/COT"},
        {"Select LEN('ab  ')", 2},
        {"Select CHARINDEX('b', 'abc')", 2},
        {"Select ISNULL(NULL, 'x')", "x"},
        {"Select TOP 1 code from pickitem order by code desc", "TTL002"},
    };
    auto check = [&](const char* when) {
        for (const Case& k : cases) {
            const QVariant v = One(c, k.sql);
            // Null is checked by itself because toString turns it into text that equals an empty
            // string.
            if (k.expected.isNull()) EXPECT_TRUE(v.isNull()) << when << k.sql << " gave " << v.toString().toStdString();
            else EXPECT_EQ(v.toString(), k.expected.toString()) << when << k.sql;
        }
    };
    check("");
    // In a snapshot the lookups' answers are kept: asked again (a staff member and a pick item
    // in one row, a missing one), they answer the same.
    c->BeginReadSnapshot();
    // CONCATSPACE drops nulls but not empty text, hence the space at the end of the last answer.
    const QString twice = "Select dbo.STAFF(7), dbo.PICK('SEX002'), dbo.STAFF(99), dbo.CONCATSPACE('é', 7, 2.5, '')";
    // The round number makes the two SQL texts differ, so the second run cannot be served from a
    // kept query result and has to go through the remembered naming lookups.
    for (int round = 0; round < 2; ++round) {
        auto rs = Run(c, twice + QStringLiteral(", %1 as round").arg(round));  // not the kept answer
        EXPECT_EQ(rs->Fields(0).Value().toString(), "Dr Alan Hartley") << round;
        EXPECT_EQ(rs->Fields(1).Value().toString(), "Female") << round;
        EXPECT_TRUE(rs->Fields(2).Value().isNull()) << round;
        EXPECT_EQ(rs->Fields(3).Value().toString(), "é 7 2.5 ") << round;
    }
    check("in a snapshot: ");
    c->EndReadSnapshot();
}

TEST_F(Provider, RunsJoinsWithSharedColumnsDatesAndBareBooleans) {
    auto c = Open();
    // The window of two years starts at 1 January 2024, 09:30, so consults 10 and 11 both fall in
    // it and the group counts 2.
    c->SetNow([] { return QDateTime(QDate(2026, 1, 1), QTime(9, 30)); });
    // category is in consult and staff; the host takes consult's.
    auto rs = Run(c,
                  "Select count(auditflag) as consults, doctor from ( Select staff.auditflag, clinician, "
                  "dbo.STAFF(clinician) as doctor from consult left join staff on clinician=staff.entity_id "
                  "where consult.auditflag=1 and master_id=1 and eventdate >=DATEADD(Year,-2,GETDATE()) "
                  "and dbo.PICK(category) like '%Surgery%' order by doctor desc ) as GPAppts group by doctor");
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Fields("doctor").Value().toString(), "Dr Alan Hartley");
    EXPECT_EQ(rs->Fields("consults").Value().toInt(), 2);

    // Dates are compared as the host does: 10:00 on 1 June is after the day 1 June itself.
    EXPECT_EQ(Run(c, "select * from consult where eventdate > '01/06/2025' and master_id=1")->RecordCount(), 1);
    // Read month first, 2/6/2025 would be 6 February and bring two rows, and 10/01/2024 would be 1
    // October and bring one.
    EXPECT_EQ(Run(c, "select * from consult where eventdate >= '2/6/2025'")->RecordCount(), 1);
    EXPECT_EQ(Run(c, "select * from consult where eventdate < '10/01/2024'")->RecordCount(), 0);
    // A day's midnight, stored with its time or as the day alone, is not after that day, and is
    // on or before it.
    Run(c, "insert into consult values (13,3,'COT009','2025-07-01 00:00:00',7,1),(14,3,'COT009','2025-07-01',7,1)");
    // Both stored forms of midnight have to land on the same side of each bound, so the answers
    // are 2 or 0; a 1 would mean that the text comparison told them apart.
    const struct { const char* where; int rows; } bounds[] = {
        {"eventdate > '01/07/2025'", 0},   {"eventdate >= '01/07/2025'", 2}, {"eventdate <= '01/07/2025'", 2},
        {"eventdate < '01/07/2025'", 0},   {"'01/07/2025' < eventdate", 0},  {"'01/07/2025' >= eventdate", 2},
        {"eventdate between '01/07/2025' and '01/07/2025'", 2},
    };
    for (const auto& b : bounds)
        EXPECT_EQ(Run(c, QStringLiteral("select * from consult where master_id=3 and ") + QLatin1String(b.where))->RecordCount(),
                  b.rows) << b.where;
    // The quoted 1 meets an INTEGER column, so SQLite turns it into a number, and COLLATE NOCASE
    // on category matches the lower-case code.
    EXPECT_EQ(Run(c, "select * from consult where master_id = '1' and category = 'cot009'")->RecordCount(), 2);
    EXPECT_EQ(Run(c, "select * from kinds where current")->RecordCount(), 1);
    EXPECT_EQ(Run(c, "select * from kinds where not current")->RecordCount(), 1);
}

TEST_F(Provider, BindsParametersAndRunsStatementsWithoutRows) {
    auto c = Open();
    auto rs = Run(c, "select text from pickitem where code like ? and auditflag = ?", {QVariant("SEX%"), QVariant(1)});
    ASSERT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ(rs->Fields("text").Value().toString(), "Female");
    // A typed value is only ever a value.
    EXPECT_EQ(Run(c, "select text from pickitem where code = ?", {QVariant("x' or '1'='1")})->RecordCount(), 0);
    // Two placeholders and one value: the command is refused instead of running with a null.
    EXPECT_EQ(Failure([&] { Run(c, "select text from pickitem where code = ? and text = ?", {QVariant("a")}); }).first,
              kErrMissingParameter);

    Command insert;
    insert.SetActiveConnection(c);
    insert.SetCommandText("insert into pickitem (code, text, auditflag) values (?, ?, 1)");
    insert.Parameters().Append("COT022");
    insert.Parameters().Append("Third party");
    long affected = 0;
    auto closed = insert.Execute(&affected);
    // An INSERT gives no rows, so Execute answers with a closed recordset and reports the row
    // count through its argument.
    EXPECT_EQ(closed->State(), adStateClosed);
    EXPECT_EQ(affected, 1);
    EXPECT_EQ(One(c, "Select dbo.PICK('COT022')").toString(), "Third party");
}

TEST_F(Provider, ReportsProviderFailuresWithSqliteText) {
    auto c = Open();
    const auto [number, text] = Failure([&] { Run(c, "select nosuchcolumn from pickitem"); });
    EXPECT_EQ(number, kProviderFailure);
    EXPECT_TRUE(text.contains("nosuchcolumn")) << text.toStdString();
    // A second statement in one text makes the whole call fail; the count of five below shows that
    // the DELETE did not run.
    EXPECT_EQ(Failure([&] { Run(c, "select 1; delete from pickitem"); }).first, kProviderFailure);
    EXPECT_EQ(One(c, "select count(*) from pickitem").toInt(), 5);
    EXPECT_EQ(Failure([&] { Run(c, "Select source_id From OPENTABLE(\"CB\", \"*\", \"REMINDER\")"); }).first,
              kProviderFailure);
    c->Close();
    EXPECT_EQ(c->State(), adStateClosed);
    EXPECT_NE(Failure([&] { Run(c, "select 1"); }).first, 0);
}

TEST_F(Provider, OpenFailsClearlyAndNeverCreatesADatabase) {
    auto openWith = [&](const QString& connectionString) {
        return Failure([&] {
            Connection c;
            c.SetConnectionString(connectionString);
            c.Open();
        });
    };
    EXPECT_EQ(openWith("Provider=SQLOLEDB; Data Source=''").first, kErrProviderNotFound);

    WriteRegistry(QString());  // no value
    auto [number, text] = openWith(kConnectionString);
    EXPECT_EQ(number, kProviderFailure);
    EXPECT_TRUE(text.contains("SystemInformationPath")) << text.toStdString();

    // Blanks count as no value, so the same message names the setting.
    WriteRegistry("   ");
    EXPECT_TRUE(openWith(kConnectionString).second.contains("SystemInformationPath"));

    WriteRegistry(dir_.filePath("nowhere"));
    EXPECT_TRUE(openWith(kConnectionString).second.contains("does not exist"));

    // The folder exists but holds no database. SQLite's plain open would create the file, so its
    // absence afterwards is checked as well.
    const QString empty = dir_.filePath("empty");
    QDir().mkpath(empty);
    WriteRegistry(empty);
    std::tie(number, text) = openWith(kConnectionString);
    EXPECT_EQ(number, kProviderFailure);
    EXPECT_TRUE(text.contains("nelvia.db")) << text.toStdString();
    EXPECT_FALSE(QFile::exists(empty + "/nelvia.db"));

    const QString corrupt = dir_.filePath("corrupt");
    QDir().mkpath(corrupt);
    QFile bad(corrupt + "/nelvia.db");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Bytes without the SQLite header. sqlite3_open does not read the file, so an error at Open
    // shows that Open itself goes on to read it.
    bad.write(QByteArray(4096, 'z'));
    bad.close();
    WriteRegistry(corrupt);
    std::tie(number, text) = openWith(kConnectionString);
    EXPECT_EQ(number, kProviderFailure);
    EXPECT_TRUE(text.contains("not a database")) << text.toStdString();

    // A data source in the connection string wins over the registry.
    auto c = std::make_shared<Connection>();
    // The registry still points at the corrupt folder, so a successful open proves which of the
    // two was used.
    c->SetConnectionString("Provider=NelOLEDB; Data Source='" + dataDir_ + "'");
    c->Open();
    EXPECT_EQ(c->DatabasePath(), dbPath_);
}

TEST_F(Provider, LockedDatabaseFailsAfterTheBusyTimeout) {
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath_.toUtf8().constData(), &holder), SQLITE_OK);
    // An exclusive transaction in rollback-journal mode shuts out readers too, so the other
    // connection cannot even read the schema.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE; INSERT INTO pickitem VALUES (99,'X','x',1);", nullptr, nullptr, nullptr),
              SQLITE_OK);
    const auto [number, text] = Failure([&] {
        Connection c;
        c.SetConnectionString(kConnectionString + "; Busy Timeout=100");
        c.Open();
    });
    EXPECT_EQ(number, kProviderFailure);
    EXPECT_TRUE(text.contains("locked")) << text.toStdString();
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(Open()->State(), adStateOpen);
}

}  // namespace

namespace {

// Another program's write: SQLite's answer, never waiting for a lock.
int WriteElsewhere(const QString& dbPath, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(dbPath.toUtf8().constData(), &db);
    sqlite3_busy_timeout(db, 0);
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc;
}

}  // namespace

TEST_F(Provider, ASnapshotReadsOneStateOfTheHostUntilItEnds) {
    // In WAL mode a writer can commit while a reader keeps its older view. With a rollback journal
    // the write below would be refused as busy, as a later test shows.
    ASSERT_EQ(WriteElsewhere(dbPath_, "PRAGMA journal_mode = WAL"), SQLITE_OK);
    auto c = Open();
    c->BeginReadSnapshot();
    EXPECT_TRUE(c->InReadSnapshot());
    EXPECT_EQ(One(c, "SELECT count(*) FROM consult").toInt(), 3);
    EXPECT_EQ(One(c, "Select dbo.STAFF(7)").toString(), "Dr Alan Hartley");
    // The host writes meanwhile: neither a new query, a repeated one nor a naming lookup sees it.
    ASSERT_EQ(WriteElsewhere(dbPath_, "INSERT INTO consult VALUES (13,1,'COT009','2025-07-01 10:00:00',7,1);"
                                      "UPDATE staff SET surname = 'Moved' WHERE entity_id = 7"),
              SQLITE_OK);
    EXPECT_EQ(One(c, "SELECT count(*) FROM consult").toInt(), 3);
    // The count above could come from a kept answer; this text is new, so it has to read the
    // database, and consult 13 must still be missing from it.
    EXPECT_EQ(One(c, "SELECT count(*) FROM consult WHERE master_id = 1").toInt(), 2);
    EXPECT_EQ(One(c, "Select dbo.STAFF(7)").toString(), "Dr Alan Hartley");
    c->EndReadSnapshot();
    EXPECT_FALSE(c->InReadSnapshot());
    EXPECT_EQ(One(c, "SELECT count(*) FROM consult").toInt(), 4);
    EXPECT_EQ(One(c, "Select dbo.STAFF(7)").toString(), "Dr Alan Moved");
}

TEST_F(Provider, RepeatedQueriesInASnapshotKeepTheirOwnAnswers) {
    auto c = Open();
    c->BeginReadSnapshot();
    // The same text with other values, or values of another type, is another question.
    struct Case {
        QVariant value;
        QVariant expected;
    };
    // Asking for 7, then 8, then 7 again shows that the values are part of what identifies a kept
    // answer. The text 7 finds the same row through the column's INTEGER affinity, so this case
    // alone cannot tell the types apart; the typeof queries below can.
    const Case cases[] = {{7, "Hartley"}, {8, "Nurse"}, {7, "Hartley"}, {99, QVariant()}, {QString("7"), "Hartley"}};
    for (const Case& k : cases) {
        auto rs = Run(c, "SELECT surname FROM staff WHERE entity_id = ?", {k.value});
        EXPECT_EQ(rs->Eof() ? QVariant() : rs->Fields(0).Value(), k.expected) << k.value.toString().toStdString();
    }
    auto typed = Run(c, "SELECT typeof(?)", {QString("7")});
    EXPECT_EQ(typed->Fields(0).Value().toString(), "text");
    typed = Run(c, "SELECT typeof(?)", {7});
    EXPECT_EQ(typed->Fields(0).Value().toString(), "integer");

    // A kept answer is a fresh recordset each time: reading one leaves the next at its start.
    auto first = Run(c, "SELECT code FROM pickitem ORDER BY code");
    // Moves the first recordset off row 0; the second must start there, on COT009, the lowest
    // code.
    first->MoveLast();
    auto second = Run(c, "SELECT code FROM pickitem ORDER BY code");
    EXPECT_EQ(second->Fields(0).Value().toString(), "COT009");

    // A write through the connection itself is seen by what follows it.
    Run(c, "UPDATE staff SET surname = ? WHERE entity_id = 7", {QString("Renamed")});
    auto after = Run(c, "SELECT surname FROM staff WHERE entity_id = ?", {7});
    EXPECT_EQ(after->Fields(0).Value().toString(), "Renamed");
    EXPECT_EQ(One(c, "Select dbo.STAFF(7)").toString(), "Dr Alan Renamed");
    EXPECT_TRUE(c->InReadSnapshot()) << "the snapshot goes on after the write";
    c->EndReadSnapshot();
    EXPECT_EQ(WriteElsewhere(dbPath_, "SELECT 1"), SQLITE_OK);
    // A new connection reads the new name, so the write was committed and not undone with the
    // snapshot.
    EXPECT_EQ(One(Open(), "SELECT surname FROM staff WHERE entity_id = 7").toString(), "Renamed") << "the write was kept";
}

// Lookups of the reference tables are kept into the next snapshot of the session (the next
// letter of a batch asks them again); anything that reads patients' data or the clock is asked
// afresh. A write anywhere, by another program or through the session, drops what was kept.
TEST_F(Provider, ReferenceLookupsLastUntilTheHostIsWritten) {
    // The cases that last read staff, pick items or organisations alone. One patient table in a
    // join is enough to rule a query out, and so is a clock function, whether the host's GETDATE
    // or SQLite's date('now').
    const struct {
        const char* sql;
        bool lasts;
    } cases[] = {
        {"SELECT surname FROM staff WHERE entity_id = 7", true},
        {"Select dbo.STAFF(7)", true},
        {"Select dbo.PICK('COT009')", true},
        {"SELECT name FROM organisation WHERE lower(name) LIKE 'boots%'", true},
        {"SELECT count(*) FROM consult", false},
        {"SELECT s.surname FROM consult c JOIN staff s ON s.entity_id = c.clinician WHERE c.entity_id = 10", false},
        {"Select dbo.PERSON(3)", false},
        {"Select GETDATE()", false},
        {"SELECT date('now')", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.sql);
        // A fresh session starts with no lasting answers, so the count of 1 or 0 belongs to this
        // query alone.
        EmptyConnectionPool();
        auto c = Open();
        c->BeginReadSnapshot();
        One(c, k.sql);
        EXPECT_EQ(c->LastingAnswers(), k.lasts ? 1 : 0);
    }

    const auto lookUp = [this](const ConnectionPtr& c) {
        c->BeginReadSnapshot();
        const QString surname = One(c, "SELECT surname FROM staff WHERE entity_id = 7").toString();
        c->EndReadSnapshot();
        return surname;
    };
    EmptyConnectionPool();
    auto c = Open();
    EXPECT_EQ(lookUp(c), "Hartley");
    const std::uint64_t session = c->SessionNumber();
    c->Close();
    c = Open();
    // With another session the lookup below would prove nothing about kept answers, so the test
    // stops here.
    ASSERT_EQ(c->SessionNumber(), session) << "the pooled session is taken back";
    EXPECT_EQ(lookUp(c), "Hartley");
    EXPECT_EQ(c->LastingAnswers(), 1);
    ASSERT_EQ(WriteElsewhere(dbPath_, "UPDATE staff SET surname = 'Elsewhere' WHERE entity_id = 7"), SQLITE_OK);
    EXPECT_EQ(lookUp(c), "Elsewhere") << "another program's write";
    ASSERT_EQ(WriteElsewhere(dbPath_, "UPDATE consult SET clinician = 8 WHERE entity_id = 11"), SQLITE_OK);
    c->BeginReadSnapshot();
    // The check is made as the snapshot begins: the write touched consult alone, yet the staff
    // answer is gone before a query is asked.
    EXPECT_EQ(c->LastingAnswers(), 0) << "any write, not only to the tables asked";
    c->EndReadSnapshot();
    Run(c, "UPDATE staff SET surname = ? WHERE entity_id = 7", {QString("Through")});
    EXPECT_EQ(lookUp(c), "Through") << "a write through the session outside any snapshot";
}

TEST_F(Provider, EndingOrClosingASnapshotFreesTheHostForWriters) {
    // A rollback-journal host: a reader holding its transaction blocks every writer.
    for (bool close : {false, true}) {
        auto c = Open();
        c->BeginReadSnapshot();
        One(c, "SELECT count(*) FROM consult");
        // The busy answer is needed first; without it the later success would not show that the
        // snapshot had ended.
        EXPECT_EQ(WriteElsewhere(dbPath_, "UPDATE consult SET auditflag = 1"), SQLITE_BUSY) << "no snapshot was held";
        // Close without EndReadSnapshot must give up the read transaction as well.
        if (close) c->Close();
        else c->EndReadSnapshot();
        EXPECT_EQ(WriteElsewhere(dbPath_, "UPDATE consult SET auditflag = 1"), SQLITE_OK) << (close ? "closed" : "ended");
    }
}

namespace {

// A connection to `dbPath` as a fill makes one: opened, asked a query, closed.
std::uint64_t UseAndClose(const QString& dbPath, const QString& extra = {}, const char* statement = nullptr) {
    Connection c;
    c.SetConnectionString("Provider=NelOLEDB; Data Source='" + dbPath + "'" + extra);
    c.Open();
    Command cmd;
    // The command wants a shared pointer, but the connection lives on the stack, so the deleter
    // does nothing; a normal one would try to delete a stack object.
    cmd.SetActiveConnection(std::shared_ptr<Connection>(&c, [](Connection*) {}));
    // The date literal makes the rewrite look up which columns hold dates, which the schema test
    // below relies on.
    cmd.SetCommandText("SELECT count(*) FROM consult WHERE eventdate > '01/01/2020'");
    cmd.Execute();
    if (statement) c.Execute(statement);
    const std::uint64_t number = c.SessionNumber();
    c.Close();
    return number;
}

}  // namespace

TEST_F(Provider, AClosedConnectionsSessionServesTheNextConnectionToTheSameFile) {
    const QString other = dir_.filePath("other.db");
    struct Case {
        const char* what;
        std::function<void()> between;
        QString options;
        bool reused;
        const char* statement = nullptr;  // run on the first connection
    };
    const Case cases[] = {
        {"the same file again", [] {}, "", true},
        {"after a write", [] {}, "", true, "UPDATE consult SET auditflag = 1"},
        {"pooling switched off", [] {}, "; OLE DB Services=-2", false},
        {"the pool emptied", [] { EmptyConnectionPool(); }, "", false},
        {"a setting changed on the handle", [] {}, "", false, "PRAGMA foreign_keys = ON"},
        {"a temporary table made", [] {}, "", false, "CREATE TEMP TABLE kept (x)"},
        {"another database put at the path",
         [&] {
             // The copy loses consult 12 and is then renamed over the path. A handle opened
             // earlier would go on reading the old file, so the session may not be reused. This
             // case changes dbPath_ for good and has to stay last.
             ASSERT_TRUE(QFile::copy(dbPath_, other));
             ASSERT_EQ(WriteElsewhere(other, "DELETE FROM consult WHERE entity_id = 12"), SQLITE_OK);
             ASSERT_EQ(::rename(other.toUtf8().constData(), dbPath_.toUtf8().constData()), 0);
         },
         "", false},
    };
    for (const Case& k : cases) {
        EmptyConnectionPool();
        const std::uint64_t first = UseAndClose(dbPath_, k.options, k.statement);
        k.between();
        const std::uint64_t second = UseAndClose(dbPath_, k.options);
        EXPECT_EQ(second == first, k.reused) << k.what;
    }
    // The replaced database is the one read.
    EXPECT_EQ(One(Open(), "SELECT count(*) FROM consult").toInt(), 2);

    // A few idle sessions at most.
    EmptyConnectionPool();
    for (int i = 0; i < 6; ++i) {
        const QString path = dir_.filePath(QStringLiteral("host%1.db").arg(i));
        ASSERT_TRUE(QFile::copy(dbPath_, path));
        UseAndClose(path);
    }
    EXPECT_EQ(PooledSessions(), 4);
    EmptyConnectionPool();
    EXPECT_EQ(PooledSessions(), 0);
}

TEST_F(Provider, APooledSessionSeesASchemaChangedWhileItWaited) {
    const std::uint64_t first = UseAndClose(dbPath_);  // knows consult's date columns
    // The waiting session has already loaded the columns, so it has to notice the ALTER TABLE
    // itself.
    ASSERT_EQ(WriteElsewhere(dbPath_, "ALTER TABLE consult ADD COLUMN seen DATE;"
                                      "UPDATE consult SET seen = '2025-03-05' WHERE entity_id = 10"),
              SQLITE_OK);
    auto c = Open();
    EXPECT_EQ(c->SessionNumber(), first);
    // A literal compared with the new date column is read as the host writes dates.
    EXPECT_EQ(One(c, "SELECT count(*) FROM consult WHERE seen = '05/03/2025'").toInt(), 1);
}

TEST_F(Provider, APooledSessionLeavesTheDatabaseToOtherPrograms) {
    ASSERT_EQ(WriteElsewhere(dbPath_, "PRAGMA journal_mode = WAL"), SQLITE_OK);
    auto c = Open();
    c->BeginReadSnapshot();
    One(c, "SELECT count(*) FROM consult");
    // Written with the snapshot still open, so Close has to end the snapshot and leave the write
    // committed.
    c->Execute("INSERT INTO consult VALUES (13,1,'COT009','2025-07-01 10:00:00',7,1)");
    c->Close();
    ASSERT_EQ(PooledSessions(), 1);
    // No lock: another program may take the whole database at once.
    EXPECT_EQ(WriteElsewhere(dbPath_, "BEGIN EXCLUSIVE; UPDATE consult SET auditflag = 1; COMMIT"), SQLITE_OK);
    // The write is in the database file itself, for a tool that copies the file alone.
    const QString copy = dir_.filePath("copy.db");
    // The copy takes the .db file without its -wal companion. Consult 13 has to have been moved
    // out of the write-ahead log by now, or the copy would count 3.
    ASSERT_TRUE(QFile::copy(dbPath_, copy));
    auto fromCopy = std::make_shared<Connection>();
    fromCopy->SetConnectionString("Provider=NelOLEDB; Data Source='" + copy + "'");
    fromCopy->Open();
    EXPECT_EQ(One(fromCopy, "SELECT count(*) FROM consult").toInt(), 4);
}

TEST_F(Provider, TheHostsClockIsTheOneOfTheConnectionUsingASession) {
    // Each clock stands at 1 January, 09:00, of the given year; the year is captured by value, so
    // the function can outlive this call.
    auto clock = [](int year) { return [year] { return QDateTime(QDate(year, 1, 1), QTime(9, 0)); }; };
    auto first = std::make_shared<Connection>();
    first->SetConnectionString(kConnectionString);
    first->SetNow(clock(2020));
    first->Open();
    EXPECT_EQ(One(first, "Select YEAR(GETDATE())").toInt(), 2020);
    const std::uint64_t session = first->SessionNumber();
    first->Close();
    // Destroys the connection and the clock it held. The pooled session lives on and must not keep
    // pointing at that clock.
    first.reset();

    struct Case {
        const char* what;
        int before;  // 0: no clock set
        int after;
        int expected;
    };
    const int thisYear = QDate::currentDate().year();
    const Case cases[] = {
        {"set before opening", 2021, 0, 2021},
        {"set after opening", 0, 2022, 2022},
        {"set before and after", 2021, 2023, 2023},
        {"never set: the system clock", 0, 0, thisYear},
    };
    // Each connection is destroyed at the end of its turn and the session goes back to the pool,
    // so the number stays the same from case to case. The last case would read 2023 if the
    // previous clock had stuck.
    for (const Case& k : cases) {
        auto c = std::make_shared<Connection>();
        c->SetConnectionString(kConnectionString);
        if (k.before) c->SetNow(clock(k.before));
        c->Open();
        EXPECT_EQ(c->SessionNumber(), session) << k.what;
        if (k.after) c->SetNow(clock(k.after));
        EXPECT_EQ(One(c, "Select YEAR(GETDATE())").toInt(), k.expected) << k.what;
    }
}
