// FindEntity / GetEntity against the stand-in host's catalogue of data areas.
#include "server/records/tests/records_fixture.h"

#include "server/records/entity_lookup.h"

using namespace rectest;

namespace {

// Gathers what FindEntity hands back through its reference parameters, so that a test can check
// them together after one call.
struct Found {
    bool ok = false;
    QString name, title, dbf, fieldList;
    bool clinical = false;
};

// The name and title go in as typed and may be overwritten by the call, which is why they are
// placed in the result first. With firstOnly set, descriptive names are not searched.
Found Lookup(RecordsHost& h, const QString& typed, const QString& title = {}, bool firstOnly = false) {
    Found f;
    f.name = typed;
    f.title = title;
    auto ctx = h.Lookup();
    f.ok = qm::FindEntity(ctx, f.name, f.title, f.dbf, f.fieldList, f.clinical, firstOnly);
    return f;
}

class EntityLookupTest : public ::testing::Test {
protected:
    RecordsHost host;
};

// The name comes back in lower case however it was typed, while the dbf name stays in capitals. An
// abbreviation is completed to the full mnemonic, so PF_CURRE and Pf_Curren both end as
// pf_current. For serum_globulin the cut after ten characters leaves serum_glob, which is itself
// the mnemonic.
TEST_F(EntityLookupTest, MnemonicsAndAbbreviationsInAnyCase) {
    struct Case {
        const char* typed;
        const char* name;
        const char* title;
        const char* dbf;
    } cases[] = {
        {"clinical", "clinical", "Clinical entries", "CLINICAL.DBF"},
        {"CLINICAL", "clinical", "Clinical entries", "CLINICAL.DBF"},
        // CLINOLD is audited out and CLINSYS has no source file: CLINICAL is the first candidate.
        {"Clin", "clinical", "Clinical entries", "CLINICAL.DBF"},
        {"pf_current", "pf_current", "Current problems", "PROBLEMS.DBF"},
        {"PF_CURRE", "pf_current", "Current problems", "PROBLEMS.DBF"},
        {"Pf_Curren", "pf_current", "Current problems", "PROBLEMS.DBF"},
        {"hba1c", "hba1c", "HbA1c", "TEST.DBF"},
        // Only the first ten characters take part in the mnemonic query.
        {"serum_globulin", "serum_glob", "Serum globulin", "TEST.DBF"},
    };
    for (const Case& c : cases) {
        const Found f = Lookup(host, QString::fromLatin1(c.typed));
        EXPECT_TRUE(f.ok) << c.typed;
        EXPECT_EQ(f.name, QString::fromLatin1(c.name)) << c.typed;
        EXPECT_EQ(f.title, QString::fromLatin1(c.title)) << c.typed;
        EXPECT_EQ(f.dbf, QString::fromLatin1(c.dbf)) << c.typed;
        EXPECT_TRUE(f.clinical) << c.typed;
    }
    EXPECT_TRUE(host.reporter.reports().empty());
}

// The field list opens with the source name, followed by the columns; quoted text such as " mmHg"
// is kept as an item of its own. A title passed in is not replaced by the catalogue's. The consult
// lookup shows that an area can be found and still not be clinical.
TEST_F(EntityLookupTest, FillsTheConvertedFormatAndKeepsAWrittenTitle) {
    const Found f = Lookup(host, QStringLiteral("bp"), QStringLiteral("Blood pressure readings"));
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.title, "Blood pressure readings");
    EXPECT_EQ(f.fieldList, "BP+EVENTDATE+BP_READING+\" mmHg\"+TEXT");
    const Found consult = Lookup(host, QStringLiteral("consult"));
    ASSERT_TRUE(consult.ok);
    EXPECT_FALSE(consult.clinical);
}

TEST_F(EntityLookupTest, DescriptiveNamesOnlyOutsideConditions) {
    // No mnemonic begins with HISTORY; "Medical history" holds it as a later word.
    const Found byName = Lookup(host, QStringLiteral("history"));
    ASSERT_TRUE(byName.ok);
    EXPECT_EQ(byName.name, "general");
    const Found inCondition = Lookup(host, QStringLiteral("history"), {}, /*firstOnly=*/true);
    EXPECT_FALSE(inCondition.ok);
    EXPECT_EQ(inCondition.name, "history") << "a failed lookup leaves the name as typed";
}

// A failed lookup must leave the title as it was and the dbf name empty. The last two names
// contain a quote, and one also a wildcard and a condition; they have to end as plain misses, not
// match some other area.
TEST_F(EntityLookupTest, AreasWithoutSourceFileOrFormatAreNeverChosen) {
    for (const char* typed : {"clinsys", "auditlog", "bpamb", "nosuchthing", "o'neil", "x%' or 1=1 --"}) {
        const Found f = Lookup(host, QString::fromLatin1(typed), QStringLiteral("kept"));
        EXPECT_FALSE(f.ok) << typed;
        EXPECT_EQ(f.title, "kept") << typed;
        EXPECT_TRUE(f.dbf.isEmpty()) << typed;
    }
    EXPECT_TRUE(host.reporter.reports().empty());
}

TEST_F(EntityLookupTest, GetEntitySkipsAProviderFailureSilentlyAndReportsOthers) {
    auto ctx = host.Lookup();
    // The list is preset so that a failed call can be seen to leave it alone.
    QString name, list = QStringLiteral("unchanged");
    EXPECT_FALSE(qm::GetEntity(ctx, QStringLiteral("Select mnemonic, format_str from no_such_table"), name, list,
                               QStringLiteral("CLINICAL")));
    EXPECT_TRUE(host.reporter.reports().empty()) << "the provider's general failure is not reported";
    EXPECT_EQ(list, "unchanged");

    // A result without the format column is another fault: it reaches the error window.
    EXPECT_FALSE(qm::GetEntity(ctx, QStringLiteral("Select mnemonic from format where mnemonic='CLINICAL'"), name,
                               list, QStringLiteral("CLINICAL")));
    ASSERT_EQ(host.reporter.reports().size(), 1u);
    EXPECT_EQ(host.reporter.reports()[0].label, "GetEntity");

    // The expected list begins with PROBLEMS, the source name given as the last argument. The
    // mnemonic is returned in capitals here, whereas FindEntity gives its callers the lower-case
    // form.
    EXPECT_TRUE(qm::GetEntity(ctx,
                              QStringLiteral("Select mnemonic, format_str from format where auditflag=1 and "
                                             "mnemonic='PF_CURRENT' and category='FMT001'"),
                              name, list, QStringLiteral("PROBLEMS")));
    EXPECT_EQ(name, "PF_CURRENT");
    EXPECT_EQ(list, "PROBLEMS+EVENTDATE+READ_TERM+SIGNIFICANCE+TEXT");
}

// A lookup takes two steps, and their order shows in the log. The typed pf_curre is put in
// capitals and matched as a prefix in the entity table; the mnemonic found there, PF_CURRENT, is
// then matched exactly in the format table to get its field list. Both lines carry the GetEntity
// label although FindEntity was called.
TEST_F(EntityLookupTest, ShowsEachQueryOnTheSqlLine) {
    Lookup(host, QStringLiteral("pf_curre"));
    const auto lines = host.SqlLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "GetEntity: Select mnemonic, name, dbf, is_clinical from entity where auditflag=1 and "
                        "mnemonic like 'PF_CURRE%' order by mnemonic");
    EXPECT_EQ(lines[1], "GetEntity: Select mnemonic, format_str from format where auditflag=1 and "
                        "mnemonic='PF_CURRENT' and category='FMT001'");
}

}  // namespace
