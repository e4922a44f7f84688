// The filing module against the stand-in host: the exact message for each header form and data
// combination, the response formatting, the open-consultation question and the submit loop.
#include "server/filing/add_to_record.h"
#include "tests/common/practice.h"

#include "host/host.h"
#include "host/host_filer.h"
#include "host/sqlite_db.h"
#include "platform/ui/scripted_ui.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Prolog and opening root tag that each built message must start with, byte for byte, including
// the single space between the two. The root is left open here because filingXml() shows the
// message before submission; the closing tag is expected only in the text that reaches the filer.
const QString kHeader = QStringLiteral(
    "<?xml version='1.0' encoding='UTF-8'?> <nelvia_filer xmlns:xsi='http://www.w3.org/2000/10/XMLSchema-instance' "
    "xsi:noNamespaceSchemaLocation='NelviaFiler.xsd'>");

// The real filer, keeping a copy of every message submitted to it.
class RecordingFiler : public hostcom::HostFiler {
public:
    // The vector is held by reference, so the recorded messages outlive the filer, which the
    // filing code owns through a unique_ptr. The vector itself must outlive every filer made on
    // it.
    RecordingFiler(const QString& dir, std::vector<QString>& sent) : HostFiler(dir), sent_(sent) {}
    // Records first and delegates second, so a submission that the host cancels, answers with an
    // error or throws on is counted as well.
    std::int32_t SubmitFiling(const QString& message, QString& response) override {
        sent_.push_back(message);
        return HostFiler::SubmitFiling(message, response);
    }

private:
    std::vector<QString>& sent_;
};

// A person at the host: answers boxes from a script, and may change the host before answering.
class HostUser : public ui::ScriptedUI {
public:
    // Optional; when set, it runs at every box and not just the first. A test that goes on to
    // another scenario has to clear it.
    std::function<void()> beforeAnswer;
    // The hook runs before the scripted answer is handed back, so by the time the code under test
    // acts on that answer the host has already changed.
    int MessageBox(const QString& text, const QString& title, int style) override {
        if (beforeAnswer) beforeAnswer();
        return ScriptedUI::MessageBox(text, title, style);
    }
};

// One practice database serves the whole suite, while SetUp writes back a default host state
// before each test. SetUp does nothing to filed rows, so tests that count entries recognise their
// own by a distinctive comment text.
class Filing : public ::testing::Test {
protected:
    static void SetUpTestSuite() { practice.Open(8); }
    static void TearDownTestSuite() { practice.Close(); }
    void SetUp() override { hostcom::SaveHostState(Path(), {}); }

    static inline qmtest::SharedPractice practice;
    static QString Path() { return practice.path(); }
    // Opens the host database afresh for each query and lets go of it on return, so a test reads
    // what the filer stored and keeps no handle open while filing runs.
    static QVariant Scalar(const QString& sql) {
        host::Database db(QDir(Path()).filePath(host::kDatabaseFile));
        return db.Scalar(sql);
    }
    // Takes the lowest id when the patient has several consultations. With none, min() yields null
    // and toInt() turns that into 0, which is why callers can assert that the id is above 0.
    static int ConsultationOf(int patient) {
        return Scalar(QStringLiteral("SELECT min(entity_id) FROM consult WHERE master_id = %1").arg(patient)).toInt();
    }
    // A patient with no unended consultation, and one with.
    static int PatientWithoutOpenConsultation() {
        // The second condition matters as much as the first: the patient must have some ended
        // consultation, so that ConsultationOf gives a real id to select in the host. If nobody
        // qualifies the result is 0.
        return Scalar("SELECT min(entity_id) FROM patient WHERE entity_id NOT IN "
                      "(SELECT master_id FROM consult WHERE end_time IS NULL) AND entity_id IN (SELECT master_id FROM consult)")
            .toInt();
    }
    // Loads, changes and saves, because the state also holds the selected patient and
    // consultation. Saving a new state with just the filer settings would lose a selection made
    // earlier in the test.
    static void SetFiler(hostcom::FilerSettings settings) {
        hostcom::HostState state = hostcom::LoadHostState(Path());
        state.filer = settings;
        hostcom::SaveHostState(Path(), state);
    }

    // Builds the dependencies handed to the code under test. The connection and filer lambdas
    // capture the fixture, so a context must not be used after its test has ended. Each call
    // returns a separate context, which a test may alter without affecting the next one.
    qm::FilingContext Context() {
        return {ui,
                [this](std::shared_ptr<ado::Connection>& holder) {
                    holder = std::make_shared<ado::Connection>();
                    holder->SetConnectionString(
                        QStringLiteral("Provider=NelOLEDB; Data Source=''; Location=''; User ID=''; Password=''"));
                    holder->Open();
                    // Only a weak reference is kept. It adds no owner, so expired() later tells
                    // whether the filing code let go of the connection.
                    connection = holder;
                    return true;
                },
                [] { return std::make_unique<hostcom::HostMessenger>(Path()); },
                [] { return std::make_unique<hostcom::HostMessenger>(Path()); },
                [this]() -> std::unique_ptr<hostcom::IHostFiler> { return std::make_unique<RecordingFiler>(Path(), sent); }};
    }
    // Copies the texts alone, so a test can compare them with a plain list in the order in which
    // the boxes appeared.
    std::vector<QString> Texts() const {
        std::vector<QString> t;
        for (const auto& s : ui.boxes.shown) t.push_back(s.text);
        return t;
    }

    HostUser ui;
    // Filled by every RecordingFiler that Context() creates, across several filings in one test,
    // so loops clear it before each case.
    std::vector<QString> sent;
    // Watches the last connection opened through Context(). It also counts as expired when none
    // was opened, so it proves a release only where filing got as far as connecting.
    std::weak_ptr<ado::Connection> connection;
};

// Builds one expected data block. The attributes come as a vector of pairs because their order is
// part of the compared text. Values go in unescaped, so a case with markup characters has to pass
// the escaped form, such as "&lt;low&gt;".
QString Data(const QString& code, std::vector<std::pair<QString, QString>> attributes) {
    QString a;
    for (const auto& [n, v] : attributes)
        a += "<attribute><name>" + n + "</name><value>" + v + "</value></attribute>";
    return "<data><process>Y</process><read_code>" + code + "</read_code>" + a + "</data>";
}

TEST(XmlElement, NameValueAndClosingTag) {
    // The leading blank of the value must survive, since ids and numbers are written with one. An
    // empty value still gives an opening and a closing tag instead of a self-closed element.
    EXPECT_EQ(qm::XmlElement("staff_id", " 12"), "<staff_id> 12</staff_id>");
    EXPECT_EQ(qm::XmlElement("end_time", ""), "<end_time></end_time>");
    // Double quotes stay as they are: in element content XML needs no escape for them, unlike in
    // an attribute value.
    EXPECT_EQ(qm::XmlText("a < b & c > d \"e\""), "a &lt; b &amp; c &gt; d \"e\"");
}

TEST(IndentXml, EveryElementShownTheLastIncluded) {
    // Each shown line ends in this pair, the last one included, and each nesting level adds one
    // blank. In the nested case the line element is two levels down and gets two blanks. Empty
    // input gives no line at all.
    const QString br = "\r\n";
    struct Case {
        const char* name;
        QString response;
        QString shown;
    } cases[] = {
        {"single element", "<error>Patient locked</error>", "<error>Patient locked</error>" + br},
        {"siblings", "<a>1</a> <b>2</b>", "<a>1</a>" + br + "<b>2</b>" + br},
        {"nested",
         "<response><code>4</code><detail><line>3</line></detail></response>",
         "<response>" + br + " <code>4</code>" + br + " <detail>" + br + "  <line>3</line>" + br + " </detail>" + br +
             "</response>" + br},
        {"declaration-led, with line breaks and tabs",
         "<?xml version='1.0'?>\r\n<response>\n\t<code>4</code>\t<text>No</text></response>",
         "<?xml version='1.0'?>" + br + "<response>" + br + " <code>4</code>" + br + " <text>No</text>" + br +
             "</response>" + br},
        {"attributes in the opening tag", "<r kind='x'><c>1</c></r>", "<r kind='x'>" + br + " <c>1</c>" + br + "</r>" + br},
        {"an empty element and plain text", "<done/>Refused", "<done/>" + br + "Refused" + br},
        {"plain text", "Filing refused", "Filing refused" + br},
        {"empty", "", ""},
    };
    for (const auto& k : cases) EXPECT_EQ(qm::IndentXml(k.response, 0), k.shown) << k.name;
}

// A formatter that called itself for each level could use up the stack at 5000 nested elements.
// The check is just that the call returns and the innermost text is still there, not the layout.
TEST(IndentXml, ADeepResponseIsShownWithoutRunningOutOfStack) {
    QString deep;
    for (int i = 0; i < 5000; ++i) deep += "<a>";
    deep += "x";
    for (int i = 0; i < 5000; ++i) deep += "</a>";
    const QString shown = qm::IndentXml(deep, 0);
    EXPECT_TRUE(shown.contains("x"));
}

// The first window is p3 with its consultation c3, the second p2 with c2, and 0 means none. If
// both windows show one patient, the first nonzero consultation wins. If they differ, only the
// window that shows the given patient counts, and without a given patient the answer is 0 for both
// results.
TEST(FindOpenConsultation, CombiningRules) {
    struct Case {
        std::int32_t patient, p3, p2, c3, c2;
        // The patient is an in-out argument: 0 may be replaced by the patient both windows agree
        // on, while a nonzero one comes back unchanged, even in the last case, where the windows
        // show patient 5 and 7 was given.
        std::int32_t patientAfter, consultation;
    } cases[] = {
        {0, 5, 5, 50, 0, 5, 50},    // both windows show patient 5: its consultation
        {0, 5, 5, 0, 51, 5, 51},    // the second window has it open
        {0, 5, 5, 50, 51, 5, 50},   // both open: the first window's wins
        {0, 5, 6, 50, 60, 0, 0},    // two patients, none given: nobody
        {5, 5, 6, 50, 60, 5, 50},   // the first window shows the given patient
        {6, 5, 6, 50, 60, 6, 60},   // the second window shows it
        {7, 5, 6, 50, 60, 7, 0},    // neither does
        {5, 5, 0, 50, 0, 5, 50},    // only one window
        {0, 0, 0, 0, 0, 0, 0},      // no patient anywhere
        {7, 5, 5, 50, 51, 7, 50},   // another patient in both windows: still their common answer
    };
    for (const auto& k : cases) {
        // A copy, because the call writes to its argument and the table entry is still needed for
        // the failure text.
        std::int32_t patient = k.patient;
        EXPECT_EQ(qm::CombineOpenConsultation(patient, k.p3, k.p2, k.c3, k.c2), k.consultation)
            << k.patient << " " << k.p3 << " " << k.p2 << " " << k.c3 << " " << k.c2;
        EXPECT_EQ(patient, k.patientAfter);
    }
}

TEST_F(Filing, FindOpenConsultationAsksUntilOneIsOpen) {
    const QString none = "No relevant open consultation found.\r\n\r\nPlease close excess consultation screens and open a "
                         "single consultation. ";
    // One window, patient 4 without a consultation: the user opens one and presses OK.
    hostcom::SelectPatient(Path(), 4, 0);
    // A single scripted OK is enough, as the hook below opens consultation 444 before that answer
    // is returned and the next look at the host finds it. The check on Texts() confirms that the
    // box came up just once.
    ui.boxes.answers = {ui::OK};
    ui.beforeAnswer = [] { hostcom::SelectPatient(Path(), 4, 444); };
    // Starts at -1, which is neither "none" nor a real id, so a result that was never written
    // would show.
    std::int32_t patient = 0, consultation = -1;
    qm::FindOpenConsultation(Context(), patient, consultation);
    EXPECT_EQ(patient, 4);
    EXPECT_EQ(consultation, 444);
    EXPECT_EQ(Texts(), std::vector<QString>{none});

    // No window: told, and Cancel gives up.
    hostcom::CloseAll(Path());
    ui.boxes.shown.clear();
    // Without this the earlier hook would open consultation 444 again at the next box and the
    // scenario would no longer be one with every window closed.
    ui.beforeAnswer = nullptr;
    ui.boxes.answers = {ui::Cancel};
    patient = 0;
    // The consultation still holds 444 from the first half, so the 0 expected below proves that
    // giving up overwrites the old value.
    qm::FindOpenConsultation(Context(), patient, consultation);
    EXPECT_EQ(consultation, 0);
    // An ASSERT, because the next line indexes the first box and must not run when none was shown.
    ASSERT_EQ(ui.boxes.shown.size(), 1u);
    EXPECT_TRUE(ui.boxes.shown[0].text.startsWith("Consultation Manager is not open."));
}

// Each case calls AddFilingData twice: first with a read code, which builds the message and
// returns false, then without one, which closes the message, submits it and returns true. The
// table varies the header (existing or new consultation, staff known or not) and which of comment,
// number and score are given.
TEST_F(Filing, TheMessageForEachHeaderFormAndDataCombination) {
    const int patient = 2;
    const int consultation = ConsultationOf(patient);
    ASSERT_GT(consultation, 0);
    // With -1 as the staff setting, the expected header names the staff member with the lowest id.
    // The blank in front is part of how the message writes a positive id.
    const QString firstStaff = " " + Scalar("SELECT min(entity_id) FROM staff").toString();
    // Follows the header in every case. The patient id is spelled out here, so it has to change
    // together with the patient chosen above.
    const QString tail = "<options><validation> 2</validation></options><patient><patient_id> 2</patient_id></patient>";
    // Used when the consultation argument is 0. The "t" is the date argument passed through as
    // given, and the clinician element, if there is one, belongs between this part and the end
    // time.
    const QString newConsultation = "<consultation><type>COT019</type><date>t</date><start_time></start_time>";
    const QString endConsultation = "<end_time></end_time></consultation>";
    struct Case {
        const char* name;
        std::int32_t consultation, clinician, staff;
        // An empty number or score means that it was not given and leaves out its attributes. An
        // empty second read code does not suppress a given score: the last case still expects a
        // READ_CODE2 element with no value.
        QString readCode2, comment, number, score;
        QString header, data;
    } cases[] = {
        {"open consultation, staff logged in; comment only", consultation, 0, -1, "", "Mood <low> & tired", "", "",
         "<clinician><staff_id>" + firstStaff + "</staff_id></clinician>",
         Data("388m.", {{"TEXT", "Mood &lt;low&gt; &amp; tired"}, {"PRIORITY", "9"}})},
        {"open consultation, nobody logged in; number", consultation, 0, 0, "", "", " 7.5", "", "",
         Data("388m.", {{"NUM_RESULT", " 7.5"}, {"TEXT", ""}, {"PRIORITY", "9"}})},
        {"new consultation with its clinician; number and score", 0, 3, -1, "E2B..", "both", " 7.5", " 12",
         newConsultation + "<clinician><staff_id> 3</staff_id></clinician>" + endConsultation,
         Data("388m.", {{"NUM_RESULT", " 7.5"}, {"TEXT", "both"}, {"PRIORITY", "9"}}) +
             Data("388m.", {{"READ_CODE2", "E2B.."}, {"NUMERIC1", " 12"}, {"TEXT", "both"}, {"PRIORITY", "9"}})},
        {"new consultation, no clinician known; score without a second code", 0, 0, -1, "", "", "", "-3",
         newConsultation + endConsultation,
         Data("388m.", {{"READ_CODE2", ""}, {"NUMERIC1", "-3"}, {"TEXT", ""}, {"PRIORITY", "9"}})},
    };
    for (const auto& k : cases) {
        // Set again for each case, since the staff setting decides whether a message for an
        // existing consultation carries a clinician. For a new consultation the clinician argument
        // decides: in the last case nobody is named although the staff setting is -1.
        SetFiler({hostcom::FilerAnswer::File, {}, 0, k.staff});
        sent.clear();
        qm::AddToRecord filing(Context());
        EXPECT_FALSE(filing.AddFilingData(patient, k.clinician, k.consultation, "388m.", k.readCode2, k.comment, "9", "t",
                                          k.number, k.score))
            << k.name;
        const QString expected = kHeader + k.header + tail + k.data;
        // Looked at between the two calls, while the root element is still open; afterwards the
        // text is cleared.
        EXPECT_EQ(filing.filingXml(), expected) << k.name;
        // The empty read code is the signal to finish: nothing is added to the message, which goes
        // out with its closing tag.
        EXPECT_TRUE(filing.AddFilingData(patient, k.clinician, k.consultation, "", "", "", "9", "t", "", "")) << k.name;
        ASSERT_EQ(sent.size(), 1u) << k.name;
        EXPECT_EQ(sent[0], expected + "</nelvia_filer>") << k.name;
        // The object must be empty after a successful submission, or the next entry would be
        // appended to a message already filed.
        EXPECT_TRUE(filing.filingXml().isEmpty());
    }
    EXPECT_TRUE(ui.boxes.shown.empty());
    // The comment arrives as it was written.
    EXPECT_EQ(Scalar("SELECT count(*) FROM clinical WHERE master_id = 2 AND text = 'Mood <low> & tired'").toInt(), 1);
}

// The first call has a comment and a number but no read code, so there is nothing to attach them
// to. The second has no content at all. With no message under construction, neither may send an
// empty one to the host.
TEST_F(Filing, WithoutAReadCodeNothingIsBuiltOrSubmitted) {
    qm::AddToRecord filing(Context());
    EXPECT_FALSE(filing.AddFilingData(2, 0, 0, "", "", "a comment", "9", "t", " 1", ""));
    EXPECT_FALSE(filing.AddFilingData(2, 0, 0, "", "", "", "9", "t", "", ""));
    EXPECT_TRUE(sent.empty());
}

TEST_F(Filing, TheSubmitLoopsThreeAnswers) {
    // A patient with an unended consultation would be given a new one without the host's windows
    // being asked. This choice makes filing use the consultation selected below, so no question
    // box disturbs the count of boxes.
    const int patient = PatientWithoutOpenConsultation();
    ASSERT_GT(patient, 0);
    hostcom::SelectPatient(Path(), patient, ConsultationOf(patient));
    struct Case {
        const char* name;
        // The third filer setting limits how often the error is given: with 1 the Retry files,
        // with 0 every attempt fails until the user cancels.
        hostcom::FilerSettings filer;
        std::deque<int> answers;
        bool filed;
        // Counts attempts, not successes: a cancelled form is one submission, and an error
        // followed by Retry is two.
        int submitted;
        std::vector<QString> titles;
    } cases[] = {
        {"filed", {}, {}, true, 1, {}},
        {"form cancelled: silent", {hostcom::FilerAnswer::Cancel, {}, 0, -1}, {}, false, 1, {}},
        {"error, then Retry files", {hostcom::FilerAnswer::Error, "<e><code>9</code></e>", 1, -1}, {ui::Retry}, true, 2,
         {"Nelvia Filing Error: 4"}},
        {"error, Retry, error again, Cancel", {hostcom::FilerAnswer::Error, {}, 0, -1}, {ui::Retry, ui::Cancel}, false, 2,
         {"Nelvia Filing Error: 4", "Nelvia Filing Error: 4"}},
    };
    for (const auto& k : cases) {
        SetFiler(k.filer);
        sent.clear();
        // Drops both the boxes shown and any unused answers, so a case cannot pass on what an
        // earlier one left behind.
        ui.boxes = {};
        ui.boxes.answers = k.answers;
        std::int32_t who = patient;
        qm::AddToRecord filing(Context());
        // The case name doubles as the comment text, which lets the query below find the row of
        // this very case. It is placed between single quotes in the SQL there, so a name must not
        // contain one.
        EXPECT_EQ(filing.FileEntry(who, "388m.", "", k.name, "", ""), k.filed) << k.name;
        EXPECT_EQ(static_cast<int>(sent.size()), k.submitted) << k.name;
        std::vector<QString> titles;
        for (const auto& s : ui.boxes.shown) {
            titles.push_back(s.title);
            // Any box other than the filing error, such as the consultation question, would be
            // caught by the list of titles compared after the loop.
            EXPECT_EQ(s.style, ui::RetryCancel);
        }
        EXPECT_EQ(titles, k.titles) << k.name;
        EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM clinical WHERE master_id = %1 AND text = '%2'")
                             .arg(patient)
                             .arg(QLatin1String(k.name)))
                      .toInt(),
                  k.filed ? 1 : 0)
            << k.name;
        // The filing object is still alive here, so this and the next check show that FileEntry
        // itself detaches its messengers and drops the connection, on success, cancel and error
        // alike, without waiting for a destructor.
        EXPECT_EQ(hostcom::LoadHostState(Path()).attachedMessengers, 0) << k.name;
        EXPECT_TRUE(connection.expired()) << k.name;
    }
    // The host's own error response is shown indented.
    SetFiler({hostcom::FilerAnswer::Error, "<e><code>9</code><why>locked</why></e>", 1, -1});
    ui.boxes = {};
    ui.boxes.answers = {ui::Cancel};
    std::int32_t who = patient;
    // The temporary object lasts to the end of this statement. Cancel is the only scripted answer,
    // so one error ends the loop and leaves exactly one box.
    qm::AddToRecord(Context()).FileEntry(who, "388m.", "", "", "", "");
    ASSERT_EQ(ui.boxes.shown.size(), 1u);
    EXPECT_EQ(ui.boxes.shown[0].text, "<e>\r\n <code>9</code>\r\n <why>locked</why>\r\n</e>\r\n");
}

TEST_F(Filing, AMessageTheSchemaRefusesIsShownWithTheHostsFault) {
    const int patient = PatientWithoutOpenConsultation();
    hostcom::SelectPatient(Path(), patient, ConsultationOf(patient));
    // Ends the loop after the first refusal; the same message would be refused again on Retry.
    ui.boxes.answers = {ui::Cancel};
    std::int32_t who = patient;
    // A read code longer than the host's seven characters.
    EXPECT_FALSE(qm::AddToRecord(Context()).FileEntry(who, "388m.12345", "", "", "", ""));
    ASSERT_EQ(ui.boxes.shown.size(), 1u);
    // The title carries the result code, which sets this refusal (3) apart from an error answered
    // by the filer (4), as in the submit loop test.
    EXPECT_EQ(ui.boxes.shown[0].title, "Nelvia Filing Error: 3");
    // The text must name the offending element, so that the user can tell which value the host
    // would not take.
    EXPECT_TRUE(ui.boxes.shown[0].text.contains("read_code")) << ui.boxes.shown[0].text.toStdString();
}

// No patient is selected in the host here, so the filing has to find the unended consultation in
// the database by itself.
TEST_F(Filing, APatientWithAnUnendedConsultationGetsANewOneWithItsClinician) {
    const int patient = Scalar("SELECT master_id FROM consult WHERE end_time IS NULL AND auditflag = 1 "
                               "AND clinician IS NOT NULL ORDER BY master_id LIMIT 1")
                            .toInt();
    // The query gives no row when nothing matches, and toInt() makes that 0. The data then cannot
    // show the behaviour, which is not a failure.
    if (patient == 0) GTEST_SKIP() << "the demo practice has no unended consultation";
    // A patient may have several unended consultations; the clinician expected is that of the one
    // with the latest sysdate.
    const int clinician =
        Scalar(QStringLiteral("SELECT clinician FROM consult WHERE master_id = %1 AND end_time IS NULL ORDER BY sysdate DESC")
                   .arg(patient))
            .toInt();
    std::int32_t who = patient;
    ASSERT_TRUE(qm::AddToRecord(Context()).FileEntry(who, "388m.", "", "unended", "", ""));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].contains(QStringLiteral("<clinician><staff_id> %1</staff_id></clinician>").arg(clinician)));
    // Goes from the stored entry to the consultation it was filed under. A category of COT019
    // shows that this is the newly created kind of consultation.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT c.category FROM clinical e JOIN consult c ON c.entity_id = e.consult_id "
                                    "WHERE e.master_id = %1 AND e.text = 'unended'")
                         .arg(patient))
                  .toString(),
              "COT019");
    EXPECT_TRUE(ui.boxes.shown.empty());  // the host's windows were not asked
}

TEST_F(Filing, PatientZeroIsTheOneSelectedInTheHostAndIsWrittenBack) {
    const int patient = PatientWithoutOpenConsultation();
    hostcom::SelectPatient(Path(), patient, ConsultationOf(patient));
    // The variable is both input and output: 0 asks for the host's selected patient, whose id is
    // then written back for the caller.
    std::int32_t who = 0;
    EXPECT_TRUE(qm::AddToRecord(Context()).FileEntry(who, "388m.", "", "selected", "", ""));
    EXPECT_EQ(who, patient);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT consult_id FROM clinical WHERE text = 'selected'")).toInt(),
              ConsultationOf(patient));
    // Nobody selected and the user gives up: nothing is submitted for patient 0.
    hostcom::CloseAll(Path());
    ui.boxes.answers = {ui::Cancel};
    who = 0;
    // The successful filing above has already left a message here, so it must be emptied for the
    // check that nothing was sent to mean anything.
    sent.clear();
    EXPECT_FALSE(qm::AddToRecord(Context()).FileEntry(who, "388m.", "", "", "", ""));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(who, 0);
}

// Each case replaces the filer factory in an otherwise working context, so the failure comes when
// the filing is under way and there may be something to release.
TEST_F(Filing, AFailingHostComponentReachesTheCallerWithEverythingReleased) {
    const int patient = PatientWithoutOpenConsultation();
    hostcom::SelectPatient(Path(), patient, ConsultationOf(patient));
    struct Case {
        const char* name;
        std::function<void(qm::FilingContext&)> breakIt;
    } cases[] = {
        {"the filer cannot be made",
         [](qm::FilingContext& c) {
             c.createFiler = []() -> std::unique_ptr<hostcom::IHostFiler> {
                 throw hostcom::Error(platform::kGeneralFailure, "Class not registered");
             };
         }},
        {"the host database goes while filing",
         [](qm::FilingContext& c) {
             c.createFiler = []() -> std::unique_ptr<hostcom::IHostFiler> {
                 // A plain HostFiler on a folder that is not part of the practice; nothing is
                 // recorded in this case, as the test looks only at the exception and the
                 // clean-up.
                 return std::make_unique<hostcom::HostFiler>(Path() + "/nowhere");
             };
         }},
    };
    for (const auto& k : cases) {
        // A new context for each case, because breakIt overwrites a factory in it and the change
        // must not carry over.
        qm::FilingContext context = Context();
        k.breakIt(context);
        qm::AddToRecord filing(context);
        std::int32_t who = patient;
        // EXPECT_THROW also accepts derived types, so the host's own error class passes as
        // platform::Error.
        EXPECT_THROW(filing.FileEntry(who, "388m.", "", "", "", ""), platform::Error) << k.name;
        // The object was declared outside the throwing call and still exists, so whatever is
        // released here was released while the exception passed through FileEntry.
        EXPECT_EQ(hostcom::LoadHostState(Path()).attachedMessengers, 0) << k.name;
        EXPECT_TRUE(connection.expired()) << k.name;
        // A half-built message must not stay behind, or the next entry filed with the same object
        // would be added to it.
        EXPECT_TRUE(filing.filingXml().isEmpty()) << k.name;
    }
}

}  // namespace
