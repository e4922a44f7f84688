// How the characters of a story are counted and read.
#include "docx_builder.h"

using namespace wptest;
using wordproc::Range;

namespace {

// The name ends up as the suffix of the generated test's name, so it must be unique and made of
// letters, digits and underscores. The body is raw markup handed to openBody, and text is what the
// story must read as, marks included.
struct TextCase {
    const char* name;
    std::string body;
    QString text;
};

class WpTextCounting : public WordprocTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(WpTextCounting, StoryTextIsWhatTheWordProcessorCounts) {
    const TextCase& c = GetParam();
    auto& doc = openBody(c.body);
    Range all = doc.Content();
    EXPECT_EQ(all.Text(), c.text);
    // QString::size counts UTF-16 units, so story positions have to be counted in the same unit
    // for this to hold.
    EXPECT_EQ(all.End() - all.Start(), c.text.size());
    // Every sub-range reads exactly End - Start characters, and the same characters.
    for (int s = 0; s <= all.End(); ++s) {
        // Starting e at s includes the empty ranges, for which mid(s, 0) gives an empty string.
        // The double loop grows with the square of the text length, so keep the bodies short.
        for (int e = s; e <= all.End(); ++e) {
            Range r = doc.Range(s, e);
            ASSERT_EQ(r.Text(), c.text.mid(s, e - s)) << s << ".." << e;
        }
    }
}

// In the table case a paragraph ends in \r, a cell adds \a and a row adds one more \a: the first
// row, with "x" and an empty cell, reads x\r\a, then \r\a, then \a. The literal in the breaks case
// is split after \x0b because the c that follows would otherwise be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, WpTextCounting,
    ::testing::Values(
        TextCase{"plain", para("ab") + para("c"), "ab\rc\r"},
        TextCase{"tab_and_breaks",
                 "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:br w:type=\"page\"/></w:r></w:p>",
                 QStringLiteral("a\tb\x0b" "c\x0c\r")},
        TextCase{"split_runs", "<w:p>" + run("Pat", "FF0000") + run("ient") + "</w:p>", "Patient\r"},
        TextCase{"simple_field_result",
                 "<w:p><w:fldSimple w:instr=\" PAGE \"><w:r><w:t>7</w:t></w:r></w:fldSimple></w:p>", "7\r"},
        TextCase{"complex_field_code_hidden",
                 "<w:p><w:r><w:t>p</w:t></w:r><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
                 "<w:r><w:instrText> DATE \\@ \"d\" </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
                 "<w:r><w:t>5</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r><w:r><w:t>q</w:t></w:r></w:p>",
                 "p5q\r"},
        TextCase{"field_without_result",
                 "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/><w:instrText>SEQ x</w:instrText>"
                 "<w:fldChar w:fldCharType=\"end\"/><w:t>z</w:t></w:r></w:p>",
                 "z\r"},
        TextCase{"revisions",
                 "<w:p><w:del w:id=\"1\" w:author=\"a\"><w:r><w:delText>gone</w:delText></w:r></w:del>"
                 "<w:ins w:id=\"2\" w:author=\"a\"><w:r><w:t>new</w:t></w:r></w:ins></w:p>",
                 "new\r"},
        TextCase{"table_cells_and_rows",
                 "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>x</w:t></w:r></w:p></w:tc><w:tc><w:p/></w:tc></w:tr>"
                 "<w:tr><w:tc><w:p/><w:p><w:r><w:t>y</w:t></w:r></w:p></w:tc><w:tc><w:p/></w:tc></w:tr></w:tbl>" +
                     para("after"),
                 QStringLiteral("x\r\a\r\a\a\ry\r\a\r\a\aafter\r")},
        TextCase{"hyperlink_and_content_control",
                 "<w:p><w:hyperlink r:id=\"x\"><w:r><w:t>link</w:t></w:r></w:hyperlink>"
                 "<w:sdt><w:sdtPr/><w:sdtContent><w:r><w:t>cc</w:t></w:r></w:sdtContent></w:sdt></w:p>",
                 "linkcc\r"},
        TextCase{"empty_body_gets_a_paragraph", "<w:sectPr/>", "\r"}),
    [](const auto& info) { return std::string(info.param.name); });

class WpPositions : public WordprocTest {};

TEST_F(WpPositions, RangeClampsToTheStory) {
    auto& doc = openBody(para("hello"));
    // "hello" and its paragraph mark make six characters, so -5 is pulled up to 0 and 99 down to
    // 6.
    Range r = doc.Range(-5, 99);
    EXPECT_EQ(r.Start(), 0);
    EXPECT_EQ(r.End(), 6);
    // Ends given in the wrong order are swapped, not refused: (4, 2) becomes 2..4, and collapsing
    // to the end then leaves the empty range 4..4.
    r.SetRange(4, 2);
    EXPECT_EQ(r.Start(), 2);
    EXPECT_EQ(r.End(), 4);
    r.Collapse(wordproc::wdCollapseEnd);
    EXPECT_EQ(r.Start(), 4);
    EXPECT_EQ(r.Text(), QString());
}

TEST_F(WpPositions, NonBmpCharactersCountAsTwoUnits) {
    // The emoji is four UTF-8 bytes but two UTF-16 units, so the story is 1 + 2 + 1 + 1 = 5 long
    // with its paragraph mark. The literal is split because b is a hex digit and would be taken
    // into \x80.
    auto& doc = openBody(para("a\xF0\x9F\x98\x80" "b"));
    EXPECT_EQ(doc.Content().Text(), QString::fromUtf8("a\xF0\x9F\x98\x80" "b\r"));
    EXPECT_EQ(doc.Content().End(), 5);
}

}  // namespace
