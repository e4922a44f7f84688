// The stand-in host's filer: what its schema lets through, and what a filing writes into the
// host database.
#include "host/host_filer.h"

#include "host/host.h"
#include "host/sqlite_db.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The root element is left open here. Whoever uses this must add the closing tag, as Message does.
const QString kHeader = QStringLiteral(
    "<?xml version='1.0' encoding='UTF-8'?> <nelvia_filer xmlns:xsi='http://www.w3.org/2000/10/XMLSchema-instance' "
    "xsi:noNamespaceSchemaLocation='NelviaFiler.xsd'>");

// The order is header, options, patient, body. The order matters to the schema: a case below puts
// data before the patient and expects a refusal. The patient is text, so that tests can pass " 1"
// with its leading blank as well as "abc".
QString Message(const QString& patient, const QString& body, const QString& header = QString()) {
    return kHeader + header + "<options><validation> 2</validation></options><patient><patient_id>" + patient +
           "</patient_id></patient>" + body + "</nelvia_filer>";
}

QString Data(const QString& code, const QString& attributes) {
    return "<data><process>Y</process><read_code>" + code + "</read_code>" + attributes + "</data>";
}

// The value goes in as raw XML. Callers write &lt; and &amp; themselves, which lets one case below
// pass a bare ampersand to break the message.
QString Attribute(const QString& name, const QString& value) {
    return "<attribute><name>" + name + "</name><value>" + value + "</value></attribute>";
}

TEST(FilingSchema, AcceptsTheMessagesTheFilingModuleWrites) {
    const QString comment = Data("388m.", Attribute("TEXT", "a &lt; b &amp; c") + Attribute("PRIORITY", "9"));
    const QString clinician = "<clinician><staff_id> 3</staff_id></clinician>";
    const QString consultation =
        "<consultation><type>COT019</type><date>t</date><start_time></start_time>" + clinician + "<end_time></end_time></consultation>";
    const QString bare = "<consultation><type>COT019</type><date>t</date><start_time></start_time><end_time></end_time></consultation>";
    const QString two = Data("388m.", Attribute("NUM_RESULT", " 7.5") + Attribute("TEXT", "") + Attribute("PRIORITY", "9")) +
                        Data("388m.", Attribute("READ_CODE2", "") + Attribute("NUMERIC1", " 12") +
                                          Attribute("TEXT", "") + Attribute("PRIORITY", "9"));
    // The four shapes are data without a header, data under a clinician, two data elements under a
    // consultation that names its clinician, and a consultation without clinician or data.
    for (const QString& m : {Message(" 1", comment), Message(" 1", comment, clinician), Message(" 40000", two, consultation),
                             Message(" 1", "", bare)})
        EXPECT_EQ(hostcom::ValidateFilingMessage(m).value_or("valid"), "valid") << m.toStdString();
}

TEST(FilingSchema, RefusesMalformedMessagesNamingTheFault) {
    // A valid element, so that a case using it fails only for the fault it is named after.
    const QString ok = Data("388m.", Attribute("TEXT", "x"));
    // fault is a piece of text that the report must contain. The first message loses its last
    // three characters, which leaves the closing tag cut off at "</nelvia_fil".
    struct Case {
        const char* name;
        QString message;
        const char* fault;
    } cases[] = {
        {"not well-formed", Message(" 1", ok).chopped(3), "line 1"},
        {"a raw ampersand", Message(" 1", Data("388m.", Attribute("TEXT", "a & b"))), "line 1"},
        {"patient 0", Message(" 0", ok), "patient_id"},
        {"patient not a number", Message("abc", ok), "patient_id"},
        {"no patient", kHeader + "<options><validation> 2</validation></options></nelvia_filer>", "patient"},
        {"unknown attribute", Message(" 1", Data("388m.", Attribute("COLOUR", "red"))), "COLOUR"},
        {"read code too long", Message(" 1", Data("388m.12345", "")), "read_code"},
        {"empty read code", Message(" 1", Data("", "")), "read_code"},
        {"data before patient",
         kHeader + ok + "<options><validation> 2</validation></options><patient><patient_id> 1</patient_id></patient></nelvia_filer>",
         "data"},
        {"a stranger root", QStringLiteral("<filer/>"), "filer"},
        {"an outside entity",
         QStringLiteral("<?xml version='1.0'?><!DOCTYPE nelvia_filer [<!ENTITY x SYSTEM 'file:///etc/passwd'>]>"
                        "<nelvia_filer><options><validation>&x;</validation></options></nelvia_filer>"),
         "line"},
    };
    for (const auto& k : cases) {
        const auto fault = hostcom::ValidateFilingMessage(k.message);
        // ASSERT rather than EXPECT, because the lines below read the optional and must not run
        // when it is empty.
        ASSERT_TRUE(fault.has_value()) << k.name;
        EXPECT_TRUE(fault->contains(QLatin1String(k.fault))) << k.name << ": " << fault->toStdString();
        EXPECT_FALSE(fault->contains("root:")) << k.name;  // nothing of an outside file
    }
}

// A small practice, made once; each case files for its own patients.
class HostFilerTest : public ::testing::Test {
protected:
    // The cases share this one practice, so what one files stays there for the next. They use
    // patient ids up to 6, which sets the smallest number of patients. The fixed date lets a later
    // test tell rows filed now from generated ones by their sysdate.
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        host::PracticeOptions options;
        options.patients = 6;
        options.today = QDate(2026, 1, 1);
        host::CreatePractice(dir->path(), options);
    }
    // Deleting the QTemporaryDir also removes the directory and the database in it.
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    // Puts the host's settings back to their defaults before each case, because some cases save
    // their own into the shared directory.
    void SetUp() override { hostcom::SaveHostState(dir->path(), {}); }

    static QString Path() { return dir->path(); }
    // Opens a connection of its own for each query, so it sees only what the filer has committed
    // to the database file.
    static QVariant Scalar(const QString& sql) {
        host::Database db(QDir(Path()).filePath(host::kDatabaseFile));
        return db.Scalar(sql);
    }
    static int Count(const QString& where) {
        return Scalar("SELECT count(*) FROM clinical WHERE " + where).toInt();
    }
    // Gives the patient's lowest consultation id, or 0 when there is none: min() over no rows is
    // NULL, Scalar returns that as an invalid QVariant, and toInt makes it 0.
    static int ConsultationOf(int patient) {
        return Scalar(QStringLiteral("SELECT min(entity_id) FROM consult WHERE master_id = %1").arg(patient)).toInt();
    }

    static QTemporaryDir* dir;
};
QTemporaryDir* HostFilerTest::dir = nullptr;

TEST_F(HostFilerTest, BeginFilingAnswersZeroOnlyForAConsultationOfThePatient) {
    hostcom::HostFiler filer(Path());
    const int c1 = ConsultationOf(1);
    // Without a real consultation, c1 would be 0 and the checks below would prove nothing.
    ASSERT_GT(c1, 0);
    EXPECT_EQ(filer.BeginFiling(1, c1), 0);
    EXPECT_NE(filer.BeginFiling(2, c1), 0);  // someone else's
    EXPECT_NE(filer.BeginFiling(1, 0), 0);
    EXPECT_NE(filer.BeginFiling(1, 99999999), 0);
}

TEST_F(HostFilerTest, CurrentStaffIsTheFirstMemberUnlessTheHostSaysOtherwise) {
    hostcom::HostFiler filer(Path());
    // Starts at a value that is not expected as an answer, so a call that leaves it untouched
    // fails the test.
    std::int32_t staff = -1;
    QString name;
    filer.CurrentStaff("", staff, name);
    EXPECT_EQ(staff, Scalar("SELECT min(entity_id) FROM staff").toInt());
    EXPECT_FALSE(name.isEmpty());
    hostcom::HostState state;
    // The setting is saved after the filer was made, and the same filer must answer with it. The
    // state therefore has to be read at the call and not kept from construction.
    state.filer.staff = 0;
    hostcom::SaveHostState(Path(), state);
    filer.CurrentStaff("", staff, name);
    EXPECT_EQ(staff, 0);
}

TEST_F(HostFilerTest, FilesEachDataElementIntoTheConsultation) {
    hostcom::HostFiler filer(Path());
    const int consultation = ConsultationOf(3);
    ASSERT_EQ(filer.BeginFiling(3, consultation), 0);
    // Three elements: one with NUM_RESULT, one with READ_CODE2 and NUMERIC1, and one with process
    // N, which must leave no row.
    const QString body =
        Data("388m.", Attribute("NUM_RESULT", " 7.5") + Attribute("TEXT", "a &lt; b &amp; c") + Attribute("PRIORITY", "9")) +
        Data("388m.", Attribute("READ_CODE2", "E2B..") + Attribute("NUMERIC1", " 12") + Attribute("TEXT", "a &lt; b &amp; c") +
                          Attribute("PRIORITY", "9")) +
        "<data><process>N</process><read_code>38DT.</read_code></data>";
    QString response;
    EXPECT_EQ(filer.SubmitFiling(Message(" 3", body, "<clinician><staff_id> 2</staff_id></clinician>"), response),
              hostcom::kFiled)
        << response.toStdString();
    filer.EndFiling(3, consultation);
    // The conditions that both filed rows share. The clinician comes from the message's header,
    // and the text is expected unescaped, so "a &lt; b &amp; c" is stored as "a < b & c".
    const QString mine = QStringLiteral("master_id = 3 AND consult_id = %1 AND read_code = '388m.' AND clinician = 2 "
                                        "AND text = 'a < b & c' AND priority = 9")
                             .arg(consultation);
    // The first element's " 7.5" is stored as the number 7.5 and numeric1 stays NULL. The second
    // row differs in entity_ty and also needs a read_term2, which the message does not contain.
    EXPECT_EQ(Count(mine + " AND entity_ty = 1002 AND num_result = 7.5 AND numeric1 IS NULL"), 1);
    EXPECT_EQ(Count(mine + " AND entity_ty = 1007 AND numeric1 = 12 AND read_code2 = 'E2B..' AND read_term2 <> ''"), 1);
    // The sysdate condition leaves out rows of the generated practice, whose today is 2026-01-01,
    // so that only a row filed by this test would be counted.
    EXPECT_EQ(Count("master_id = 3 AND read_code = '38DT.' AND consult_id = " + QString::number(consultation) +
                    " AND sysdate > '2026-01-02'"),
              0);  // process N: not filed
    EXPECT_TRUE(response.contains("<result>1</result>")) << response.toStdString();
}

TEST_F(HostFilerTest, AConsultationHeaderMakesANewClinicalDataEntryConsultation) {
    hostcom::HostFiler filer(Path());
    // Consultation 0 gets a nonzero answer, as in the first test, yet the filing below is accepted
    // because its message brings its own consultation header.
    ASSERT_NE(filer.BeginFiling(4, 0), 0);
    const QString header =
        "<consultation><type>COT019</type><date>t</date><start_time></start_time><clinician><staff_id> 2</staff_id>"
        "</clinician><end_time></end_time></consultation>";
    QString response;
    ASSERT_EQ(filer.SubmitFiling(Message(" 4", Data("388m.", Attribute("TEXT", "new")), header), response), hostcom::kFiled)
        << response.toStdString();
    // The new consultation's id is not known beforehand, so it is found through the clinical row
    // that carries the text "new".
    const int consultation =
        Scalar("SELECT consult_id FROM clinical WHERE master_id = 4 AND text = 'new'").toInt();
    // Joins three columns so that one comparison checks them all. The date expected is the
    // system's current date, neither the practice's fixed today nor the "t" written in the
    // message.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT category || '/' || clinician || '/' || eventdate FROM consult WHERE entity_id = %1")
                         .arg(consultation))
                  .toString(),
              "COT019/2/" + QDate::currentDate().toString(Qt::ISODate));
    // The message leaves end_time empty, but the stored consultation must have one.
    EXPECT_FALSE(Scalar(QStringLiteral("SELECT end_time FROM consult WHERE entity_id = %1").arg(consultation)).isNull());
}

TEST_F(HostFilerTest, RefusesWhatItCannotFileAndWritesNothing) {
    struct Case {
        const char* name;
        std::int32_t begunFor;  // 0: no filing begun
        QString message;
        std::int32_t code;
        const char* fault;
    } cases[] = {
        {"no filing begun", 0, Message(" 1", Data("388m.", "")), hostcom::kFilingRefused, "BeginFiling"},
        {"another patient", 6, Message(" 1", Data("388m.", "")), hostcom::kFilingRefused, "patient 1"},
        {"no such patient", 777, Message(" 777", Data("388m.", "")), hostcom::kFilingRefused, "no patient 777"},
        {"unknown read code, after a good one", 1, Message(" 1", Data("388m.", "") + Data("ZZZZ.", "")),
         hostcom::kFilingRefused, "ZZZZ."},
        {"a stranger as clinician", 1, Message(" 1", Data("388m.", ""), "<clinician><staff_id> 9999</staff_id></clinician>"),
         hostcom::kFilingRefused, "9999"},
        {"a number that is not one", 1, Message(" 1", Data("388m.", Attribute("NUM_RESULT", "high"))),
         hostcom::kFilingRefused, "high"},
        {"refused by the schema", 1, Message(" 1", Data("388m.", Attribute("SHADE", "x"))), hostcom::kMessageInvalid,
         "NelviaFiler.xsd"},
    };
    // Counts every clinical row, so the check after the loop notices a row left behind for
    // whichever patient.
    const int before = Count("1 = 1");
    for (const auto& k : cases) {
        // A new filer for each case, so that a filing begun in one case does not carry over to the
        // next.
        hostcom::HostFiler filer(Path());
        // For patient 777 ConsultationOf gives 0, as that patient has no consultations. The case
        // still expects the refusal to name the missing patient.
        if (k.begunFor) filer.BeginFiling(k.begunFor, ConsultationOf(k.begunFor));
        QString response;
        EXPECT_EQ(filer.SubmitFiling(k.message, response), k.code) << k.name;
        EXPECT_TRUE(response.contains(QLatin1String(k.fault), Qt::CaseInsensitive)) << k.name << ": " << response.toStdString();
    }
    // This also covers the message whose first element is good and whose second has an unknown
    // code: the good one must not stay in the database.
    EXPECT_EQ(Count("1 = 1"), before);
}

TEST_F(HostFilerTest, AnswersAsTheHostIsSetForTheNextFilings) {
    hostcom::HostState state;
    state.filer.answer = hostcom::FilerAnswer::Error;
    state.filer.response = "<error>locked</error>";
    // The set answer holds for one filing. The first submission gets the error and the saved
    // response text, and the same message sent again is filed normally.
    state.filer.times = 1;
    hostcom::SaveHostState(Path(), state);
    hostcom::HostFiler filer(Path());
    filer.BeginFiling(6, ConsultationOf(6));
    const QString message = Message(" 6", Data("388m.", Attribute("TEXT", "answers")));
    QString response;
    EXPECT_EQ(filer.SubmitFiling(message, response), hostcom::kFilingRefused);
    EXPECT_EQ(response, "<error>locked</error>");
    EXPECT_EQ(filer.SubmitFiling(message, response), hostcom::kFiled);  // only once

    state.filer = {hostcom::FilerAnswer::Cancel, {}, 0, -1};
    hostcom::SaveHostState(Path(), state);
    // Submits twice to show that this setting is not used up by the first filing, unlike the one
    // above.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(filer.SubmitFiling(message, response), hostcom::kFormCancelled);
        EXPECT_TRUE(response.contains(hostcom::kFormCancelledText));
    }
    // Of the four submissions of this message, one met the error, one was filed and two were
    // cancelled, so exactly one row may exist.
    EXPECT_EQ(Count("master_id = 6 AND text = 'answers'"), 1);
}

}  // namespace
