// New parts and unique ids: what every feature that adds parts relies on so that the saved
// package still opens without a repair prompt.
#include "docx_builder.h"
#include "platform/wordproc/model.h"

using namespace wptest;
using namespace wordproc;

namespace {

// Opens small packages through the fixture and calls the package helpers directly on the open
// document's package, the one SaveAs writes out. The first test adds relationships, parts and
// content types step by step, so later expectations depend on earlier calls; the second checks
// that a new drawing id is above those in use.
class WpPackagePartsTest : public WordprocTest {};

TEST_F(WpPackagePartsTest, NewRelationshipsPartsAndContentTypesNeverClash) {
    Parts in = basicDocx(para("x"), "", "",
                         R"(<Relationship Id="rId4" Type="t" Target="media/image1.png"/>)");
    in["word/media/image1.png"] = "png";
    Document& doc = open(in);
    detail::Package& pkg = doc.impl().pkg;

    const std::string a = detail::addRelationship(pkg, "word/document.xml", "t", "media/image2.png");
    const std::string b = detail::addRelationship(pkg, "word/document.xml", "t", "https://example.org", true);
    EXPECT_NE(a, b);
    EXPECT_NE(a, "rId4");
    for (const auto& r : pkg.rels("word/document.xml")) EXPECT_FALSE(r.id.empty());
    // Targets resolve against the folder of the part that owns the relationship, here word/. The
    // picture itself need not exist yet.
    EXPECT_EQ(pkg.relTarget("word/document.xml", a), "word/media/image2.png");

    // A part without relationships gets its .rels part on the first one.
    detail::addPart(pkg, "word/embeddings/a.bin", "data");
    const std::string c = detail::addRelationship(pkg, "word/embeddings/a.bin", "t", "../media/image1.png");
    EXPECT_EQ(pkg.relTarget("word/embeddings/a.bin", c), "word/media/image1.png");

    // Only image1.png exists as a part, so 2 is free even though a relationship already points at
    // image2.png.
    EXPECT_EQ(detail::freshPartName(pkg, "word/media/", "image", "png"), "word/media/image2.png");
    EXPECT_THROW(detail::addPart(pkg, "word/media/image1.png", ""), Error);

    detail::setPartContentType(pkg, "word/media/image2.png", "image/png");   // new extension: a Default
    detail::setPartContentType(pkg, "word/embeddings/a.bin", "application/x-a");
    // Changing the Default for bin instead would silently turn a.bin into application/x-b, which
    // the checks below would catch.
    detail::setPartContentType(pkg, "word/embeddings/b.bin", "application/x-b");  // extension taken: an Override
    // This name was never declared, so the answer can only come from the png Default, matched
    // without regard to case.
    EXPECT_EQ(detail::contentTypeOf(pkg, "word/media/image9.PNG"), "image/png");
    EXPECT_EQ(detail::contentTypeOf(pkg, "word/embeddings/a.bin"), "application/x-a");
    EXPECT_EQ(detail::contentTypeOf(pkg, "word/embeddings/b.bin"), "application/x-b");

    EXPECT_EQ(detail::relativeTarget("word/document.xml", "word/media/x.png"), "media/x.png");
    // A part outside the source's folder gets a target from the package root, with a leading
    // slash, and not a "../" path.
    EXPECT_EQ(detail::relativeTarget("word/document.xml", "customXml/item1.xml"), "/customXml/item1.xml");

    doc.SaveAs(path("out.docx"));
    const Parts out = readZip(path("out.docx"));
    EXPECT_NE(out.at("[Content_Types].xml").find("Extension=\"png\""), std::string::npos);
    EXPECT_EQ(out.count("word/embeddings/_rels/a.bin.rels"), 1u);
}

TEST_F(WpPackagePartsTest, DrawingIdsAreCountedInEveryStoryPartParsedOrNot) {
    Parts in = basicDocx(para("x") + R"(<w:p><w:r><w:drawing><wp:inline><wp:docPr id="7" name="a"/></wp:inline></w:drawing></w:r></w:p>)");
    // The id comes after the name here, and the drawing is an anchor, not an inline, so the search
    // may not depend on attribute order or on the kind of drawing.
    in["word/header1.xml"] = std::string("<w:hdr ") + kNs + R"(><w:p><w:r><w:drawing><wp:anchor><wp:docPr name="b" id="41"/></wp:anchor></w:drawing></w:r></w:p></w:hdr>)";
    Document& doc = open(in);
    doc.Content().Text();  // the main part is parsed, the header is not
    // The highest id is 41, in the unparsed header, so the next is 42. Looking at the parsed main
    // part alone would give 8, which could later clash.
    EXPECT_EQ(detail::nextDrawingId(doc.impl()), 42u);
}

}  // namespace
