/*
 * Runs FillTemplate over real template files and a host database, and checks the order of the
 * stories, the outcome and what is put back afterwards. TemplateRun wires a RunState to a scripted
 * user interface, a fixed clock and a recording tag pass. A test then sets PatId, alters what it
 * needs, calls FillTemplate and reads the recorder, the interface's logs and the state. A run
 * closes the host connection and clears its state, so a second run needs a TemplateRun of its own.
 * The protection test first writes a password into a copy of a template.
 */
#include "server/automation/fill_template.h"
#include "tests/common/scoped_env.h"

#include "platform/ui/scripted_ui.h"
#include "platform/wordproc/wordproc.h"
#include "server/details/tests/host_fixture.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// QM_FIXTURE_DIR has to be a string literal, because the compiler joins it to the slash.
QString Fixture(const char* name) { return QStringLiteral(QM_FIXTURE_DIR "/") + QLatin1String(name); }

// Reads the story through a Range of its own, set from 0 to the story's length, so that a pass can
// be recorded by its text wherever the selection stands.
QString StoryText(wordproc::Selection& sel) {
    wordproc::Range r = sel;
    r.SetRange(0, r.StoryLength());
    return r.Text();
}

// A run of FillTemplate over a real template and a real host database; the tag pass is a
// recorder that notes which story each pass was given.
struct TemplateRun {
    // Members are built in this order and destroyed in reverse. The state is built from ui and
    // clock, so both have to be declared before it.
    qmtest::Host host;
    ui::ScriptedUI ui;
    qm::FixedClock clock{QDate(2026, 1, 1)};
    qm::RunState state{ui, clock};
    wordproc::Application app;
    // Points at a document that belongs to app. It must not be used once a run has closed that
    // document.
    wordproc::Document* doc = nullptr;
    std::vector<int> storyTypes;
    std::vector<QString> storyTexts;

    explicit TemplateRun(const char* fixture = "all_stories.docx") {
        // Consultations 12 and 40 share category COT022 and 13 does not, so a run for patient 123
        // must list 12 and 40 alone. The names are stored in capitals to show the change of case:
        // ANN has to come out as Ann.
        host.Exec("INSERT INTO practice(entity_id, category, name) VALUES (1,'PRA001','THE SURGERY');"
                  "INSERT INTO newadd(master_id, master_ty, category, road_name, town_name, postcode) "
                  "VALUES (1,61,'ADD001','high street','BIGTOWN','AB1 1AA');"
                  "INSERT INTO patient(entity_id, forename1, surname, dob) VALUES (123,'ANN','SMITH','1950-12-15');"
                  "INSERT INTO consult(entity_id, master_id, category, eventdate) VALUES "
                  "(12,123,'COT022','2025-01-01'),(13,123,'COT001','2025-01-02'),(40,123,'COT022','2025-01-03');");
        state.HostConnection = host.connection;
        // These functions capture this, so a TemplateRun must stay where it was built: a copy's
        // functions would still use the first object.
        state.CreateHostMessenger = [this] { return std::make_unique<hostcom::HostMessenger>(host.dir.path()); };
        state.TemplateExtractor = [this](qm::RunState& s, ado::RecordsetPtr& rs) {
            EXPECT_TRUE(rs);
            auto& sel = s.Quilly->Application().Selection();
            storyTypes.push_back(sel.StoryType());
            storyTexts.push_back(StoryText(sel));
            // Leaves the search colour changed, so that a test which set another colour before the
            // run can tell whether the run restored it.
            s.Quilly->Application().Selection().Find().Font().SetColor(255);
        };
        doc = &app.Documents().Open(Fixture(fixture));
        state.Quilly = doc;
    }
};

TEST(FillTemplate, VisitsTextBoxesThenHeadersAndFootersThenTheBody) {
    TemplateRun r;
    r.state.PatId = 123;
    // 42 differs from the 255 set by the recorder, so finding 42 again at the end proves that the
    // colour was put back.
    r.app.Selection().Find().Font().SetColor(42);
    EXPECT_EQ(qm::FillTemplate(r.state), qm::RunOutcome::Completed);

    // The checks below take the first, second and last entries, so the test stops here if there
    // are too few.
    ASSERT_GE(r.storyTypes.size(), 3u);
    EXPECT_EQ(r.storyTypes.front(), wordproc::wdTextFrameStory);
    EXPECT_EQ(r.storyTypes.back(), wordproc::wdMainTextStory);
    std::vector<QString> seen;
    for (std::size_t i = 0; i < r.storyTypes.size(); ++i) {
        EXPECT_NE(r.storyTypes[i], wordproc::wdFootnotesStory);
        EXPECT_NE(r.storyTypes[i], wordproc::wdEndnotesStory);
        seen.push_back(r.storyTexts[i]);
    }
    // A tag may turn up in any pass, since this part proves only that its story was visited. The
    // order is checked by story type.
    for (const char* tag : {"Box.one", "Box.two", "Header.primary", "Header.first", "Header.even", "Footer.primary",
                            "Footer.first", "Footer.even", "Main.one"}) {
        bool found = false;
        for (const auto& t : seen) found = found || t.contains(QLatin1String(tag));
        EXPECT_TRUE(found) << tag;
    }
    // The text boxes come before any header, the body after every header and footer.
    EXPECT_EQ(r.storyTypes[0], wordproc::wdTextFrameStory);
    EXPECT_EQ(r.storyTypes[1], wordproc::wdTextFrameStory);

    // What the run changed is put back; the run state is left for the next run.
    EXPECT_EQ(r.app.Selection().Find().Font().Color(), 42);
    EXPECT_EQ(r.app.System().Cursor(), wordproc::wdCursorNormal);
    EXPECT_EQ(r.state.PatId, 0);
    EXPECT_EQ(r.state.HostConnection, nullptr);
    // The fixture keeps its own pointer to the connection, so its state can still be read after
    // the run has dropped the one in the RunState.
    EXPECT_EQ(r.host.connection->State(), ado::adStateClosed);
    EXPECT_EQ(r.state.ExcludedConsultations, "*12*40*");
    EXPECT_EQ(r.state.PatientDetail[16], "Ann");
    EXPECT_EQ(r.state.PracticeDetail[0], "The Surgery");
    EXPECT_FALSE(r.state.windows.progress().loaded);
    EXPECT_TRUE(r.ui.errorsShown.empty());
    EXPECT_EQ(r.ui.Lines(ui::ProgressChange::Message).front(), "Starting");
    EXPECT_EQ(r.ui.Lines(ui::ProgressChange::Message).back(), "Completed");
    EXPECT_EQ(r.ui.Lines(ui::ProgressChange::Sql).back(), "Finished");
    bool captioned = false;
    // The flag is set anew at each match, so the last visible window with the running caption
    // decides.
    for (const auto& c : r.ui.progressLog)
        if (c.change == ui::ProgressChange::Caption && c.window.caption == ui::kRunningCaption && c.window.visible)
            captioned = c.window.txtPathName.endsWith("run_driver_tests");
    EXPECT_TRUE(captioned);
}

TEST(FillTemplate, AsksTheHostOnlyWhenNoPatientIsGiven) {
    TemplateRun r;
    // The patient is selected at the host only, so Smith can reach PatientDetail only if the run
    // asks for the id.
    hostcom::SelectPatient(r.host.dir.path(), 123);
    r.state.PatId = 0;
    EXPECT_EQ(qm::FillTemplate(r.state), qm::RunOutcome::Completed);
    EXPECT_EQ(r.state.PatientDetail[18], "Smith");
    EXPECT_TRUE(r.ui.boxes.shown.empty());

    TemplateRun given;
    // The factory itself fails the test: with a patient given, not even a messenger may be
    // created.
    given.state.CreateHostMessenger = [] () -> std::unique_ptr<hostcom::IHostMessenger> {
        ADD_FAILURE() << "the host was asked";
        return nullptr;
    };
    given.state.PatId = 123;
    EXPECT_EQ(qm::FillTemplate(given.state), qm::RunOutcome::Completed);
}

TEST(FillTemplate, NoPatientEndsEarlyButPutsThingsBack) {
    TemplateRun r;
    r.app.Selection().Find().Font().SetColor(42);
    r.state.PatId = 0;  // no Consultation Manager open; nobody answers the question
    EXPECT_EQ(qm::FillTemplate(r.state), qm::RunOutcome::NoPatient);
    EXPECT_TRUE(r.storyTypes.empty());
    // Exactly one question: with no answer scripted the run gives up instead of asking again.
    ASSERT_EQ(r.ui.boxes.shown.size(), 1u);
    EXPECT_TRUE(r.ui.boxes.shown[0].text.startsWith("Consultation Manager is not open."));
    EXPECT_EQ(r.host.connection->State(), ado::adStateClosed);
    EXPECT_EQ(r.state.HostConnection, nullptr);
    EXPECT_EQ(r.app.System().Cursor(), wordproc::wdCursorNormal);
    EXPECT_EQ(r.app.Selection().Find().Font().Color(), 42);
    EXPECT_FALSE(r.state.windows.progress().visible);
    // Unlike an abort, this ending leaves the document open and still attached to the state.
    EXPECT_NE(r.state.Quilly, nullptr);
}

TEST(FillTemplate, AbortClosesTheDocumentUnsavedAndEndsTheRun) {
    TemplateRun r;
    r.state.PatId = 123;
    int passes = 0;
    // Replaces the recorder with a pass that fails at once, so the first text box already raises
    // the error that is answered with Abort.
    r.state.TemplateExtractor = [&](qm::RunState&, ado::RecordsetPtr&) {
        ++passes;
        throw wordproc::Error(4605, "This method or property is not available");
    };
    r.ui.errorAnswers = {ui::Abort};
    EXPECT_EQ(qm::FillTemplate(r.state), qm::RunOutcome::Aborted);
    EXPECT_EQ(passes, 1);  // the text box pass failed; nothing ran after it
    ASSERT_EQ(r.ui.errorsShown.size(), 1u);
    EXPECT_EQ(r.ui.errorsShown[0].ErrTitle, "Quillmarks3: error in: Template Extractor caused by:");
    EXPECT_EQ(r.state.Quilly, nullptr);
    // The run has closed the template, so r.doc may no longer be used from here on.
    EXPECT_EQ(r.app.Documents().Count(), 0);
    EXPECT_EQ(r.state.HostConnection, nullptr);
    EXPECT_EQ(r.app.System().Cursor(), wordproc::wdCursorNormal);
    EXPECT_EQ(r.state.PatId, 0);
    EXPECT_FALSE(r.state.windows.progress().loaded);
    EXPECT_FALSE(r.state.windows.error().loaded);
}

TEST(FillTemplate, IgnoreGoesOnWithTheNextStory) {
    TemplateRun r;
    r.state.PatId = 123;
    std::vector<int> types;
    r.state.TemplateExtractor = [&](qm::RunState& s, ado::RecordsetPtr&) {
        types.push_back(s.Quilly->Application().Selection().StoryType());
        // Only the first pass throws. No answer is scripted for the error, and the run is still
        // expected to go on to the body and report Completed.
        if (types.size() == 1) throw wordproc::Error(1, "first text box");
    };
    EXPECT_EQ(qm::FillTemplate(r.state), qm::RunOutcome::Completed);
    EXPECT_EQ(r.ui.errorsShown.size(), 1u);
    EXPECT_EQ(types.back(), wordproc::wdMainTextStory);
}

TEST(GetOpenConsultations, AStarWhenThereAreNone) {
    TemplateRun r;
    // No consultation belongs to 999. The list opens with a star and puts one after each id, so 12
    // and 40 give "*12*40*" and no ids leave the single star.
    r.state.PatId = 999;
    EXPECT_EQ(qm::GetOpenConsultations(r.state), "*");
    EXPECT_TRUE(r.ui.Lines(ui::ProgressChange::Sql).back().startsWith(
        "SELECT entity_id FROM consult WHERE master_id = '999' AND category = 'COT022'"));
}

}  // namespace

#include <zip.h>

namespace {

// The word processor's old 16-bit password verifier, the simplest protection a package holds.
QString LegacyVerifier(const QByteArray& pw) {
    quint16 v = 0;
    // Works from the last character to the first: the 15-bit value is rotated left by one, its top
    // bit coming back at the bottom, and the character is mixed in by exclusive or.
    for (int i = pw.size() - 1; i >= 0; --i) v = quint16((((v >> 14) & 1) | ((v << 1) & 0x7FFF)) ^ quint8(pw[i]));
    // One more rotation, then the length and a constant are mixed in. For the password "a" the
    // loop leaves 0x61, the rotation makes it 0xC2, the length 1 gives 0xC3 and the constant gives
    // CE88.
    v = quint16((((v >> 14) & 1) | ((v << 1) & 0x7FFF)) ^ pw.size() ^ 0xCE4B);
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

// A copy of a fixture template protected for form filling with `password`.
QString ProtectedCopy(const QTemporaryDir& dir, const QByteArray& password) {
    const QString path = dir.filePath("protected.docx");
    QFile::copy(Fixture("body_only.docx"), path);
    // QFile::copy carries the permissions over, so a copy of a read-only fixture would be
    // read-only too.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), 0, &err);
    if (!z) return {};
    zip_stat_t st;
    zip_stat(z, "word/settings.xml", 0, &st);
    // The size is that of the unpacked part, so a single read fills the buffer.
    QByteArray xml(static_cast<int>(st.size), '\0');
    zip_file_t* f = zip_fopen(z, "word/settings.xml", 0);
    zip_fread(f, xml.data(), st.size);
    zip_fclose(f);
    // The new element goes right behind the root's opening tag and becomes its first child. This
    // relies on no attribute of that tag containing a > sign.
    const int open = xml.indexOf("<w:settings");
    const int end = xml.indexOf('>', open);
    xml.insert(end + 1, "<w:documentProtection w:edit=\"forms\" w:enforcement=\"1\" w:hash=\"" +
                            LegacyVerifier(password).toLatin1() + "\"/>");
    // The buffer is read at zip_close, while xml is still alive.
    zip_source_t* src = zip_source_buffer(z, xml.constData(), xml.size(), 0);
    // The part already exists in the package, and without the overwrite flag libzip would refuse a
    // second one of that name. Once added, the source belongs to the archive and is not freed
    // here.
    zip_file_add(z, "word/settings.xml", src, ZIP_FL_OVERWRITE);
    zip_close(z);
    return path;
}

TEST(FillTemplate, UnprotectsWithTheSettingsPasswordAndLeavesItUnprotected) {
    // Here reported means that unprotecting fails: one error is shown and the document is still
    // protected at the end. The first case sets no password, so it holds only while the default in
    // the settings equals the one the copy was made with.
    struct Case {
        const char* name;
        QByteArray protectedWith;
        QString setting;  // empty: the default
        bool reported;
    } cases[] = {
        {"the usual password", "rivon", QString(), false},
        {"another password, not configured", "letmein", QString(), true},
        {"another password, configured", "letmein", QStringLiteral("letmein"), false},
    };
    for (const auto& k : cases) {
        QTemporaryDir dir;
        const QString path = ProtectedCopy(dir, k.protectedWith);
        TemplateRun r;
        wordproc::Document& doc = r.app.Documents().Open(path);
        // Makes sure the copy really is protected, since otherwise the checks after the run would
        // prove nothing.
        ASSERT_NE(doc.ProtectionType(), wordproc::wdNoProtection) << k.name;
        // TemplateRun has already opened its own template, so the run has to be pointed at the
        // protected one.
        r.state.Quilly = &doc;
        if (!k.setting.isEmpty()) r.state.settings.protectionPassword = k.setting;
        r.state.PatId = 123;
        // A wrong password does not end the run: the error is shown and the outcome is still
        // Completed.
        EXPECT_EQ(qm::FillTemplate(r.state), qm::RunOutcome::Completed) << k.name;
        EXPECT_EQ(doc.ProtectionType() != wordproc::wdNoProtection, k.reported) << k.name;
        ASSERT_EQ(r.ui.errorsShown.size(), k.reported ? 1u : 0u) << k.name;
        if (k.reported) {
            EXPECT_EQ(r.ui.errorsShown[0].ErrTitle, "Quillmarks3: error in: Template Extractor caused by:");
            EXPECT_TRUE(r.ui.errorsShown[0].ErrDetails.contains("Error No:5485:")) << r.ui.errorsShown[0].ErrDetails.toStdString();
            // The letter stays protected: its Quillmarks cannot be replaced behind the user's back.
            wordproc::Range range = doc.Content();
            EXPECT_THROW(range.InsertAfter(QStringLiteral("x")), wordproc::Error) << k.name;
        }
    }
}

TEST(FillTemplate, NormalViewBecomesPrintLayout) {
    TemplateRun r;
    r.state.PatId = 123;
    // The change of view is kept after the run, unlike the search colour and the cursor, which are
    // put back.
    r.doc->ActiveWindow().ActivePane().View().SetType(wordproc::wdNormalView);
    qm::FillTemplate(r.state);
    EXPECT_EQ(r.doc->ActiveWindow().ActivePane().View().Type(), wordproc::wdPrintView);
}

TEST(IsDeveloperMachine, OnlyWhenBothSettingsMatch) {
    // Both variables are set by the test, so the result does not depend on the machine it runs on.
    // Of the five cases, just the one where domain and user both match counts as a developer's.
    qmtest::ScopedEnv domain("USERDOMAIN", "SURGERY");
    qmtest::ScopedEnv user("USERNAME", "dev");
    struct Case {
        QString domain, user;
        bool is;
    } cases[] = {{"", "", false}, {"SURGERY", "", false}, {"SURGERY", "dev", true}, {"SURGERY", "nurse", false},
                 {"OTHER", "dev", false}};
    for (const auto& k : cases) {
        qm::RunSettings s;
        s.developerDomain = k.domain;
        s.developerUser = k.user;
        EXPECT_EQ(qm::IsDeveloperMachine(s), k.is) << k.domain.toStdString() << "/" << k.user.toStdString();
    }
}

}  // namespace
