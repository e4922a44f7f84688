// If and Count constructs filled by whole runs: a real host with its catalogue, real documents,
// the run driver and the extractor with every source behind it.
#include "host/host.h"
#include "tests/common/scoped_env.h"
#include "server/automation/fill_template.h"
#include "server/automation/quillmarks3.h"
#include "server/automation/template_extractor.h"
#include "server/document/tests/marked_text.h"
#include "server/records/tests/records_fixture.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using wptest::Marked;

// Ann (1), 75, female: a myocardial infarction among four heart entries. Bob (2), 36, male:
// nothing recorded. Cat (3), 66, female: angina only.
const char* kPatients =
    "INSERT INTO patient(entity_id, forename1, surname, dob, sex) VALUES"
    " (1,'ANN','SMITH','1950-06-01','SEX002'), (2,'BOB','JONES','1990-01-01','SEX001'),"
    " (3,'CAT','BROWN','1960-01-01','SEX002');"
    "INSERT INTO clinical(entity_id, entity_ty, master_id, consult_id, eventdate, _eventdate, read_code, read_term,"
    " text, category) VALUES"
    " (1, 1002, 1, 500, '2024-05-01 00:00:00', 1, 'G30..', 'Myocardial infarction', NULL, 'SED001'),"
    " (2, 1002, 1, 501, '2023-05-01 00:00:00', 1, 'G33..', 'Angina pectoris', NULL, 'SED001'),"
    " (3, 1002, 1, 502, '2022-05-01 00:00:00', 1, 'G34..', 'Chronic ischaemic heart disease', NULL, 'SED001'),"
    " (4, 1002, 1, 503, '2021-05-01 00:00:00', 1, 'G3...', 'Ischaemic heart disease', NULL, 'SED001'),"
    " (5, 1002, 3, 504, '2025-05-01 00:00:00', 1, 'G33..', 'Angina pectoris', NULL, 'SED001');";

class ConstructsRun : public ::testing::Test {
protected:
    void SetUp() override {
        host.Exec(QString::fromLatin1(kPatients));
        host.Exec("INSERT INTO practice(entity_id, category, name) VALUES (1,'PRA001','THE SURGERY');");
    }

    // Fills a document of the given body (and header) for the patient; returns the main text.
    QString Fill(int patId, const std::string& body, const std::string& header = "",
                 const std::function<void()>& onceConnected = {}) {
        wptest::Parts parts;
        if (header.empty()) {
            parts = wptest::basicDocx(body);
        } else {
            parts = wptest::basicDocx(
                body + R"(<w:sectPr><w:headerReference w:type="default" r:id="rH1"/></w:sectPr>)", "", "",
                R"(<Relationship Id="rH1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/header" Target="header1.xml"/>)");
            parts["word/header1.xml"] = std::string("<w:hdr ") + wptest::kNs + ">" + header + "</w:hdr>";
        }
        const QString path = host.dir.filePath(QStringLiteral("letter%1.docx").arg(++opened));
        wptest::writeZip(path, parts);
        doc = &host.app.Documents().Open(path);
        host.ui.errorsShown.clear();
        Boxes().clear();
        state = std::make_unique<qm::RunState>(host.ui, host.clock);
        // A run closes its connection at the end: each run gets its own.
        state->HostConnection = std::make_shared<ado::Connection>();
        state->HostConnection->SetConnectionString(QStringLiteral("Provider=NelOLEDB;Data Source=") + host.dir.path());
        state->HostConnection->Open();
        if (onceConnected) onceConnected();
        state->PatId = patId;
        state->TemplateExtractor = qm::TemplateExtractor;
        state->Quilly = doc;
        outcome = qm::FillTemplate(*state);
        return doc->Content().Text();
    }

    QString HeaderText() {
        doc->ActiveWindow().ActivePane().View().SetSeekView(wordproc::wdSeekPrimaryHeader);
        wordproc::Range r = host.app.Selection();
        r.SetRange(0, r.StoryLength());
        return r.Text();
    }

    std::vector<ui::ScriptedMessageBoxes::Shown>& Boxes() { return host.ui.boxes.shown; }

    rectest::RecordsHost host{QDate(2026, 3, 15)};
    std::unique_ptr<qm::RunState> state;
    wordproc::Document* doc = nullptr;
    qm::RunOutcome outcome{};
    int opened = 0;
};

TEST_F(ConstructsRun, EachFormKeepsTheBranchThatHoldsForThePatient) {
    struct Case {
        const char* marked;
        int patient;
        const char* text;
    } cases[] = {
        {"«If(Patient.sex=female){»She«}{»He«}» is well.", 1, "She is well.\r"},
        {"«If(Patient.sex=female){»She«}{»He«}» is well.", 2, "He is well.\r"},
        {"Flu: «If(Patient.age>65){»Offer flu vaccine.«}»", 1, "Flu: Offer flu vaccine.\r"},
        {"Flu: «If(Patient.age>65){»Offer flu vaccine.«}»", 2, "Flu: \r"},
        // Else-if: a diagnosis first, then age, then the rest.
        {"«If(Clinical(G30.)){»MI«}(Patient.age>65){»Elderly«}{»Other«}»", 1, "MI\r"},
        {"«If(Clinical(G30.)){»MI«}(Patient.age>65){»Elderly«}{»Other«}»", 3, "Elderly\r"},
        {"«If(Clinical(G30.)){»MI«}(Patient.age>65){»Elderly«}{»Other«}»", 2, "Other\r"},
        // Terms combined; COUNT. makes a term count inside an If.
        {"«If((Patient.age>70)&(COUNT.Clinical(G3).(all)>3)){»yes«}{»no«}»", 1, "yes\r"},
        {"«If((Patient.age>70)&(COUNT.Clinical(G3).(all)>3)){»yes«}{»no«}»", 3, "no\r"},
        {"«If(Patient.age>65|Patient.sex=male){»flag«}{»none«}»", 2, "flag\r"},
        // Count: 1 of 4 heart entries is an infarction.
        {"«Count(Clinical(G30.).(all)/Clinical(G3).(all))»% had an MI.", 1, "25% had an MI.\r"},
        {"«Count(Clinical(G30.).(all)/Clinical(G3).(all))»% had an MI.", 2, "0% had an MI.\r"},
        {"Entries: «Count(Clinical(G3).(all))».", 1, "Entries: 4.\r"},
        {"Months: «Count(Patient.age*12)»", 2, "Months: 432\r"},
        {"Share: «Count(Clinical(G30.).(all)/Clinical(G3).(all))»", 1, "Share: 0.25\r"},
        // A kept clause's Quillmarks are filled; so is a construct nested in it.
        {"«If(Patient.age>65){»Dear «Patient.forename»«}»", 1, "Dear Ann\r"},
        {"«If(Patient.age>65){»«If(Patient.sex=female){»Mrs«}{»Mr«}» «Patient.surname»«}»", 3, "Mrs Brown\r"},
        // Two alike constructs in a row: the second takes the first one's place, head and all,
        // and the scan goes on through it and past it.
        {"«If(Patient.age>65){»flu«}»«If(Patient.age>65){»pneumo«}» «Patient.surname»", 2, " Jones\r"},
        {"«If(Patient.age>65){»flu«}»«If(Patient.age>65){»pneumo«}» «Patient.surname»", 1, "flupneumo Smith\r"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Fill(c.patient, Marked(c.marked)), QString::fromLatin1(c.text)) << c.marked << " for " << c.patient;
        EXPECT_EQ(outcome, qm::RunOutcome::Completed) << c.marked;
        for (const auto& e : host.ui.errorsShown) ADD_FAILURE() << c.marked << ": " << e.ErrDetails.toStdString();
        for (const auto& b : Boxes()) ADD_FAILURE() << c.marked << ": " << b.text.toStdString();
        // Nothing of a construct is left in the marker colour.
        wordproc::Range all = doc->Content();
        for (int p = 0; p < all.End(); ++p) ASSERT_NE(doc->Range(p, p + 1).Font().Color(), 255) << c.marked << " at " << p;
    }
}

TEST_F(ConstructsRun, ConstructsInATableCellAndInAHeader) {
    const std::string cell = rectest::Table(
        {rectest::Row({"<w:tc>" + Marked("«If(Patient.sex=female){»Mrs«}{»Mr«}»") + "</w:tc>", rectest::Cell("Smith")})}, 2);
    const QString body = Fill(2, cell + Marked("Body"), Marked("Ref: «Count(Clinical(G3).(all))» entries"));
    EXPECT_TRUE(body.startsWith(QStringLiteral("Mr\r\aSmith\r\a"))) << body.toStdString();
    EXPECT_EQ(HeaderText(), QStringLiteral("Ref: 0 entries\r"));
    EXPECT_TRUE(host.ui.errorsShown.empty());
}

TEST_F(ConstructsRun, ATermThatCannotBeEvaluatedLeavesTheConstructAsWritten) {
    // The journal goes once the run is connected: the term's query fails, and the failure is
    // ignored (the error window's default).
    const QString text = Fill(1,
                              Marked("«If(Clinical(G30.)>0){»MI«}{»none«}» for «Patient.forename»") +
                                  Marked("Age «Count(Patient.age)», entries «Count(Clinical(G3).(all))»."),
                              "", [this] { host.Exec("DROP TABLE clinical;"); });
    EXPECT_EQ(text, QStringLiteral("If(Clinical(G30.)>0){MI}{none} for Ann\rAge 75, entries Count(Clinical(G3).(all)).\r"))
        << "the second Count shows no value of the first";
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[0].title, QStringLiteral("Cannot Evaluate 'IfClause' "));
    EXPECT_EQ(Boxes()[0].text, QStringLiteral("Cannot Evaluate (Clinical(G30.)>0) in:\r\n"
                                              "IF: (Clinical(G30.)>0)\r\n==> (>0)\r\nTHEN: {MI}\r\nELSE: {none}\r\n"));
    EXPECT_EQ(Boxes()[1].text, QStringLiteral("Cannot Evaluate (Clinical(G3).(all)) in:\r\n"
                                              "IF: (Clinical(G3).(all))\r\n==> ()\r\nTHEN: \r\n"));
    EXPECT_FALSE(host.ui.errorsShown.empty()) << "the failed query itself was reported";
}

TEST_F(ConstructsRun, MalformedConstructsAndConditionsAreReportedAndLeftAsWritten) {
    struct Case {
        const char* marked;
        const char* description;
        const char* text;
    } cases[] = {
        {"«If(Patient.age>65 ){»Old«}» «Patient.surname»", " Aberant Space in If{<Condition>}",
         "If(Patient.age>65 ){Old} Smith\r"},
        {"«If(Patient.wibble>1){»x«}» «Patient.surname»", "Invalid IfClause Logic at: 'If(Patient.wibble>1)'",
         "If(Patient.wibble>1){x} Smith\r"},
    };
    for (const Case& c : cases) {
        // Retry reads the construct again from its head; Ignore (the default) leaves it.
        host.ui.errorAnswers = {int(qm::ErrorChoice::Retry)};
        EXPECT_EQ(Fill(1, Marked(c.marked)), QString::fromLatin1(c.text)) << c.marked;
        ASSERT_EQ(host.ui.errorsShown.size(), 2u) << c.marked;
        EXPECT_EQ(host.ui.errorsShown[1].ErrDetails, host.ui.errorsShown[0].ErrDetails) << "the same fault again";
        EXPECT_EQ(host.ui.errorsShown[0].ErrTitle, QStringLiteral("Quillmarks3: error in: Template Extractor:  caused by:"));
        EXPECT_TRUE(host.ui.errorsShown[0].ErrDetails.endsWith(QStringLiteral("Error No:-2147220480:") +
                                                                QString::fromLatin1(c.description)))
            << host.ui.errorsShown[0].ErrDetails.toStdString();
    }
}

// The example referral letter filled for demo patients and read back by python-docx, as a reader's
// word processor would: no mark, condition or construct word is left anywhere in it.
TEST(ReferralExample, AFilledLetterShowsNoTraceOfItsConstructs) {
    QTemporaryDir hostDir, out;
    host::PracticeOptions options;
    options.patients = 12;
    options.today = QDate(2026, 1, 1);
    host::CreatePractice(hostDir.path(), options);
    qmtest::ScopedEnv registry("QUILLMARKS_REGISTRY", QDir(hostDir.path()).filePath(host::kRegistryFile));

    QStringList filled;
    for (int patient = 1; patient <= options.patients; ++patient) {
        wordproc::Application app;
        wordproc::Document& doc = app.Documents().Open(QStringLiteral(QM_SOURCE_DIR "/examples/referral.docx"));
        ui::ScriptedUI ui;
        qm::FixedClock clock(QDateTime(options.today, QTime(9, 0)));
        qm::Quillmarks3 object(ui, clock);
        object.QuillmarksRun(&doc, patient);
        EXPECT_EQ(object.lastOutcome(), qm::RunOutcome::Completed) << patient;
        EXPECT_TRUE(ui.errorsShown.empty()) << patient;
        EXPECT_TRUE(ui.boxes.shown.empty()) << patient;
        filled << out.filePath(QStringLiteral("referral-%1.docx").arg(patient));
        doc.SaveAs(filled.back());
        doc.Close(false);
    }

    // Every paragraph of the body, its tables, headers and footers, one line each.
    const char* script = R"PY(
import sys
from docx import Document
for path in sys.argv[1:]:
    d = Document(path)
    parts = [d] + [s.header for s in d.sections] + [s.first_page_header for s in d.sections] + \
            [s.footer for s in d.sections] + [s.first_page_footer for s in d.sections]
    for part in parts:
        for p in part.paragraphs:
            print(p.text)
        for t in part.tables:
            for row in t.rows:
                for cell in row.cells:
                    print(cell.text)
)PY";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromLatin1(script)} + filled);
    ASSERT_TRUE(python.waitForFinished(120000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QString text = QString::fromUtf8(python.readAllStandardOutput());
    for (const char* trace : {"{", "}", "If(", "Count(", "Patient.sex", "female", "COUNT.", "Clinical(G30.)"})
        EXPECT_FALSE(text.contains(QLatin1String(trace), Qt::CaseInsensitive)) << trace << " in:\n" << text.toStdString();
    // Both pronouns occur among a dozen patients, and every letter tells of heart disease one way.
    EXPECT_TRUE(text.contains(QRegularExpression("^She is known to the practice", QRegularExpression::MultilineOption)));
    EXPECT_TRUE(text.contains(QRegularExpression("^He is known to the practice", QRegularExpression::MultilineOption)));
    EXPECT_TRUE(text.contains(QRegularExpression("entries in the record, \\d+% record")));
    EXPECT_EQ(text.count(QRegularExpression("entries in the record, \\d+% record a myocardial infarction\\.|"
                                            "^No ischaemic heart disease is recorded\\.",
                                            QRegularExpression::MultilineOption)),
              options.patients);
}

}  // namespace
