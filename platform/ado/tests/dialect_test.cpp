// The host dialect rewrite: what changes, and that string literals never do.
#include "platform/ado/ado.h"
#include "platform/ado/host_dialect.h"

#include <gtest/gtest.h>

// GoogleTest finds this by the argument's type, so it has to stay in QString's own namespace, the
// global one; without it a failed comparison would not print the text itself.
inline void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }

using ado::RewriteHostSql;
using ado::SchemaInfo;

namespace {

// Table columns and date columns are what the rewrite goes by. category, auditflag and sysdate sit
// in several tables, which gives the join cases something to settle; dateColumns holds bare names,
// with no table attached.
SchemaInfo Schema() {
    SchemaInfo s;
    s.columns["consult"] = {"entity_id", "master_id", "category", "eventdate", "clinician", "auditflag", "sysdate"};
    s.columns["staff"] = {"entity_id", "title", "forename", "surname", "role", "category", "auditflag", "sysdate"};
    s.columns["clinical"] = {"entity_id", "entity_ty", "master_id", "consult_id", "eventdate", "category",
                             "read_code", "text", "auditflag", "sysdate", "topic"};
    s.columns["format"] = {"entity_id", "format_ty", "mnemonic", "format_str", "category", "auditflag", "sysdate"};
    s.columns["pickitem"] = {"entity_id", "code", "text", "auditflag"};
    s.dateColumns = {"eventdate", "sysdate", "dob"};
    return s;
}

QString Rw(const QString& sql) { return RewriteHostSql(sql, Schema()); }

struct Case {
    const char* host;
    const char* sqlite;
};

// Fragments without a SELECT are enough for some cases. A + becomes || where a string literal
// stands in the chain, while a + b and signed numbers stay arithmetic. Placeholders are numbered
// from left to right, and a TOP count moves to the end of its own SELECT as LIMIT.
TEST(HostDialect, RewritesHostForms) {
    // Date bounds get a time or not depending on the operator, because SQLite compares them as
    // text and 2020-02-01 sorts before 2020-02-01 00:00:00. After > or <= the literal carries
    // midnight, so a midnight stored either way falls on the same side; after >= the bare day does
    // the same. A literal on the left follows the mirrored operator, and BETWEEN takes a bare
    // lower bound and a midnight upper one.
    const Case cases[] = {
        {"Select dbo.PICK('SEX001') as dboItem", "Select PICK('SEX001') as dboItem"},
        {"Select entity_id , PracticeTitle = dbo.PRACTICE(entity_id) FROM practice",
         "Select entity_id , PRACTICE(entity_id) AS PracticeTitle FROM practice"},
        {"select [a] = 1, b = (select max(x) from t) from u", "select 1 AS [a], (select max(x) from t) AS b from u"},
        {"Select TOP 5 code from pickitem order by code", "Select code from pickitem order by code LIMIT 5"},
        {"select * from (select top (2) code from pickitem) as p", "select * from (select code from pickitem LIMIT 2) as p"},
        {"Select RIGHT(code,3) as read_code from pickitem where LEFT(code,3)='COT'",
         "Select QM_RIGHT(code,3) as read_code from pickitem where QM_LEFT(code,3)='COT'"},
        {"select ISNULL(text,'') , LEN(code) from pickitem", "select IFNULL(text,'') , QM_LEN(code) from pickitem"},
        {"where eventdate >=DATEADD(Year,-2,GETDATE())", "where eventdate >=DATEADD('Year',-2,GETDATE())"},
        {"select DATEDIFF(day, dob, GETDATE())", "select DATEDIFF('day', dob, GETDATE())"},
        {"where eventdate > '01/02/2020'", "where eventdate > '2020-02-01 00:00:00'"},
        {"where eventdate >= '01/02/2020'", "where eventdate >= '2020-02-01'"},
        {"where eventdate <= '01/02/2020'", "where eventdate <= '2020-02-01 00:00:00'"},
        {"where '31/12/2019' <= consult.eventdate", "where '2019-12-31' <= consult.eventdate"},
        {"where eventdate between '1/2/2020' and '28/02/2020'", "where eventdate between '2020-02-01' and '2020-02-28 00:00:00'"},
        {"where '31/12/2019' < eventdate", "where '2019-12-31 00:00:00' < eventdate"},
        {"where sysdate < '05/06/2021 13:45'", "where sysdate < '2021-06-05 13:45:00'"},
        {"select 'Dr ' + surname + ', ' + forename from staff", "select 'Dr ' || surname || ', ' || forename from staff"},
        {"select surname + ' ' + dbo.PICK(role) from staff", "select surname || ' ' || PICK(role) from staff"},
        {"select a + b, 1 + 2, -3 + +4 from t", "select a + b, 1 + 2, -3 + +4 from t"},
        {"select code from pickitem where code = ? and text like ?", "select code from pickitem where code = ?1 and text like ?2"},
        {"select x from t; ", "select x from t; "},
    };
    for (const Case& c : cases) EXPECT_EQ(Rw(c.host), QString(c.sqlite)) << c.host;
}

// An unqualified name found in two joined tables gets the name of the first table in FROM that has
// it, or its alias where one is given. master_id and clinician stay bare in the first case, as
// staff has neither.
TEST(HostDialect, QualifiesColumnsSharedByJoinedTables) {
    const Case cases[] = {
        // category is in both consult and staff: the first table's is meant.
        {"select dbo.PICK(category) from consult left join staff on clinician=staff.entity_id "
         "where consult.auditflag=1 and master_id=5",
         "select PICK(consult.category) from consult left join staff on clinician=staff.entity_id "
         "where consult.auditflag=1 and master_id=5"},
        // Aliases qualify; an ORDER BY alias of the select list is left alone.
        {"select c.eventdate, category as kind from clinical c join format f on c.entity_ty=f.format_ty "
         "where category<>'SED006' order by kind, sysdate desc",
         "select c.eventdate, c.category as kind from clinical c join format f on c.entity_ty=f.format_ty "
         "where c.category<>'SED006' order by kind, c.sysdate desc"},
        // Subqueries are scopes of their own; a derived table's columns are not second-guessed.
        {"Select count(auditflag) as consults, doctor from ( Select staff.auditflag, dbo.STAFF(clinician) as doctor "
         "from consult left join staff on clinician=staff.entity_id where category like '%Visit%' ) as GPAppts "
         "group by doctor",
         "Select count(auditflag) as consults, doctor from ( Select staff.auditflag, STAFF(clinician) as doctor "
         "from consult left join staff on clinician=staff.entity_id where consult.category like '%Visit%' ) as GPAppts "
         "group by doctor"},
        // One table: nothing to qualify.
        {"select category from consult where category='COT009'", "select category from consult where category='COT009'"},
    };
    for (const Case& c : cases) EXPECT_EQ(Rw(c.host), QString(c.sqlite)) << c.host;
}

// Whatever a literal holds - quotes, "dbo.", "=", "+", brackets, words the rewrite looks
// for, or a date that is not compared with a date column - it reaches SQLite as written.
TEST(HostDialect, StringLiteralsPassUnchanged) {
    // Doubled quotes stand for a quote inside the literal, so the rewrite may not end a string at
    // the first one. The date here stays as typed since text, code and title are not date columns;
    // the same text beside eventdate is rewritten above.
    const char* literals[] = {
        "'O''Brien'",
        "'dbo.PICK(x)'",
        "'a = b'",
        "'PracticeTitle = dbo.PRACTICE(1)'",
        "'01/02/2020'",
        "'TOP 5'",
        "'LEFT(code,3)'",
        "'[bracketed]'",
        "'x'' + ''y'",
        "'-- not a comment'",
        "'/* nor this */'",
        "'?'",
        "'DATEADD(Year,-2,GETDATE())'",
        "'OPENTABLE(\"CB\")'",
        "''",
    };
    for (const char* lit : literals) {
        // As a select item, compared with a text column, and compared with a non-date column.
        const QString l = QString::fromUtf8(lit);
        const QString q1 = "select " + l + " as v from pickitem";
        const QString q2 = "select code from pickitem where text = " + l + " and code <> " + l;
        // title is in staff alone, so it gains no prefix, and the literal stands last, where
        // endsWith can check it.
        const QString q3 = "select code from consult left join staff on clinician=staff.entity_id where title = " + l;
        EXPECT_TRUE(Rw(q1).contains(l)) << lit << " -> " << Rw(q1).toStdString();
        // Both copies must come through, so the count is compared with the one in the source.
        EXPECT_EQ(Rw(q2).count(l), q2.count(l)) << lit << " -> " << Rw(q2).toStdString();
        EXPECT_TRUE(Rw(q3).endsWith("= " + l)) << lit << " -> " << Rw(q3).toStdString();
    }
}

TEST(HostDialect, RefusesWhatItCannotRun) {
    // OPENTABLE has no counterpart in SQLite, and 31 February is no date. Left as typed, the
    // second would be compared character by character with yyyy-MM-dd values and quietly give
    // wrong rows.
    const char* refused[] = {
        "Select source_id FROM (Select [source_id] = B64([SOURCE_ID]) From OPENTABLE(\"CB\", \"*\", \"REMINDER\") ) AS r",
        "select * from consult where eventdate > '31/02/2020'",
    };
    for (const char* q : refused) {
        // The try block is here because the error number is checked as well as the throw;
        // ADD_FAILURE is reached when Rw returns.
        try {
            Rw(q);
            ADD_FAILURE() << "accepted: " << q;
        } catch (const ado::Error& e) {
            EXPECT_EQ(e.number(), ado::kProviderFailure) << q;
        }
    }
}

}  // namespace
