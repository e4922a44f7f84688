// The stand-in host: its schema answers the host queries the letters make, the demo practice is
// the same for the same seed, and its rows hang together. The tool is run as a program.
#include "host/host.h"
#include "tests/common/scoped_env.h"
#include "platform/ado/ado.h"
#include "tests/common/run_program.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <vector>

namespace {

// This day goes into the options of the generated practices, and the date checks further down
// repeat it as literal SQL text and as the tool's --today argument. A change here needs the same
// change in those strings, or rows near the end of the range will be judged against the wrong day.
const QDate kToday(2026, 3, 10);

// Each object owns one SQLite handle from constructor to destructor, so pass it by reference
// rather than copying it: a copy would close the same handle twice. The tests also use it as a
// temporary, which closes the file at the end of the full expression.
class Db {
public:
    explicit Db(const QString& path) {
        // Read-only mode without the create flag makes a missing file an open error instead of a
        // new empty database. ADD_FAILURE is used because the ASSERT macros return from the
        // function, which a constructor does not allow. The failure is recorded and the test runs
        // on.
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << path.toStdString();
    }
    // SQLite wants the handle closed even when opening failed, and closing a null handle does
    // nothing, so no check is needed. A plain close refuses while statements are still open, which
    // is why Rows finalizes its own.
    ~Db() { sqlite3_close(db_); }
    // Rows of a query as text, columns joined by '|'; an error gives one row "ERROR: ...".
    std::vector<std::string> Rows(const std::string& sql) const {
        std::vector<std::string> rows;
        sqlite3_stmt* st = nullptr;
        // The length -1 makes SQLite read up to the terminating zero, and just the first statement
        // of the text is compiled. When this fails no statement exists, so the early return has
        // nothing to finalize.
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            rows.push_back(std::string("ERROR: ") + sqlite3_errmsg(db_));
            return rows;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                if (i) row += '|';
                // The returned pointer lasts only until the next step or finalize, so the text is
                // copied into the row at once. A SQL NULL comes back as a null pointer and is
                // written as the word NULL: the values 1, NULL and x give "1|NULL|x".
                const unsigned char* t = sqlite3_column_text(st, i);
                row += t ? reinterpret_cast<const char*>(t) : "NULL";
            }
            rows.push_back(row);
        }
        sqlite3_finalize(st);
        return rows;
    }
    // Reads the first cell of the first row as a number. No row and a failed query both give -1,
    // which no real count can equal, so a misspelt table fails an expectation of zero instead of
    // passing it. The query must yield text that starts with a number, otherwise stoll throws.
    long long Count(const std::string& sql) const {
        const auto r = Rows(sql);
        return r.empty() || r[0].rfind("ERROR", 0) == 0 ? -1 : std::stoll(r[0]);
    }
    // Hashes the rows of each table so that two databases can be compared by content rather than
    // by file bytes. Tables are taken by name and rows by rowid, because without a fixed order
    // equal content could give different hashes. SQLite's internal tables are left out. Each table
    // must have a rowid.
    QByteArray Digest() const {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (const auto& table : Rows("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name"))
            for (const auto& row : Rows("SELECT * FROM " + table + " ORDER BY rowid")) hash.addData(QByteArray::fromStdString(row));
        return hash.result().toHex();
    }

private:
    sqlite3* db_ = nullptr;
};

// Fills in the size, the seed and the fixed day and leaves the other options at their defaults.
// Tests that want to replace an existing host set force on the result themselves.
host::PracticeOptions Options(int patients, std::uint64_t seed) {
    host::PracticeOptions o;
    o.patients = patients;
    o.seed = seed;
    o.today = kToday;
    return o;
}

// One practice shared by the read-only tests.
class Practice : public ::testing::Test {
protected:
    // GoogleTest runs this once before the first test of a suite. The folder must exist before the
    // practice is written into it. Exact counts and minimums in the tests below rest on these 60
    // patients and seed 7. Provider inherits this function but is a suite of its own, so it gets a
    // freshly generated practice through the same static pointers.
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        summary_ = new host::PracticeSummary(host::CreatePractice(dir_->path(), Options(60, 7)));
    }
    // Deleting the QTemporaryDir also removes the folder and the databases in it, so no test may
    // keep a path beyond its suite. The pointers are left dangling until the next suite's set-up
    // assigns them again.
    static void TearDownTestSuite() {
        delete summary_;
        delete dir_;
    }
    // Being static, this needs no test object, just the folder made in the suite's set-up. That
    // lets Provider call it while its own members are still being initialised.
    static QString Path(const char* name) { return QDir(dir_->path()).filePath(QLatin1String(name)); }
    static QTemporaryDir* dir_;
    static host::PracticeSummary* summary_;
};
QTemporaryDir* Practice::dir_ = nullptr;
host::PracticeSummary* Practice::summary_ = nullptr;

TEST(Schema, LoadsIntoAnEmptyDatabaseWithEveryTableAndDataAreaView) {
    QTemporaryDir dir;
    const QString path = dir.filePath("empty.db");
    host::CreateHostDatabase(path);
    Db db(path);
    // The comparison with 0 checks two things at once: a table or view that exists and is empty
    // counts 0, while a missing one makes the query fail and gives -1.
    for (const char* name : {"patient", "consult", "staff", "practice", "newadd", "telephone", "entity", "format",
                             "clinical", "test", "bp", "therapy", "repeats", "recall", "refer", "imms", "immuform",
                             "letters", "attachment", "newread", "drug", "pickitem", "link", "person", "reminder",
                             "groups", "slotapp", "problems", "pf_current", "general", "clin_srch", "emed3",
                             "weight", "score", "hba1c", "organisation", "department"}) {
        EXPECT_EQ(db.Count(std::string("SELECT count(*) FROM ") + name), 0) << name;
    }
    // The first call has already made the file, so a second call on the same path has to throw
    // instead of adding to or replacing the database.
    EXPECT_THROW(host::CreateHostDatabase(path), host::Error);
}

// Host queries of the letters in the plain SQL the provider hands to SQLite (dialect rewrites
// and provider functions aside): each must run, and find rows in the demo practice.
TEST_F(Practice, AnswersTheHostQueriesOfTheLetters) {
    Db db(Path(host::kDatabaseFile));
    // Each query is paired with the least number of rows it must return, not an exact number, so
    // the generator may add data without breaking the test. Rows are counted, not values: the last
    // query counts consultations per clinician, and its 1 means at least one clinician group. In
    // the pick list query, substr turns a code such as COT009 into 009.
    const struct { const char* sql; long long atLeast; } queries[] = {
        {"SELECT entity_id FROM consult WHERE master_id = '1' AND category = 'COT022' AND auditflag = 1 ", 1},
        {"Select * from patient WHERE patient.entity_id = 1 AND auditflag = 1 ", 1},
        {"Select * from newadd where auditflag=1 and master_ty=1 and master_id=1 and category='ADD001' ", 1},
        {"Select * from telephone where auditflag=1 and master_ty=1 and master_id=1 order by sysdate desc, source_ty desc", 3},
        {"Select entity_id FROM practice WHERE category = 'PRA001' AND auditflag = 1", 1},
        {"Select number, telephone.category as ptype , house_name, house_no, road_name, local_name, town_name, "
         "county_nam, postcode FROM newadd LEFT JOIN telephone ON telephone.auditflag=1 and newadd.auditflag = 1 and "
         "telephone.master_ty=61 and newadd.master_id = telephone.master_id WHERE newadd.master_ty = 61 And "
         "newadd.master_id = 1 AND newadd.category = 'ADD001' AND newadd.auditflag = 1 ", 2},
        {"Select mnemonic, name, dbf, is_clinical from entity where auditflag=1 and mnemonic like 'CLIN%' order by mnemonic", 2},
        {"Select mnemonic, name, dbf, is_clinical from entity where auditflag=1 and mnemonic like 'PF_CURR%' order by mnemonic", 1},
        {"Select mnemonic, format_str from format where auditflag=1 and mnemonic='PF_CURRENT' and category='FMT001'", 1},
        {"Select mnemonic, name, dbf, is_clinical from entity where auditflag=1 and (name like '%Weight%' or name like '% weight%') order by mnemonic", 1},
        {"Select *  from clinical where auditflag=1 and master_id=1 and category<> 'SED006' and (read_code LIKE 'C10%' or (read_code >= 'G30' and read_code <= 'G3z'))", 1},
        {"Select *, start_rnge || '-' || end_rnge as lab_range  from hba1c where auditflag=1 and master_id=1 and eventdate >= '2020-01-01' order by num_result desc", 4},
        {"Select * from repeats where auditflag=1 and master_id=1 and inactive=0 and max_issues<>0  order by bnf_code", 2},
        {"Select *  from therapy where auditflag=1 and master_id=1 and issue_no>0  order by eventdate desc", 1},
        {"Select *  from problems where auditflag=1 and master_id=1 and current order by eventdate desc", 2},
        {"Select *  from pf_current where auditflag=1 and master_id=1 order by eventdate desc", 2},
        {"Select *  from general where auditflag=1 and master_id=1 and (priority=1 or priority=2) order by eventdate desc", 2},
        {"Select *  from letters where auditflag=1 and master_id=1 and (lettertype LIKE 'LET003') and LOWER(filename) not like '%.xxx' ", 1},
        {"Select *  from attachment where auditflag=1 and master_id=1 and LOWER(filename) not like '%.xxx' ", 1},
        {"Select *  from emed3 where auditflag=1 and master_id=2 order by eventdate desc", 2},
        {"Select consult.*, format_str from consult left join format on mnemonic='CONSULT' and format.category='FMT001' "
         "where consult.auditflag=1 and master_id = 1 and  consult.category='COT009' order by eventdate desc", 1},
        {"select mnemonic, format_str, * from clinical left join format on format.auditflag=1 and "
         "clinical.entity_ty=format.format_ty and format.category='FMT001' where clinical.auditflag=1 and consult_id = "
         "(select max(consult_id) from clinical where master_id = 1 and entity_ty = 1003) and master_id = 1 "
         "and (issue_no is NULL or issue_no = 0) order by topic asc, eventdate desc, clinical.sysdate desc", 1},
        {"Select sysdate,from_id,to_id,to_ty,link,text as relationship from link where auditflag =1 and from_id = 1 and link = 'LNK001'", 2},
        {"Select sysdate,entity_id,title,surname,forename from person where auditflag = 1 and entity_id = (select to_id from link where from_id = 1 and to_ty = 58 limit 1)", 1},
        {"Select sysdate,category,number from telephone where auditflag = 1 and master_ty = 58 and master_id = (select to_id from link where from_id = 1 and to_ty = 58 limit 1) order by category, sysdate asc", 2},
        {"Select source_id, source_ty, reminder from reminder where master_id = 1 and active = 'Y'", 4},
        {"Select * from groups where entity_id = 1 and auditflag = 1", 1},
        {"Select * from slotapp where auditflag = 1 and pat_id = 1 and slotdate > '20200101' order by slotdate desc", 2},
        {"select mnemonic, name, entity_id from entity where auditflag=1 and mnemonic like 'UREA%' ", 1},
        {"select test.*, entity.name, format.mnemonic  from test left join format on test.auditflag=format.auditflag and "
         "test.entity_ty = format.format_ty left join entity on entity.auditflag=format.auditflag and "
         "test.entity_ty=entity.entity_id where test.auditflag=1 and master_id=1 and (test.entity_ty=2001 or "
         "test.entity_ty=2002) and format.category='FMT001' order by eventdate desc, entity_ty asc", 8},
        {"select format_str, entity.name, entity.dbf from format left join entity on entity.auditflag=format.auditflag "
         "and entity.mnemonic = format.mnemonic where format.mnemonic = 'WEIGHT' and format.auditflag=1 and category ='FMT001' "
         "order by format.mnemonic", 1},
        {"select eventdate, weightkg, bmi from weight where auditflag=1 and master_id = 1 and eventdate >= '2020-01-01' order by eventdate asc", 2},
        {"select eventdate, systolic, diastolic from bp where auditflag=1 and master_id = 1 order by eventdate asc", 2},
        {"Select * from drug where drug_code='ATEN50' and formulary=0", 1},
        {"Select recalldate,_recalldate from recall where auditflag=1 and entity_id=(select max(entity_id) from recall)", 1},
        {"Select * from newread where auditflag=1 and master_id=0 and read_code='C10F.'", 1},
        {"select sysdate, start_time, end_time, clinician, category, eventdate, entity_id  from consult where master_id = 1 "
         "and auditflag = 1 and end_time is NULL order by sysdate desc", 1},
        {"Select RIGHT_CODE from (select substr(code,4,3) as RIGHT_CODE, text as description, code from pickitem where "
         "auditflag=1 and substr(code,1,3)='COT' order by substr(code,4,1) asc, description asc)", 15},
        {"select distinct immscode, name from immuform where auditflag = 1 and immscode like 'FLU%'", 1},
        {"select name, read_code, nameorder, generic, discontinu from drug where nameorder like 'ATEN%' and formulary = '0' "
         "and read_code <> '' and main = 1 and suppress = 0", 2},
        {"select name, read_code from drug where nameorder like 'ATENOLOL%' and strength = 50 and formulary = '0' and main = 1 and suppress = 0", 1},
        {"Select count(auditflag) as consults, clinician from consult where auditflag=1 and master_id=1 and category in ('COT009','COT010','COT002') group by clinician", 1},
    };
    for (const auto& q : queries) {
        const auto rows = db.Rows(q.sql);
        // A query that fails to compile ends the test here, with SQLite's message and the query
        // text in the output. An empty result is not an error and passes this line; the emptiness
        // test also keeps rows[0] from being read when there is no row. The row minimum is a
        // softer check, so one short answer does not hide the others.
        ASSERT_FALSE(!rows.empty() && rows[0].rfind("ERROR", 0) == 0) << rows[0] << "\n" << q.sql;
        EXPECT_GE(static_cast<long long>(rows.size()), q.atLeast) << q.sql;
    }
}

TEST_F(Practice, CatalogueHoldsTheHostsOwnFormats) {
    Db db(Path(host::kDatabaseFile));
    const auto fitNote = db.Rows("SELECT format_str FROM format WHERE mnemonic='EMED3' AND category='FMT001' AND auditflag=1");
    // The size has to be asserted before element 0 is read: no matching format would leave the
    // vector empty, and two would make the comparison depend on row order.
    ASSERT_EQ(fitNote.size(), 1u);
    // The lone quotation mark after CLINICIAN belongs to the stored text and is its eightieth
    // character. Tidying it away breaks both this comparison and the length check that follows.
    EXPECT_EQ(fitNote[0], "MED3+EVENTDATE+READ_TERM+(\"  for: \"+OFF_FOR)+(\" until: \"+ENDDATE)+\" \"+CLINICIAN\"");
    EXPECT_EQ(fitNote[0].size(), 80u);
    // The data area exists under this mnemonic but no format does. The letters' queries above look
    // its format up as PF_CURRENT, so the two spellings have to stay different.
    EXPECT_EQ(db.Count("SELECT count(*) FROM entity WHERE mnemonic='PF_CURR'"), 1);
    EXPECT_EQ(db.Count("SELECT count(*) FROM format WHERE mnemonic='PF_CURR'"), 0);
    EXPECT_EQ(db.Count("SELECT count(*) FROM format WHERE format_str LIKE '%+SYSTOLIC+\"/\"+DIASTOLIC+%'"), 1);
    // Two wordings for the same pair of fields must both exist, each in exactly one format: this
    // one with "Issued:" and "maximum", the next with "of". Merging them would make one of the
    // counts 0.
    EXPECT_EQ(db.Count("SELECT count(*) FROM format WHERE format_str LIKE '%+(\" Issued:\"+NUM_ISSUES)+\" maximum \"+MAX_ISSUES+\" allowed\"+%'"), 1);
    EXPECT_EQ(db.Count("SELECT count(*) FROM format WHERE format_str LIKE '%+NUM_ISSUES+(\" of \"+MAX_ISSUES)+%'"), 1);
    // Every test area prints through a TEST format that holds TEXT between two fields.
    EXPECT_EQ(db.Count("SELECT count(*) FROM entity e LEFT JOIN format f ON f.format_ty=e.entity_id AND f.category='FMT001' "
                       "AND f.auditflag=1 WHERE e.dbf='TEST.DBF' AND (f.format_str IS NULL OR f.format_str NOT LIKE 'TEST+%+TEXT+%')"), 0);
    // A data area whose source file is unknown, and one without any format.
    EXPECT_GE(db.Count("SELECT count(*) FROM entity e JOIN format f ON f.mnemonic=e.mnemonic WHERE e.dbf IS NULL"), 1);
    // A format may be filed under the mnemonic itself or under the mnemonic with ENT added:
    // PF_CURR with ENT gives PF_CURRENT, so that area counts as having a format. At least one area
    // with a source file must have neither.
    EXPECT_GE(db.Count("SELECT count(*) FROM entity e WHERE e.dbf IS NOT NULL AND NOT EXISTS "
                       "(SELECT 1 FROM format f WHERE f.mnemonic=e.mnemonic OR f.mnemonic=e.mnemonic||'ENT')"), 1);
    // Every data area with a source file can be read by its mnemonic.
    for (const auto& m : db.Rows("SELECT lower(mnemonic) FROM entity WHERE auditflag=1 AND dbf IS NOT NULL AND "
                                 "mnemonic NOT IN ('PATIENT','PRACTICE','PF_CURR','REPEATS','CONSULT','PROBLEMS')"))
        EXPECT_GE(db.Count("SELECT count(*) FROM " + m), 0) << m;
}

// Three practices of 25 patients share the same day, so the seed is the one input that differs.
// The first two must hash alike, and the third guards against a generator that ignores its seed. A
// database that cannot be opened is reported by Db itself, so two failed opens cannot pass as
// equal.
TEST(Generator, SameSeedGivesTheSamePracticeAndAnotherSeedAnother) {
    QTemporaryDir a, b, c;
    host::CreatePractice(a.path(), Options(25, 42));
    host::CreatePractice(b.path(), Options(25, 42));
    host::CreatePractice(c.path(), Options(25, 43));
    const QByteArray da = Db(QDir(a.path()).filePath(host::kDatabaseFile)).Digest();
    EXPECT_EQ(da, Db(QDir(b.path()).filePath(host::kDatabaseFile)).Digest());
    EXPECT_NE(da, Db(QDir(c.path()).filePath(host::kDatabaseFile)).Digest());
    // The second database is compared between equal seeds alone. Nothing here requires its content
    // to change with the seed.
    EXPECT_EQ(Db(QDir(a.path()).filePath(host::kGqlFile)).Digest(), Db(QDir(b.path()).filePath(host::kGqlFile)).Digest());
}

TEST_F(Practice, RowsBelongToExistingPatientsAndConsultations) {
    Db db(Path(host::kDatabaseFile));
    EXPECT_EQ(db.Count("SELECT count(*) FROM patient"), 60);
    // The two ids are joined as text before Count reads them as one number: lowest id 1 and
    // highest id 60 give "160", hence 160. Changing the size of the shared practice changes this
    // value as well as the count above.
    EXPECT_EQ(db.Count("SELECT min(entity_id) || max(entity_id) FROM patient"), 160);
    // Each query counts rows whose reference leads nowhere, so the right answer is 0. For links
    // and addresses the type column picks the table: 58 stands for a row in person, 1 for one in
    // patient. The consultation check uses IS NOT rather than <>, because a missing consultation
    // leaves NULL on one side and <> would then skip the row. Patient 1 is exempt from the group
    // check on reminders.
    const char* orphans[] = {
        "SELECT count(*) FROM clinical WHERE master_id NOT IN (SELECT entity_id FROM patient)",
        "SELECT count(*) FROM consult WHERE master_id NOT IN (SELECT entity_id FROM patient)",
        "SELECT count(*) FROM repeats WHERE master_id NOT IN (SELECT entity_id FROM patient)",
        "SELECT count(*) FROM problems WHERE master_id NOT IN (SELECT entity_id FROM patient)",
        "SELECT count(*) FROM newadd WHERE master_ty=1 AND master_id NOT IN (SELECT entity_id FROM patient)",
        "SELECT count(*) FROM telephone WHERE master_ty=1 AND master_id NOT IN (SELECT entity_id FROM patient)",
        "SELECT count(*) FROM newadd WHERE master_ty=58 AND master_id NOT IN (SELECT entity_id FROM person)",
        "SELECT count(*) FROM link WHERE from_id NOT IN (SELECT entity_id FROM patient)",
        "SELECT count(*) FROM link WHERE to_ty=58 AND to_id NOT IN (SELECT entity_id FROM person)",
        "SELECT count(*) FROM link WHERE to_ty=1 AND to_id NOT IN (SELECT entity_id FROM patient)",
        "SELECT count(*) FROM reminder WHERE master_id NOT IN (SELECT entity_id FROM patient)",
        "SELECT count(*) FROM slotapp WHERE pat_id NOT IN (SELECT entity_id FROM patient)",
        // every journal entry sits in a consultation of its own patient
        "SELECT count(*) FROM clinical c LEFT JOIN consult k ON k.entity_id=c.consult_id WHERE k.master_id IS NOT c.master_id",
        // every journal entry's data area has an output format, the join the consultation view makes
        "SELECT count(*) FROM clinical c WHERE NOT EXISTS (SELECT 1 FROM format f WHERE f.format_ty=c.entity_ty AND "
        "f.category='FMT001' AND f.auditflag=1)",
        "SELECT count(*) FROM clinical WHERE recall_id IS NOT NULL AND recall_id NOT IN (SELECT entity_id FROM recall)",
        "SELECT count(*) FROM clinical WHERE repeat_id IS NOT NULL AND repeat_id NOT IN (SELECT entity_id FROM repeats WHERE master_id=clinical.master_id)",
        "SELECT count(*) FROM clinical WHERE drug_code IS NOT NULL AND drug_code NOT IN (SELECT drug_code FROM drug)",
        "SELECT count(*) FROM clinical WHERE read_code IS NOT NULL AND read_code NOT IN (SELECT read_code FROM newread)",
        "SELECT count(*) FROM patient WHERE usual_gp NOT IN (SELECT entity_id FROM staff WHERE auditflag=1)",
        "SELECT count(*) FROM consult WHERE clinician NOT IN (SELECT entity_id FROM staff WHERE auditflag=1)",
        "SELECT count(*) FROM reminder WHERE source_ty='RST002' AND source_id NOT IN (SELECT entity_id FROM groups) AND master_id<>1",
    };
    // A query that no longer compiles gives -1 and so fails here too, with its text in the
    // message.
    for (const char* q : orphans) EXPECT_EQ(db.Count(q), 0) << q;
    // Coded values are codes of the host's pick lists.
    for (const char* q : {"SELECT DISTINCT sex FROM patient", "SELECT DISTINCT category FROM consult",
                          "SELECT DISTINCT category FROM clinical", "SELECT DISTINCT category FROM telephone",
                          "SELECT DISTINCT role FROM staff", "SELECT DISTINCT source_ty FROM reminder",
                          "SELECT DISTINCT lettertype FROM clinical WHERE lettertype IS NOT NULL",
                          "SELECT DISTINCT mediatype FROM clinical WHERE mediatype IS NOT NULL",
                          "SELECT DISTINCT qualifier FROM clinical WHERE qualifier IS NOT NULL",
                          "SELECT DISTINCT title FROM person"})
        for (const auto& code : db.Rows(q)) EXPECT_EQ(db.Count("SELECT count(*) FROM pickitem WHERE code='" + code + "'"), 1) << q << " " << code;
}

TEST_F(Practice, DatesAreSaneAndThirdPartyConsultationsExist) {
    Db db(Path(host::kDatabaseFile));
    EXPECT_GE(db.Count("SELECT count(*) FROM consult WHERE category='COT022' AND auditflag=1"), 3);
    EXPECT_GE(db.Count("SELECT count(*) FROM clinical WHERE category='SED006'"), 3);
    // Each query counts rows that break a rule, so all must give 0. Dates are compared as text,
    // which works because year, month and day come in that order. Upper bounds on event times
    // carry 23:59, since a value with a time sorts after the bare date of the same day. For the
    // leaving date, substr cuts the time off instead. The BMI check allows for rounding: 81 kg at
    // 1.80 m is 25.0, so 24.9 to 25.1 passes.
    const char* bad[] = {
        "SELECT count(*) FROM patient WHERE dob > '2026-03-10' OR dob < '1920-01-01' OR accept < dob OR accept > '2026-03-10'",
        "SELECT count(*) FROM patient WHERE out_date IS NOT NULL AND (out_date < accept OR out_date > '2026-03-10')",
        "SELECT count(*) FROM consult c JOIN patient p ON p.entity_id=c.master_id WHERE c.eventdate < p.dob OR c.eventdate > '2026-03-10 23:59'",
        "SELECT count(*) FROM clinical c JOIN patient p ON p.entity_id=c.master_id WHERE c.eventdate < p.dob OR c.eventdate > '2026-03-10 23:59'",
        "SELECT count(*) FROM clinical c JOIN patient p ON p.entity_id=c.master_id WHERE p.out_date IS NOT NULL AND substr(c.eventdate,1,10) > p.out_date",
        "SELECT count(*) FROM clinical WHERE eventdate NOT GLOB '[12][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9]*'",
        "SELECT count(*) FROM slotapp WHERE slotdate NOT GLOB '[12][0-9][0-9][0-9][01][0-9][0-3][0-9]' OR slottime NOT GLOB '[0-2][0-9][0-5][0-9]'",
        "SELECT count(*) FROM clinical WHERE entity_ty IN (SELECT entity_id FROM entity WHERE dbf='TEST.DBF') AND (num_result IS NULL OR units IS NULL)",
        "SELECT count(*) FROM bp WHERE auditflag=1 AND (systolic <= diastolic OR systolic > 250 OR diastolic < 40)",
        "SELECT count(*) FROM weight WHERE abs(bmi - weightkg / (height * height)) > 0.1",
    };
    for (const char* q : bad) EXPECT_EQ(db.Count(q), 0) << q;
}

TEST_F(Practice, DemoPatientsCarryTheirStories) {
    Db db(Path(host::kDatabaseFile));
    // This must stop the test when it fails, because the next line reads the first element. The
    // story checks below are tied to fixed patient ids, so the order in which demo patients are
    // created matters.
    ASSERT_GE(summary_->demoPatients.size(), 5);
    EXPECT_EQ(summary_->demoPatients[0].id, 1);
    // Patient 1: diabetic, hypertensive, smoker, two HbA1c results on one day.
    EXPECT_EQ(db.Count("SELECT count(*) FROM problems WHERE master_id=1 AND current AND read_code IN ('C10F.','G20..')"), 2);
    EXPECT_GE(db.Count("SELECT count(*) FROM smoking WHERE master_id=1 AND smoker=1"), 1);
    // The inner query groups the results by the first ten characters of the event date, which
    // drops the time, and keeps days with more than one result. The outer count is therefore a
    // number of days, not of results.
    EXPECT_GE(db.Count("SELECT count(*) FROM (SELECT substr(eventdate,1,10) d FROM hba1c WHERE master_id=1 GROUP BY d HAVING count(*) > 1)"), 1);
    EXPECT_GE(db.Count("SELECT count(*) FROM test WHERE master_id=1"), 40);
    EXPECT_EQ(db.Count("SELECT count(*) FROM telephone WHERE master_id=1 AND master_ty=1 AND category='COM004'"), 2);
    // Patient 4 left in 2020, born 1950; patient 3 has a nine-digit CHI number.
    EXPECT_EQ(db.Rows("SELECT dob || ' ' || out_date FROM patient WHERE entity_id=4")[0], "1950-06-20 2020-08-03");
    // Rows gives text, so the length is compared with the string "9".
    EXPECT_EQ(db.Rows("SELECT length(chi_no) FROM patient WHERE entity_id=3")[0], "9");
    // Patient 5 is the one with an empty journal. Giving this patient any clinical row would lose
    // that case.
    EXPECT_EQ(db.Count("SELECT count(*) FROM clinical WHERE master_id=5"), 0);
}

TEST_F(Practice, StoredLettersAndJetFilesAreInPlace) {
    Db db(Path(host::kDatabaseFile));
    const QString letters = Path(host::kLettersFolder);
    int missing = 0, found = 0;
    // Letters of patient 1 are left out of this search.
    for (const auto& name : db.Rows("SELECT filename FROM letters WHERE master_id > 1")) {
        // A letter may lie directly in the letters folder or in a subfolder named after the first
        // three characters of its name, as with WHI/WHI000002.cli. The conditional picks one of
        // the two counters and the increment applies to the one picked.
        const QString n = QString::fromStdString(name);
        (QFile::exists(letters + '/' + n) || QFile::exists(letters + '/' + n.left(3) + '/' + n) ? found : missing)++;
    }
    EXPECT_EQ(missing, 0);
    // Without this the loop could pass by finding no letters at all.
    EXPECT_GT(found, 0);
    EXPECT_TRUE(QFile::exists(letters + "/WHI/WHI000002.cli"));
    // The mail-merge data source converted templates are attached to, with its field names.
    QFile source(Path("shared/WordProc/TEMPLATE/MMRefer.txt"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // Reads just the header line and compares its beginning, so further field names may follow
    // these three.
    EXPECT_TRUE(source.readLine().startsWith("\"Title\",\"Forename\",\"Surname\""));
    QFile old(letters + "/WHI000003.cli");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // The length 4 is passed because the pattern ends in a zero byte. Built from the literal
    // alone, the QByteArray would stop at that zero and hold three bytes, which could not equal
    // the four read. The scan check below needs the length for the same reason.
    EXPECT_EQ(old.read(4), QByteArray("\x20\x03\x01\x00", 4));
    QFile docx(letters + "/WHI000001.cli");
    ASSERT_TRUE(docx.open(QIODevice::ReadOnly));
    EXPECT_EQ(docx.read(2), QByteArray("PK"));
    for (const auto& name : db.Rows("SELECT filename FROM attachment"))
        EXPECT_TRUE(QFile::exists(Path(host::kAttachmentsFolder) + '/' + QString::fromStdString(name))) << name;
    // Both signatures that are never embedded, an empty letter, and attachments of several kinds.
    QFile scan(letters + "/WHI000006.cli");
    ASSERT_TRUE(scan.open(QIODevice::ReadOnly));
    EXPECT_EQ(scan.read(4), QByteArray("\x01\xC0\x0C\x00", 4));
    EXPECT_EQ(QFileInfo(letters + "/WHI000004.cli").size(), 0);
    // Each attachment is matched by its first four bytes, so the content has to fit the extension
    // and not merely the name. These patterns hold no zero byte, so no length is needed. In the
    // PNG pattern the hex escape ends before the P, which is not a hex digit.
    for (const auto& [name, magic] : {std::pair{"WHI_ECG_01.pdf", "%PDF"}, std::pair{"WHI_FOOT_01.png", "\x89PNG"},
                                      std::pair{"WHI_PHYSIO_01.docx", "PK\x03\x04"}}) {
        QFile f(Path(host::kAttachmentsFolder) + '/' + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(f.read(4), QByteArray(magic)) << name;
    }

    Db gql(Path(host::kGqlFile));
    EXPECT_GE(gql.Count("SELECT count(*) FROM CDSSSearches"), 5);
    EXPECT_GT(gql.Count("SELECT max(length(ReminderText)) FROM CDSSSearches"), 100);
    Db appoint(Path(host::kAppointFile));
    Db hostDb(Path(host::kDatabaseFile));
    // The staff ids and the owners sit in separate database files, so no SQL join is made: the ids
    // are read from one file and looked up one by one in the other. The count must be exactly 1,
    // so a missing owner and a duplicate both fail.
    for (const auto& owner : hostDb.Rows("SELECT DISTINCT staff_id FROM slotapp"))
        EXPECT_EQ(appoint.Count("SELECT count(*) FROM Owners WHERE id=" + owner), 1) << owner;
    // A slot stores its type three higher than the id in SlotTypes, so type 5 refers to id 2. The
    // subtraction is done in the query, before the lookup.
    for (const auto& type : hostDb.Rows("SELECT DISTINCT type - 3 FROM slotapp"))
        EXPECT_EQ(appoint.Count("SELECT count(*) FROM SlotTypes WHERE id=" + type), 1) << type;
}

TEST_F(Practice, RegistryFilePointsAtTheHost) {
    QFile f(Path(host::kRegistryFile));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.startsWith("REGEDIT4"));
    EXPECT_TRUE(text.contains("[HKEY_LOCAL_MACHINE\\Software\\NelviaSystem]"));
    // The expected path is Qt's absolute form, with forward slashes, of the folder the practice
    // was created in. The shared drive is checked further down as the subfolder "shared" of that
    // same path, so both entries have to move together.
    EXPECT_TRUE(text.contains(QStringLiteral("\"SystemInformationPath\"=\"%1\"").arg(QDir(dir_->path()).absolutePath())));
    EXPECT_TRUE(text.contains("\"RegistrySequence\"=dword:000001cc"));
    EXPECT_TRUE(text.contains(QStringLiteral("\"SharedDrivePath\"=\"%1/shared\"").arg(QDir(dir_->path()).absolutePath())));
}

// The sizes tell the outcomes apart. After a practice of 3 the same call must throw, and a forced
// one of 4 must leave exactly 4 patients: 3 would mean the old data stayed, 7 that the new was
// added to it.
TEST(Generator, RefusesAnExistingHostUnlessForced) {
    QTemporaryDir dir;
    host::CreatePractice(dir.path(), Options(3, 1));
    EXPECT_THROW(host::CreatePractice(dir.path(), Options(3, 1)), host::Error);
    auto forced = Options(4, 1);
    forced.force = true;
    EXPECT_EQ(host::CreatePractice(dir.path(), forced).patients, 4);
    EXPECT_EQ(Db(QDir(dir.path()).filePath(host::kDatabaseFile)).Count("SELECT count(*) FROM patient"), 4);
    EXPECT_THROW(host::CreatePractice(dir.path(), Options(0, 1)), host::Error);
}

// The folder holds a "shared" directory with a user's file but no host. Force may replace an
// existing host, yet must not take over a folder of other origin, so the call has to throw even
// with it set.
TEST(Generator, LeavesAForeignSharedFolderAlone) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("shared"));
    QFile own(dir.filePath("shared/notes.txt"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("mine");
    // Closing writes the buffered text to disk, so the file is complete before the generator meets
    // it.
    own.close();
    auto forced = Options(2, 1);
    forced.force = true;
    EXPECT_THROW(host::CreatePractice(dir.path(), forced), host::Error);
    EXPECT_TRUE(QFile::exists(dir.filePath("shared/notes.txt")));
    // The refusal must also leave no host behind, so a failed call cannot be mistaken for a
    // finished practice later.
    EXPECT_FALSE(host::HostExists(dir.path()));
}

// ---- through the host's provider: query texts exactly as the letters send them

class Provider : public Practice {
protected:
    // Set while the fixture object is being built, which is after the suite's set-up has made the
    // practice and before a test body can open a connection through Ask.
    qmtest::ScopedEnv registry{"QUILLMARKS_REGISTRY", Path(host::kRegistryFile)};
    // Rows of the answer, each as "field=value" pairs of the named fields.
    std::vector<QString> Ask(const QString& sql, const QStringList& fields) {
        auto connection = std::make_shared<ado::Connection>();
        connection->SetConnectionString("Provider=NelOLEDB; Data Source=''; Location=''; User ID=''; Password=''");
        connection->Open(QString(), QString(), -1);
        ado::Command command;
        command.SetActiveConnection(connection);
        command.SetCommandText(sql);
        ado::RecordsetPtr rs = command.Execute();
        std::vector<QString> rows;
        // The state is tested before Eof because in ADO a closed recordset has no position to ask
        // about. A command that yields no open recordset thus gives an empty vector.
        for (; rs->State() == ado::adStateOpen && !rs->Eof(); rs->MoveNext()) {
            QStringList cells;
            for (const QString& f : fields) cells << rs->Fields(f).Value().toString();
            rows.push_back(cells.join('|'));
        }
        return rows;
    }
};

TEST_F(Provider, PracticeAndPatientDetailsQueries) {
    // The alias is written in the "name = expression" form, and the id is asked for as Entity_Id
    // although the query spells it entity_id. The test therefore also holds the provider to
    // finding fields regardless of case.
    auto practice = Ask("Select entity_id , PracticeTitle = dbo.PRACTICE(entity_id) FROM practice "
                        "WHERE category = 'PRA001' AND auditflag = 1", {"Entity_Id", "PracticeTitle"});
    ASSERT_EQ(practice.size(), 1u);
    EXPECT_EQ(practice[0], "1|RIVERSIDE MEDICAL PRACTICE");
    auto phones = Ask("Select number, telephone.category as ptype , house_name, house_no, road_name, local_name, "
                      "town_name, county_nam, postcode FROM newadd LEFT JOIN telephone ON telephone.auditflag=1 and "
                      "newadd.auditflag = 1 and telephone.master_ty=61 and newadd.master_id = telephone.master_id "
                      "WHERE newadd.master_ty = 61 And newadd.master_id = 1 AND newadd.category = 'ADD001' AND "
                      "newadd.auditflag = 1 ", {"ptype", "number", "house_name", "postcode"});
    // The query has no ORDER BY, so the expected row is searched for among all rows instead of
    // being taken from a fixed position.
    EXPECT_NE(std::find(phones.begin(), phones.end(), "COM003|0113 496 0501|RIVERSIDE HEALTH CENTRE|LS21 3AB"), phones.end());
    auto patient = Ask("Select *,dbo.STAFF(reg_gp) as reggp, dbo.STAFF(usual_gp) as usualgp, dbo.ORGANISATION(pref_pharm) "
                       "as rxsend from patient WHERE patient.entity_id = 1 AND auditflag = 1 ",
                       {"forename1", "SurName", "usualgp", "newNHSno"});
    ASSERT_EQ(patient.size(), 1u);
    // The last field is matched by its first three digits alone, as this is a prefix comparison
    // over the joined row. The earlier fields have to match in full.
    EXPECT_TRUE(patient[0].startsWith("ARTHUR|WHITFIELD|Dr Alan Hartley|999")) << patient[0].toStdString();
    auto seen = Ask("Select count(auditflag) as consults, doctor from ( Select staff.auditflag,  clinician, "
                    "dbo.STAFF(clinician) as doctor, dbo.ROL(staff.role) as role, dbo.PICK(category) as consultation "
                    "from consult left join staff on clinician=staff.entity_id where consult.auditflag=1 and "
                    "staff.auditflag=1 and master_id=1 and (dbo.ROL(staff.role) like '%Partner%' or "
                    "dbo.ROL(staff.role) like '%Registrar%') and eventdate >=DATEADD(Year,-2,GETDATE())  and "
                    "(dbo.PICK(category) like '%Visit%' or dbo.PICK(category) like'%Surgery%' or dbo.PICK(category) "
                    "like '%Telephone%') order by doctor desc ) as GPAppts group by doctor order by consults desc",
                    {"doctor"});
    EXPECT_FALSE(seen.empty());
    EXPECT_EQ(Ask("SELECT entity_id FROM consult WHERE master_id = '1' AND category = 'COT022' AND auditflag = 1 ",
                  {"Entity_Id"}).size() >= 1, true);
    // A select without a table must still answer. Comparing whole vectors checks that there is
    // exactly one row as well as its text.
    EXPECT_EQ(Ask("Select dbo.PICK('SEX002') as dboItem", {"dboItem"}), std::vector<QString>{"Female"});
}

TEST_F(Provider, RecordQueriesOfTheDataAreas) {
    auto bp = Ask("Select *, dbo.CONCATSPACE(systolic,'/',diastolic) as bp_reading  from bp  where auditflag=1 and "
                  "master_id=1 order by eventdate desc", {"bp_reading"});
    ASSERT_FALSE(bp.empty());
    EXPECT_TRUE(bp[0].contains('/')) << bp[0].toStdString();
    EXPECT_FALSE(Ask("Select *, dbo.CONCATSPACE(num_issues,'/',max_issues) as issue_seq from repeats  where "
                     "auditflag=1 and master_id=1 and inactive=0 and max_issues<>0  order by bnf_code", {"issue_seq"}).empty());
    // The date bound is written with slashes here, while the plain SQL list above uses year-first
    // text for the same query. The range is built by a provider function instead of the ||
    // operator used there.
    auto tests = Ask("Select *, dbo.CONCATSPACE('(',start_rnge,'-',end_rnge,')') as lab_range  from hba1c where "
                     "auditflag=1 and master_id=1 and eventdate >= '01/01/2020' order by num_result desc",
                     {"num_result", "lab_range"});
    // section('|', 1) takes everything after the first separator, which is the range without the
    // result before it. With the spaces removed, a value such as "( 20 - 42 )" becomes "(20-42)".
    ASSERT_GE(tests.size(), 4u);
    // The provider joins the range with spaces; the letters' formatting closes them up.
    EXPECT_TRUE(tests[0].section('|', 1).remove(' ') == "(20-42)") << tests[0].toStdString();
    EXPECT_GE(Ask("Select *  from problems where auditflag=1 and master_id=1 and current order by eventdate desc",
                  {"read_code"}).size(), 2u);
    EXPECT_GE(Ask("Select *  from emed3 where auditflag=1 and master_id=2 order by eventdate desc", {"off_for"}).size(), 2u);
    // The join condition names no consultation column, so every consultation gets the same format
    // text beside it. Were there several active or inactive formats with this mnemonic and
    // category, each consultation would appear once per format.
    auto consults = Ask("Select consult.*,dbo.PICK(consult.category) as condesc, format_str from consult left join "
                        "format on mnemonic='CONSULT' and format.category='FMT001' where consult.auditflag=1 and "
                        "master_id = 1 and  consult.category='COT009' order by eventdate desc", {"condesc", "format_str"});
    ASSERT_FALSE(consults.empty());
    EXPECT_EQ(consults[0], "Surgery Consultation|CONSULT+EVENTDATE+CATEGORY+LOCATION+CLINICIAN");
    // The text runs straight from 'FMT001' into "order" with no space between. The closing quote
    // ends the literal, so the query still parses; keep it so, since these queries are to reach
    // the provider exactly as the letters send them.
    auto tot = Ask("select test.*, entity.name, format.mnemonic  from test left join format on "
                   "test.auditflag=format.auditflag and test.entity_ty = format.format_ty left join entity on "
                   "entity.auditflag=format.auditflag and test.entity_ty=entity.entity_id where test.auditflag=1 and "
                   "master_id=1 and ((test.entity_ty=2001 or test.entity_ty=2002)) and format.category='FMT001'"
                   "order by eventdate desc, entity_ty asc", {"Entity_Ty", "Num_Result"});
    EXPECT_GE(tot.size(), 8u);
    // The output column takes the name of the column it is computed from. The condition has to see
    // the stored code LNK001, while the result shows the translated word "Contact", so the
    // provider must not put the alias into the WHERE clause.
    auto links = Ask("Select sysdate,from_id,to_id,to_ty,dbo.PICK(link) as link,text as relationship from link "
                     "where auditflag =1 and from_id = 1 and link = 'LNK001'", {"link", "relationship"});
    ASSERT_GE(links.size(), 2u);
    EXPECT_TRUE(links[0].startsWith("Contact|<Contact><Relationship Carer=")) << links[0].toStdString();
    EXPECT_GE(Ask("Select source_id, source_ty, reminder from reminder where master_id = 1 and active = 'Y'",
                  {"source_ty"}).size(), 4u);
    EXPECT_GE(Ask("Select * from slotapp where auditflag = 1 and pat_id = 1 and slotdate > '20200101' order by "
                  "slotdate desc", {"slotdate"}).size(), 2u);
}

// ---- the tool

struct ToolRun {
    int code;
    QString out, err;
};

// Runs the built program with the test's own environment, to which the entries of env are added or
// whose values they replace. Most calls leave env empty. The exit code and both output streams
// come back together, so a test can show the error text when the code is wrong.
ToolRun Tool(const QStringList& args, const QMap<QString, QString>& env = {}) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (auto it = env.begin(); it != env.end(); ++it) e.insert(it.key(), it.value());
    p.setProcessEnvironment(e);
    const qmtest::ProgramResult r = qmtest::RunProgram(p, qmtest::BuiltProgram(QStringLiteral("quillmarks-host")), args);
    return {r.exit, r.out, r.err};
}

TEST(Tool, CreateRefusesToOverwriteAndForceReplaces) {
    QTemporaryDir dir;
    // This subfolder does not exist yet, so the first create has to make it. The later runs then
    // meet a host that is really there.
    const QString d = dir.filePath("host");
    ToolRun r = Tool({"create", d, "--patients", "6", "--seed", "3", "--today", "2026-03-10"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Mr Arthur James Whitfield")) << r.out.toStdString();
    EXPECT_TRUE(QFile::exists(d + "/nelvia.db") && QFile::exists(d + "/GQL.mdb") && QFile::exists(d + "/Appoint0.mdb") &&
                QFile::exists(d + "/registry.reg"));
    r = Tool({"create", d, "--patients", "6"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("--force")) << r.err.toStdString();
    // Asking for 7 patients instead of 6 lets the final count show that the old practice was
    // replaced, not kept.
    r = Tool({"create", d, "--patients", "7", "--force", "--today", "2026-03-10"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(Db(d + "/nelvia.db").Count("SELECT count(*) FROM patient"), 7);
}

TEST(Tool, RejectsBadInputWithExitOne) {
    QTemporaryDir dir;
    // Each entry breaks one rule of the command line: no command, an unknown one, no folder, a
    // patient number that is no number or is zero, an option without its value, a date in the
    // wrong form, a malformed seed, an unknown option, and two folders. A new option with a value
    // to check belongs here as well.
    const QStringList bad[] = {
        {},
        {"frobnicate"},
        {"create"},
        {"create", dir.filePath("a"), "--patients", "none"},
        {"create", dir.filePath("a"), "--patients", "0"},
        {"create", dir.filePath("a"), "--patients"},
        {"create", dir.filePath("a"), "--today", "10/03/2026"},
        {"create", dir.filePath("a"), "--seed", "-x"},
        {"create", dir.filePath("a"), "--colour", "red"},
        {"create", dir.filePath("a"), dir.filePath("b")},
    };
    for (const auto& args : bad) {
        const ToolRun r = Tool(args);
        EXPECT_EQ(r.code, 1) << args.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << args.join(' ').toStdString();
    }
    // Several of the rejected calls name this folder, so its absence shows that arguments are
    // checked before anything is written.
    EXPECT_FALSE(QFile::exists(dir.filePath("a")));
    // Help is a success: exit code 0 and the text on standard output, where the failures above
    // have to write to standard error. It must also work after a command whose folder is missing.
    for (const QStringList& help : {QStringList{"--help"}, QStringList{"create", "--help"}}) {
        const ToolRun r = Tool(help);
        EXPECT_EQ(r.code, 0);
        EXPECT_TRUE(r.out.contains("usage: quillmarks-host")) << r.out.toStdString();
    }
}

TEST(Tool, SqlRunsAHostQueryThroughTheProvider) {
    QTemporaryDir dir;
    const QString d = dir.filePath("host");
    ASSERT_EQ(Tool({"create", d, "--patients", "3", "--today", "2026-03-10"}).code, 0);
    ToolRun r = Tool({"sql", d, "Select entity_id, dbo.STAFF(usual_gp) as gp, dob, forename2 from patient "
                                "where entity_id <= 2 order by entity_id"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // Four lines are expected: the header, two patients and the row count. Empty parts were
    // skipped in the split, so the final line break adds no fifth. The size is asserted because
    // fixed positions are read next.
    ASSERT_EQ(lines.size(), 4) << r.out.toStdString();
    EXPECT_EQ(lines[0], "entity_id (3)\tgp (200)\tdob (135)\tforename2 (200)");
    EXPECT_EQ(lines[1], "1\tDr Alan Hartley\t1956-03-14\tJAMES");
    EXPECT_EQ(lines[3], "(2 rows)");
    // The query picks a journal text that contains a carriage return, and the output may not
    // contain one, so the tool has to convert or drop it when printing a cell.
    r = Tool({"sql", d, "Select text from clinical where master_id = 1 and text like '%' || char(13) || '%' limit 1"});
    EXPECT_EQ(r.code, 0);
    EXPECT_FALSE(r.out.contains('\r'));
    // The four failures are a table that does not exist, a missing query, a folder without a host,
    // and a query of blanks.
    const QStringList bad[] = {{"sql", d, "Select nothing from nowhere"}, {"sql", d}, {"sql", dir.filePath("none"), "Select 1"},
                               {"sql", d, "  "}};
    for (const auto& args : bad) {
        r = Tool(args);
        EXPECT_EQ(r.code, 1) << args.join(' ').toStdString();
        // Two prefixes are accepted because an error may be reported under the program's name
        // alone or with the command added.
        EXPECT_TRUE(r.err.startsWith("quillmarks-host: ") || r.err.startsWith("quillmarks-host sql: "))
            << r.err.toStdString();
    }
    EXPECT_EQ(Tool({"sql", "--help"}).code, 0);
}

TEST(Tool, SelectTakesOnlyAPatientTheHostHas) {
    QTemporaryDir dir;
    const QString d = dir.filePath("host");
    ASSERT_EQ(Tool({"create", d, "--patients", "3", "--today", "2026-03-10"}).code, 0);
    // The practice has patients 1 to 3, so 2 can be selected and 999 cannot. The last case passes
    // the parent of the host folder, which exists but holds no host itself.
    const struct { QStringList args; int code; } cases[] = {
        {{"select", d, "--patient", "2"}, 0},
        {{"select", d, "--patient", "0"}, 0},  // nobody
        {{"select", d, "--patient", "999"}, 1},
        {{"select", dir.path(), "--patient", "1"}, 1},  // a folder without a host
    };
    for (const auto& c : cases) {
        const ToolRun r = Tool(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
        if (c.code != 0) EXPECT_TRUE(r.err.startsWith("quillmarks-host: ")) << r.err.toStdString();
    }
    EXPECT_TRUE(Tool({"select", d, "--patient", "999"}).err.contains("no patient 999"));
}

}  // namespace
