// Edits inside one paragraph re-read only the part of it they touched. After every edit of a long
// random sequence, what the open document reports (text, colour and boldness of each character)
// must equal what a fresh reading of the saved document reports.
#include "docx_builder.h"

#include <random>

using namespace wptest;

namespace {

std::string r(const std::string& text, const std::string& props = "") {
    return "<w:r><w:rPr>" + props + R"(</w:rPr><w:t xml:space="preserve">)" + text + "</w:t></w:r>";
}

// Runs of several formats, inside and between the inline containers a letter may hold.
std::string mixedParagraph() {
    const std::string red = R"(<w:color w:val="FF0000"/>)";
    std::string p = "<w:p>";
    for (int k = 0; k < 4; ++k) {
        p += r("Dear ") + r("Patient.name", red) + r(" and ", "<w:b/>");
        p += R"(<w:hyperlink w:history="1">)" + r("link text", red) + r(" more") + "</w:hyperlink>";
        p += R"(<w:bookmarkStart w:id="1)" + std::to_string(k) + R"(" w:name="b)" + std::to_string(k) + R"("/>)";
        p += r("marked", "<w:i/>") + R"(<w:bookmarkEnd w:id="1)" + std::to_string(k) + R"("/>)";
        p += "<w:sdt><w:sdtPr/><w:sdtContent>" + r("control", red) + "</w:sdtContent></w:sdt>";
        p += "<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r>";
        p += R"(<mc:AlternateContent><mc:Choice Requires="w14">)" + r("chosen", red) +
             "</mc:Choice><mc:Fallback>" + r("chosen", red) + "</mc:Fallback></mc:AlternateContent>";
    }
    // One long red run of Quillmarks, as some templates hold: it is cut into pieces when edited.
    std::string many;
    for (int k = 0; k < 120; ++k) many += k % 17 == 5 ? "Clinical(\u2019x\u2019) " : "Patient.surname ";
    return p + r(many, red) + "</w:p>";
}

struct Snapshot {
    QString text;
    std::vector<int> colours;
    std::vector<int> bold;
};

Snapshot snapshot(wordproc::Document& doc) {
    Snapshot s;
    s.text = doc.Content().Text();
    for (int i = 0; i < s.text.size(); ++i) {
        wordproc::Range one = doc.Range(i, i + 1);
        s.colours.push_back(one.Font().Color());
        s.bold.push_back(one.Font().Bold());
    }
    return s;
}

class WpEditIndexTest : public WordprocTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(WpEditIndexTest, RandomEditsInOneParagraphMatchAFreshReading) {
    wordproc::Document& doc = openBody(mixedParagraph() + "<w:p/>");
    std::mt19937 rng(GetParam());
    const QStringList words = {QStringLiteral("x"), QStringLiteral("Ann Smith"), QStringLiteral("tab\there"),
                               QStringLiteral("")};
    for (int step = 0; step < 60; ++step) {
        const int len = static_cast<int>(doc.Content().Text().size()) - 2;  // this paragraph's content
        ASSERT_GT(len, 0);
        const int a = static_cast<int>(rng() % len);
        const int b = std::min(len, a + static_cast<int>(rng() % 14));
        const QString word = words[static_cast<int>(rng() % words.size())];
        switch (rng() % 5) {
        case 0: doc.Range(a, b).Delete(); break;
        case 1: doc.Range(a, a).InsertAfter(word); break;
        case 2: doc.Range(a, b).Font().SetColor(rng() % 2 ? 255 : 0); break;
        case 3: doc.Range(a, b).Font().SetBold(rng() % 2); break;
        default: {  // as a Quillmark is replaced: typing over the selection, then black
            wordproc::Selection& sel = app.Selection();
            sel.SetRange(a, b);
            sel.Delete();
            sel.InsertAfter(word);
            sel.Font().SetColor(0);
        }
        }
        // Where a character next stands, as a scan asks it, agrees with the text.
        const QString text = doc.Content().Text();
        for (const QChar c : {QChar(0x2019), QChar(u' '), QChar(u'(')}) {
            const int from = static_cast<int>(rng() % len), to = std::min(len, from + static_cast<int>(rng() % 400));
            const qsizetype expected = text.indexOf(c, from);
            ASSERT_EQ(doc.Range(from, to).IndexOf(c), expected >= 0 && expected < to ? expected : -1)
                << "after step " << step << ", from " << from;
        }
        const Snapshot live = snapshot(doc);
        const QString saved = path(QStringLiteral("step%1.docx").arg(step));
        doc.SaveAs(saved);
        wordproc::Application other;
        wordproc::Document& fresh = other.Documents().Open(saved);
        const Snapshot read = snapshot(fresh);
        ASSERT_EQ(live.text, read.text) << "after step " << step;
        ASSERT_EQ(live.colours, read.colours) << "after step " << step;
        ASSERT_EQ(live.bold, read.bold) << "after step " << step;
        fresh.Close(false);
    }
}

// A scan moves on through one long red run, asking where the next quote, bracket and space stand
// and replacing what it found: what it learns stays true as the text behind and at it changes.
TEST_F(WordprocTest, AScanThroughALongRunWhileEditingItAgreesWithTheText) {
    std::string many;
    for (int k = 0; k < 400; ++k) many += k % 37 == 3 ? "Clinical[\u2019x\u2019] " : "Patient.surname ";
    wordproc::Document& doc = openBody("<w:p>" + r(many, R"(<w:color w:val="FF0000"/>)") + "</w:p>");
    wordproc::Selection& sel = app.Selection();
    int at = 0;
    for (int step = 0; step < 400; ++step) {
        const QString text = doc.Content().Text();
        const int end = static_cast<int>(text.size()) - 1;
        for (const QChar c : {QChar(0x2019), QChar(u'['), QChar(u']'), QChar(u' ')}) {
            const qsizetype expected = text.indexOf(c, at);
            ASSERT_EQ(doc.Range(at, end).IndexOf(c), expected >= 0 && expected < end ? expected : -1)
                << "step " << step << ", at " << at;
        }
        const int space = doc.Range(at, end).IndexOf(QChar(u' '));
        if (space < 0) break;
        sel.SetRange(at, space);
        sel.Delete();
        sel.InsertAfter(step % 3 ? QStringLiteral("word") : QStringLiteral("a ’longer’ [answer]"));
        sel.Font().SetColor(0);
        at = sel.End() + 1;
    }
    EXPECT_GT(at, 2000);
}

INSTANTIATE_TEST_SUITE_P(Seeds, WpEditIndexTest, ::testing::Range(1u, 13u));

}  // namespace
