/*
 * Tests the reading of a term's prefixes alone, then a whole fill from a template file to the
 * finished text. The second test writes a small document with red markers, seeds a host database,
 * puts connection, patient, extractor and document on the run state, and calls FillTemplate. It
 * then reads the document back. Text shows what was answered, and colour shows what was not, since
 * an unanswered marker keeps its red.
 */
#include "server/automation/template_extractor.h"

#include "platform/ui/scripted_ui.h"
#include "platform/wordproc/tests/docx_builder.h"
#include "platform/wordproc/wordproc.h"
#include "server/automation/fill_template.h"
#include "server/details/tests/host_fixture.h"

#include <gtest/gtest.h>

namespace {

// Prefixes are matched without regard to case and in one order only, NTP. before COUNT., and the
// mode flags change what counts as a count. The table gives for each term the text left over and
// the two flags.
TEST(StripTermPrefixes, OnlyNtpThenCountAreRecognised) {
    struct Case {
        const char* term;
        bool ifMode, countMode;
        const char* rest;
        bool ntp, count;
    } cases[] = {
        {"Clinical(G30.)", false, false, "Clinical(G30.)", false, false},
        {"ntp.Clinical", false, false, "Clinical", true, false},
        {"NTP.COUNT.Clinical", false, false, "Clinical", true, true},
        // COUNT. first: NTP. is then read as the data-area name.
        {"COUNT.NTP.Clinical", false, false, "NTP.Clinical", false, true},
        // Inside an If only COUNT. makes a count; a Count construct counts every term.
        {"Clinical", true, true, "Clinical", false, false},
        {"count.Clinical", true, false, "Clinical", false, true},
        {"Clinical", false, true, "Clinical", false, true},
    };
    for (const auto& c : cases) {
        QString term = QString::fromLatin1(c.term);
        // The term is changed in place: the prefixes are cut from it and come back as flags. That
        // is why it is a fresh variable for each case.
        const qm::TermPrefixes p = qm::StripTermPrefixes(term, c.ifMode, c.countMode);
        EXPECT_EQ(term, QString::fromLatin1(c.rest)) << c.term;
        EXPECT_EQ(p.NoThirdParty, c.ntp) << c.term;
        EXPECT_EQ(p.CountMode, c.count) << c.term;
    }
}

// The real extractor over a real document and host: what it fills, and what it leaves red.
TEST(TemplateExtractor, FillsFieldsAndConstructsAndLeavesTheRestRed) {
    qmtest::Host host;
    // The names are stored in capitals while the letter is expected to say Smith, Ann and The
    // Surgery, so the fill also has to change their case.
    host.Exec("INSERT INTO practice(entity_id, category, name) VALUES (1,'PRA001','THE SURGERY');"
              "INSERT INTO patient(entity_id, forename1, surname, dob) VALUES (123,'ANN','SMITH','1950-12-15');");
    ui::ScriptedUI ui;
    qm::FixedClock clock{QDate(2026, 1, 1)};
    qm::RunState state{ui, clock};
    state.HostConnection = host.connection;
    state.PatId = 123;
    // The run calls the extractor through the state, so the real one has to be put there before
    // FillTemplate starts.
    state.TemplateExtractor = qm::TemplateExtractor;

    const std::string red = "FF0000";
    // Only red runs are markers. "Dear " and "Over 65" are separate runs without the colour, so
    // they must come through as plain text. The patient, born on 15 December 1950, is 75 on the
    // fixed date of 1 January 2026, which makes age>65 true and keeps the clause.
    const std::string body = wptest::para("Patient.surname", red) +
                             "<w:p>" + wptest::run("Dear ") + wptest::run("NTP.Patient.forename", red) + "</w:p>" +
                             wptest::para("Practice.name", red) + wptest::para("Wibble(G30.)", red) +
                             "<w:p>" + wptest::run("If(Patient.age>65){", red) + wptest::run("Over 65") +
                             wptest::run("}", red) + "</w:p>";
    wordproc::Application app;
    QTemporaryDir dir;
    const QString path = wptest::writeZip(dir.filePath("t.docx"), wptest::basicDocx(body));
    wordproc::Document& doc = app.Documents().Open(path);
    state.Quilly = &doc;

    ASSERT_EQ(qm::FillTemplate(state), qm::RunOutcome::Completed);
    const wordproc::Range all = doc.Content();
    const QStringList paragraphs = all.Text().split(QLatin1Char('\r'));
    // Stops the test here when paragraphs are lost, since the lines below index up to 4.
    ASSERT_GE(paragraphs.size(), 5);
    EXPECT_EQ(paragraphs[0], QStringLiteral("Smith"));
    EXPECT_EQ(paragraphs[1], QStringLiteral("Dear Ann"));
    EXPECT_EQ(paragraphs[2], QStringLiteral("The Surgery"));
    EXPECT_EQ(paragraphs[3], QStringLiteral("Wibble(G30.)"));
    EXPECT_EQ(paragraphs[4], QStringLiteral("Over 65")) << "a construct keeps only the clause that holds";

    // What was filled is black; what nothing answered keeps the marker colour.
    EXPECT_EQ(doc.Range(0, 5).Font().Color(), 0);
    // Text offsets serve as document positions here, because each paragraph end counts as one
    // character in both. The colour number has red in its lowest byte, so FF0000 in the file reads
    // back as 255.
    const int unknownStart = all.Text().indexOf(QStringLiteral("Wibble"));
    EXPECT_EQ(doc.Range(unknownStart, unknownStart + 6).Font().Color(), 255);
}

}  // namespace
