// The generated template fixtures: every story a run visits is scanned for red runs, each run
// replaced by black text; the result saves, reopens, and keeps every other part unchanged.
#include "docx_builder.h"

#include <QDir>
#include <QFileInfo>

using namespace wptest;
using namespace wordproc;

namespace {

// Finds and replaces every red run of the current story; returns the runs found.
QStringList replaceRed(Application& app) {
    // Hits are listed in document order with their marks, exactly as selected, so callers can
    // compare where each run began and ended.
    QStringList found;
    auto& sel = app.Selection();
    // The bound ends the loop after 1000 hits even if a replacement were found again and again.
    for (int guard = 0; guard < 1000; ++guard) {
        auto& f = sel.Find();
        f.ClearFormatting();
        f.SetFormat(true);
        f.Font().SetColor(255);
        f.SetText(QString());
        if (!f.Execute()) break;
        found << sel.Text();
        if (sel.Text().remove(u'\r').remove(u'\a').isEmpty()) {
            // Only paragraph or cell marks: nothing to replace, just make them black.
            sel.Font().SetColor(0);
            // A find within a non-empty selection stays inside it, so the selection is collapsed
            // behind the hit to let the next search run on to the end of the story.
            sel.Collapse(wdCollapseEnd);
            continue;
        }
        sel.Delete();
        sel.InsertAfter(QStringLiteral("X"));
        // The X is coloured black explicitly, or a red taken over from its surroundings would make
        // it a hit for a later pass.
        sel.Font().SetColor(0);
        sel.Collapse(wdCollapseEnd);
    }
    return found;
}

// The run driver's order: text boxes, then header/footer views, then the main text.
QStringList scanAllStories(Application& app, Document& doc) {
    QStringList found;
    // Shapes are counted from 1, hence the inclusive upper bound.
    for (int i = 1; i <= doc.Shapes().Count(); ++i) {
        TextFrame frame = doc.Shapes()(i).TextFrame();
        if (!frame.HasText()) continue;
        Range r = frame.TextRange();
        // An empty selection at the start lets the first find run through the whole text box.
        r.Collapse(wdCollapseStart);
        r.Select();
        found << replaceRed(app);
    }
    View view = app.ActiveWindow().ActivePane().View();
    // In all_stories.docx the first six values give the primary, first and even headers, then the
    // footers in the same order; 9 and 10 add no further hits there.
    for (int k : {1, 2, 3, 4, 5, 6, 9, 10}) {
        try {
            view.SetSeekView(k);
        } catch (const wordproc::Error&) {
            // A view that cannot be entered is passed over, since not every document has each
            // header and footer.
            continue;
        }
        found << replaceRed(app);
    }
    view.SetSeekView(wdSeekMainDocument);
    found << replaceRed(app);
    return found;
}

class WpFixtures : public WordprocTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(WpFixtures, EveryVisitedRedRunIsReplacedAndTheRestRoundTrips) {
    const QString src = QStringLiteral(QM_FIXTURE_DIR "/") + GetParam();
    if (!QFileInfo::exists(src)) GTEST_SKIP() << "fixtures not generated (run through ctest)";
    // The source parts are read before anything is opened, as the baseline for the comparison
    // after saving.
    const Parts before = readZip(src);
    Document& doc = app.Documents().Open(src);
    const QStringList found = scanAllStories(app, doc);
    const QString out = path(QFileInfo(src).fileName());
    doc.SaveAs(out);
    const Parts after = readZip(out);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [name, data] : before) {
        // rfind with position 0 tests for a prefix, so word/header1.xml counts as a story part.
        // These parts may change; the others must match byte for byte.
        const bool story = name == "word/document.xml" || name.rfind("word/header", 0) == 0 || name.rfind("word/footer", 0) == 0;
        if (!story) {
            EXPECT_EQ(after.at(name), data) << name;
        }
    }
    // Reopened, the same pass finds nothing left.
    Application again;
    Document& reopened = again.Documents().Open(out);
    // A second Application reads the saved file, so an empty result rests on what was written and
    // not on state kept in memory.
    EXPECT_EQ(scanAllStories(again, reopened), QStringList()) << GetParam();
    // Without this, a scan that found nothing at all would pass for every fixture.
    if (found.isEmpty()) {
        EXPECT_STREQ(GetParam(), "no_red.docx");
    }
}

INSTANTIATE_TEST_SUITE_P(All, WpFixtures,
                         ::testing::Values("split_runs.docx", "red_marks.docx", "table.docx", "textbox.docx", "headers.docx",
                                           "all_stories.docx", "body_only.docx", "two_sections.docx", "no_red.docx",
                                           "two_in_run.docx", "title_spaces.docx", "if_head.docx", "leading_braces.docx",
                                           "macro.docm", "handwritten.docx"),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // split_runs.docx becomes split_runs_docx.
                             std::string n = info.param;
                             for (char& c : n)
                                 if (c == '.') c = '_';
                             return n;
                         });

TEST_F(WordprocTest, FixtureRunsAreFoundWhole) {
    struct Case { const char* file; QStringList expected; };
    // The expected lists fix both the extent of each hit, marks and leading spaces included, and
    // the order of stories: boxes, headers, footers, main text.
    const Case cases[] = {
        {"split_runs.docx", {"Patient.name", "Patient.dob"}},
        {"red_marks.docx", {QStringLiteral("\r  Patient.name"), QStringLiteral("Patient.tel\r")}},
        {"table.docx", {"Patient.name", QStringLiteral("\r\a"), "Patient.dob", "Practice.name"}},
        {"all_stories.docx", {"Box.one", "Box.two", "Header.primary", "Header.first", "Header.even", "Footer.primary",
                              "Footer.first", "Footer.even", "Main.one", "Main.two"}},
    };
    for (const Case& c : cases) {
        const QString src = QStringLiteral(QM_FIXTURE_DIR "/") + c.file;
        if (!QFileInfo::exists(src)) GTEST_SKIP() << "fixtures not generated (run through ctest)";
        // Each case has its own Application, so no selection or view carries over from the file
        // before.
        Application a;
        Document& doc = a.Documents().Open(src);
        EXPECT_EQ(scanAllStories(a, doc), c.expected) << c.file;
    }
}

}  // namespace
