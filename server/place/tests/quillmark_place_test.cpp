// Where a Quillmark stands: story, paragraph, table cell and excerpt, over small real packages.
#include "server/place/quillmark_place.h"

#include "platform/wordproc/tests/docx_builder.h"

namespace {

using wptest::para;
using wptest::run;

std::string Cell(const std::string& content) { return "<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr>" + content + "</w:tc>"; }
std::string Row(const std::string& cells) { return "<w:tr>" + cells + "</w:tr>"; }
// The grid declares two columns, so rows passed in should hold two cells.
std::string Table(const std::string& rows) {
    return "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid>" + rows + "</w:tbl>";
}

class QuillmarkPlaceTest : public wptest::WordprocTest {};

TEST_F(QuillmarkPlaceTest, PlacesAndExcerpts) {
    // Red runs stand for Quillmarks. The trailing numbers are the paragraph numbers PlaceOf should
    // count; each cell paragraph takes one, so Test.last, with six paragraphs before it, is in the
    // seventh.
    const std::string body =
        para("Dear Doctor,") +                                                                        // 1
        "<w:p>" + run("Thank you for seeing ") + run("Patient.name", "FF0000") + run(" today.") + "</w:p>" +  // 2
        Table(Row(Cell(para("Age")) + Cell(para("x"))) +                                            // 3, 4
              Row(Cell(para("BP")) + Cell(para("first") + "<w:p>" + run("Test.last", "FF0000") + "</w:p>"))) +  // 5..7
        "<w:p>" + run("A long opening sentence that goes on and on before the ") + run("Clinical", "FF0000") +
        run(" mark and then a long closing sentence follows it\tto the end.") + "</w:p>" +  // 8
        "<w:p>" + run("Problems", "FF0000") + "</w:p>" +                                    // 9
        Table(Row(Cell(Table(Row(Cell(para("inner")) + Cell("<w:p>" + run("Imms", "FF0000") + "</w:p>")))) +
                  Cell(para("")))) +  // nested: 10 (inner), 11 (Imms), 12 (empty outer cell)
        para("");
    wordproc::Document& doc = openBody(body);
    const QString all = doc.Content().Text();

    struct Case {
        const char* quillmark;
        const char* described;
        const char* excerpt;
    };
    // Patient.name has only 21 characters of its paragraph before it, so the window of 25 runs
    // into the previous one and must stop there without dots. Clinical has more text than fits on
    // both sides, and both edges must fall back to whole words. Test.last and Problems fill their
    // paragraphs, so nothing from their neighbours may show.
    const Case cases[] = {
        {"Patient.name", "main text, paragraph 2", "Thank you for seeing Patient.name today."},
        {"Test.last", "main text, table 1, row 2, column 2 (paragraph 7)", "Test.last"},
        {"Clinical", "main text, paragraph 8", "...on and on before the Clinical mark and then a long..."},
        {"Problems", "main text, paragraph 9", "Problems"},
        // In a nested table the cell is the innermost one, the table the outermost.
        {"Imms", "main text, table 2, row 1, column 2 (paragraph 11)", "Imms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quillmark);
        // The offset in the text serves as a document position, which holds only while every
        // character, cell marks included, takes up one position. The first match is used, so a
        // Quillmark's text must not occur earlier in the body.
        const int at = static_cast<int>(all.indexOf(QString::fromUtf8(c.quillmark)));
        // Stops the whole test, as a position of -1 would make the range below meaningless.
        ASSERT_GE(at, 0);
        // qstrlen counts bytes, which equals the number of characters only for ASCII names.
        const wordproc::Range range = doc.Range(at, at + static_cast<int>(qstrlen(c.quillmark)));
        const qm::QuillmarkPlace place = qm::PlaceOf(range, qm::StoryName(range.StoryType()));
        EXPECT_EQ(qm::DescribePlace(place), QString::fromUtf8(c.described));
        EXPECT_EQ(place.excerpt, QString::fromUtf8(c.excerpt));
    }
}

// Needs no fixture, because StoryName works from the numbers alone and opens no document.
TEST(StoryName, NamesEveryStoryAReaderKnows) {
    EXPECT_EQ(qm::StoryName(wordproc::wdMainTextStory), "main text");
    EXPECT_EQ(qm::StoryName(wordproc::wdFirstPageHeaderStory), "first-page header");
    EXPECT_EQ(qm::StoryName(wordproc::wdEvenPagesFooterStory), "even-page footer");
    EXPECT_EQ(qm::StoryName(wordproc::wdTextFrameStory, 2), "text box 2");
    EXPECT_EQ(qm::StoryName(wordproc::wdFootnotesStory), "footnotes");
}

}  // namespace
