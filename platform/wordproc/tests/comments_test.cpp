// Comments anchored on ranges: the comments part, its relationship and content type, and marks
// that hold exactly the range's text, whatever runs it was written in.
#include "docx_builder.h"

#include <pugixml.hpp>

using namespace wptest;
using namespace wordproc;

namespace {

const char* const kRelHeader = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/header";

// The text written between the marks of comment `id`, in document order.
std::string AnchoredText(const std::string& documentXml, int id) {
    // The walk goes depth first in document order, so one flag switched by the two range marks is
    // enough to tell which w:t elements lie between them, across runs and paragraphs alike.
    pugi::xml_document xml;
    xml.load_string(documentXml.c_str());
    struct Walker : pugi::xml_tree_walker {
        std::string id, text;
        bool inside = false;
        bool for_each(pugi::xml_node& n) override {
            const std::string name = n.name();
            // Ids are compared as text, and marks with another id leave the flag alone, so
            // comments that overlap or sit in one run do not disturb each other.
            if (name == "w:commentRangeStart" && id == n.attribute("w:id").value()) inside = true;
            if (name == "w:commentRangeEnd" && id == n.attribute("w:id").value()) inside = false;
            // A w:t is taken whole, so a match with part of a longer run shows that the run was
            // split at the marks. For "before Clinical.last after" the result is "Clinical.last"
            // only if the words on either side went into other runs.
            if (inside && name == "w:t") text += n.text().get();
            // Returning false would stop the traversal at this node.
            return true;
        }
    } walker;
    walker.id = std::to_string(id);
    xml.traverse(walker);
    return walker.text;
}

// Counts matches of `what`, resuming one character after the start of the last hit, so overlapping
// matches count too.
int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class CommentsTest : public WordprocTest {};

TEST_F(CommentsTest, AnchorsExactlyOnTheRange) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<const char*> anchored;  // each gets a comment, in this order
    };
    // The anchor is only the second word of the cell's run, so this case combines a table cell
    // with a run that has to be split.
    const std::string cell = "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w=\"3000\"/></w:tblGrid><w:tr><w:tc>" +
                             para("Age Patient.age", "FF0000") + "</w:tc></w:tr></w:tbl>";
    const Case cases[] = {
        {"a run of its own", para("Dear") + "<w:p>" + run("To ") + run("Patient.name", "FF0000") + run(" now") + "</w:p>",
         {"Patient.name"}},
        {"inside a longer run", para("before Clinical.last after"), {"Clinical.last"}},
        {"two in one run", para("Problems and Clinical", "FF0000"), {"Problems", "Clinical"}},
        {"across runs", "<w:p>" + run("Clin") + run("ical") + run(" rest") + "</w:p>", {"Clinical"}},
        {"in a table cell", cell + para(""), {"Patient.age"}},
        {"a whole paragraph's text", para("Imms"), {"Imms"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document& doc = openBody(c.body, "");
        const QString before = doc.Content().Text();
        std::vector<int> ids;
        for (const char* text : c.anchored) {
            // An index into the text is used directly as a range position. In "Problems and
            // Clinical" the two words become ranges 0 to 8 and 13 to 21. The text is read afresh
            // because the previous comment has already split runs. qstrlen counts bytes, which
            // equal characters here since the anchors are plain ASCII.
            const QString all = doc.Content().Text();
            const int at = static_cast<int>(all.indexOf(QString::fromUtf8(text)));
            ASSERT_GE(at, 0);
            ids.push_back(doc.Comments().Add(doc.Range(at, at + static_cast<int>(qstrlen(text))),
                                             QStringLiteral("No such area\nsecond line")));
        }
        EXPECT_EQ(doc.Content().Text(), before) << "the text is not changed";
        EXPECT_EQ(doc.Comments().Count(), static_cast<int>(c.anchored.size()));
        // Saving has to come first, because out.docx, read on the next line, is the file it
        // writes.
        const std::string xml = savedDocumentXml(doc);
        const Parts saved = readZip(path("out.docx"));
        for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(AnchoredText(xml, ids[i]), c.anchored[i]);
        EXPECT_EQ(Occurrences(xml, "<w:commentReference"), static_cast<int>(ids.size()));
        ASSERT_TRUE(saved.count("word/comments.xml"));
        // The space at the end of the searched text keeps the root element, w:comments, out of the
        // count.
        EXPECT_EQ(Occurrences(saved.at("word/comments.xml"), "<w:comment "), static_cast<int>(ids.size()));
        EXPECT_NE(saved.at("word/comments.xml").find("second line"), std::string::npos);
        // The text searched for starts inside the type URI and runs on into the target, so both
        // must belong to the same relationship.
        EXPECT_NE(saved.at("word/_rels/document.xml.rels").find("relationships/comments\" Target=\"comments.xml\""),
                  std::string::npos);
        EXPECT_NE(saved.at("[Content_Types].xml").find("wordprocessingml.comments+xml"), std::string::npos);
        // Opened again, the document reads as before and counts its comments.
        Document& again = app.Documents().Open(path("out.docx"));
        EXPECT_EQ(again.Content().Text(), before);
        EXPECT_EQ(again.Comments().Count(), static_cast<int>(ids.size()));
        again.Close();
        doc.Close();
    }
}

TEST_F(CommentsTest, IdsFollowThoseAlreadyInTheDocument) {
    Document& doc = openBody(para("One Two"));
    const int first = doc.Comments().Add(doc.Range(0, 3), QStringLiteral("a"));
    doc.SaveAs(path("one.docx"));
    doc.Close();
    Document& again = app.Documents().Open(path("one.docx"));
    const int second = again.Comments().Add(again.Range(4, 7), QStringLiteral("b"));
    // A repeated id would make the marks of both comments match in AnchoredText, and its result
    // would then hold both words.
    EXPECT_GT(second, first);
    const std::string xml = savedDocumentXml(again, QStringLiteral("two.docx"));
    EXPECT_EQ(AnchoredText(xml, first), "One");
    EXPECT_EQ(AnchoredText(xml, second), "Two");
    // The reopened document already has a comments part, so the second comment must join it and
    // add no second relationship.
    EXPECT_EQ(Occurrences(readZip(path("two.docx"))["word/_rels/document.xml.rels"], "relationships/comments"), 1);
}

TEST_F(CommentsTest, HeadersCannotHoldComments) {
    Parts p = basicDocx(para("body") + R"(<w:sectPr><w:headerReference w:type="default" r:id="rH1"/></w:sectPr>)", "", "",
                        std::string("<Relationship Id=\"rH1\" Type=\"") + kRelHeader + "\" Target=\"header1.xml\"/>");
    p["word/header1.xml"] = std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:hdr )") + kNs + ">" +
                            para("Practice.name", "FF0000") + "</w:hdr>";
    Document& doc = open(p);
    doc.ActiveWindow().ActivePane().View().SetSeekView(wdSeekPrimaryHeader);
    // Seeking leaves an empty selection at the start of the header, so the refusal depends on the
    // story the range is in and not on its text.
    const Range header = doc.Selection();
    EXPECT_FALSE(Comments::CanHold(header));
    EXPECT_TRUE(Comments::CanHold(doc.Content()));
    // A try block is used instead of EXPECT_THROW because the error number matters as well as the
    // throw.
    try {
        doc.Comments().Add(header, QStringLiteral("x"));
        FAIL() << "a comment in a header was accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), kErrBadArgument);
    }
    EXPECT_EQ(doc.Comments().Count(), 0);
}

}  // namespace
