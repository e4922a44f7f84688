// What the template updater asks of the word processor: a letter's whole story copied into a
// master template (styles, lists, tables, pictures, links, section breaks, page set-up), the
// mail-merge data source attached, form fields and bookmarks removed, and the result saved by
// format with or without the master's macro project.
#include "docx_builder.h"
#include "letters.h"
#include "platform/core/clipboard.h"

#include <QDir>
#include <QFile>

using namespace wptest;
using namespace wordproc;

namespace {

// Counts plain substrings without parsing the XML, so a tag name without its closing bracket also
// matches longer names that begin with it. The search resumes one character after each hit, so
// overlapping hits count: "aa" is found twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class WpWholeStoryTest : public WordprocTest {
protected:
    // The letter copied and closed, the master opened with its story deleted: as the updater does.
    Document& MasterAfterCopy() {
        writeZip(path("letter.docx"), ReferralLetter());
        writeZip(path("master.docm"), MasterTemplate());
        Document& letter = app.Documents().Open(path("letter.docx"));
        app.Selection().WholeStory();
        app.Selection().Copy();
        letter.Close(false);
        Document& master = app.Documents().Open(path("master.docm"));
        app.Selection().WholeStory();
        app.Selection().Delete();
        master.UndoClear();
        return master;
    }
};

TEST_F(WpWholeStoryTest, ALettersWholeStoryReplacesTheMastersWithEverythingItNeeds) {
    Document& master = MasterAfterCopy();
    EXPECT_EQ(master.Content().Text(), QStringLiteral("\r")) << "the master's table went with its story";
    app.Selection().WholeStory();
    app.Selection().Paste();
    EXPECT_EQ(master.Content().Text(), QString::fromUtf8(kReferralLetterText));
    const int head = master.Content().Text().indexOf(QStringLiteral("Riverside"));
    // The colour number has red in its lowest byte, so 0x64381F is what markup writes as 1F3864.
    EXPECT_EQ(master.Range(head, head + 9).Font().Color(), 0x64381F) << "the letterhead style came along";

    // The name has no extension, so the macro-enabled format supplies .docm. The last argument
    // sets the compatibility mode, which is expected as 14 in the settings part.
    master.SaveAs2(path("Referral"), wdFormatXMLDocumentMacroEnabled, false, wdWord2010);
    ASSERT_TRUE(QFile::exists(path("Referral.docm")));
    const Parts out = readZip(path("Referral.docm"));
    EXPECT_TRUE(out.count("word/vbaProject.bin") && out.count("word/vbaData.xml")) << "the master's macros stay";
    EXPECT_NE(out.at("[Content_Types].xml").find("macroEnabled.main+xml"), std::string::npos);
    const std::string& xml = out.at("word/document.xml");
    // The letter's section break came along; the last section has the letter's paper and
    // margins and keeps the master's header and first-page setting.
    EXPECT_EQ(Count(xml, "<w:sectPr"), 2u);
    // The body's own section properties are the last in the part, so searching from the back skips
    // the pasted section break. Paper sizes are in twentieths of a point, 1440 to the inch: 12240
    // by 15840 is 8.5 by 11 inches.
    const std::string last = xml.substr(xml.rfind("<w:sectPr"));
    EXPECT_NE(last.find(R"(<w:pgSz w:w="12240" w:h="15840"/>)"), std::string::npos) << last;
    EXPECT_NE(last.find(R"(w:top="1000")"), std::string::npos) << last;
    EXPECT_NE(last.find("<w:headerReference"), std::string::npos) << last;
    EXPECT_NE(last.find("<w:titlePg/>"), std::string::npos) << last;
    // The schema fixes the order of these children, with header references before the page size.
    // Merging the letter's paper into the master's section has to insert at the right place and
    // not simply append.
    EXPECT_LT(last.find("<w:headerReference"), last.find("<w:pgSz")) << "schema order";
    EXPECT_NE(out.at("word/settings.xml").find(R"(w:name="compatibilityMode" w:uri="http://schemas.microsoft.com/office/word" w:val="14")"),
              std::string::npos);
    // The letter's picture is a second image beside the header's logo, under a new drawing id.
    EXPECT_EQ(out.at("word/media/image2.png"), std::string("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(Count(xml, "<wp:docPr id=\"2\""), 1u);

    // The same document without macros: a .docx that python-docx opens, every relationship resolving.
    Document& again = app.Documents().Open(path("Referral.docm"));
    EXPECT_TRUE(again.HasMacroProject());
    again.SaveAs2(path("Referral"), wdFormatDocument, false, 0);
    // Saving in a format without macros also drops the project from the open document, not just
    // from the file written.
    EXPECT_FALSE(again.HasMacroProject());
    const Parts plain = readZip(path("Referral.docx"));
    EXPECT_FALSE(plain.count("word/vbaProject.bin") || plain.count("word/vbaData.xml"));
    // The content types must lose their entry for the removed macro part as well, or the package
    // would declare something it doesn't hold.
    EXPECT_EQ(plain.at("[Content_Types].xml").find("vbaData"), std::string::npos);
    const QStringList lines = checkPackage(path("Referral.docx"));
    // The list must be known to have a first line before lines[0] is read. That line is the
    // verdict, and the rest are the texts found in the document, table cells included, which
    // mid(1) compares.
    ASSERT_FALSE(lines.isEmpty());
    ASSERT_EQ(lines[0], QStringLiteral("OK")) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.mid(1), QStringList({"Riverside Surgery", "Dear «Surname»", "Dr Hale will see you.", "Chest pain",
                                         "Results", "HbA1c", "71", "Clinic page", "Page two", "Yours sincerely"}));
}

TEST_F(WpWholeStoryTest, WhatIsNotWholeParagraphsPastesAsTextAndANewerCopyWins) {
    Document& letter = openBody(para("Dear Mr Jones") + para("Second line"));
    // 5..13 is Mr Jones without the paragraph mark. Lacking a whole paragraph, it pastes into the
    // caret's paragraph as text, and the new document keeps its single mark.
    letter.Range(5, 13).Select();
    app.Selection().Copy();
    EXPECT_EQ(*platform::SystemClipboard().Text(), QStringLiteral("Mr Jones"));
    Document& other = app.Documents().Add();
    app.Selection().Paste();
    EXPECT_EQ(other.Content().Text(), QStringLiteral("Mr Jones\r"));

    // Whole paragraphs copied, then another program puts text on the clipboard: that text pastes.
    letter.Range(0, 14).Copy();
    // The paste must notice that the system clipboard has changed since the copy. Otherwise the
    // paragraph kept from the letter would win over the newer text.
    platform::SystemClipboard().SetText(QStringLiteral("from elsewhere"));
    Document& third = app.Documents().Add();
    app.Selection().Paste();
    EXPECT_EQ(third.Content().Text(), QStringLiteral("from elsewhere\r"));

    // Whole paragraphs paste as paragraphs before the caret's paragraph.
    letter.Range(0, 14).Copy();
    Document& fourth = app.Documents().Add();
    app.Selection().Paste();
    // The first mark belongs to the pasted paragraph and the second to the empty paragraph the new
    // document already had.
    EXPECT_EQ(fourth.Content().Text(), QStringLiteral("Dear Mr Jones\r\r"));
}

TEST_F(WpWholeStoryTest, TheMailMergeSourceIsWrittenAsWordProcessorsWriteItAndReplacesAnEarlierOne) {
    // The data source has to exist on disk, because OpenDataSource refuses a missing file, as the
    // end of this test shows.
    QDir(dir.path()).mkpath(QStringLiteral("shared/WordProc/TEMPLATE"));
    QFile source(path("shared/WordProc/TEMPLATE/MMRefer.txt"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("Surname,Forename\r\n");
    source.close();
    const QString shared = path("shared");
    // Turns P:\WordProc\TEMPLATE\MMRefer.txt into the same path below the temporary shared folder:
    // mid(3) drops the drive and the backslashes become slashes. Other paths pass through
    // unchanged, which the saves and opens here rely on. The folder is captured by value because
    // the application keeps the function.
    app.SetPathMapping([shared](const QString& p) {
        return p.startsWith(QLatin1String("P:\\")) ? shared + QLatin1Char('/') + p.mid(3).replace(QLatin1Char('\\'), QLatin1Char('/')) : p;
    });
    // The zoom and tab stop settings are there as neighbours: the merge settings must be put
    // between them, and the order checks below need both.
    Document& doc = open(basicDocx(para("x"), "", R"(<w:zoom w:percent="100"/><w:defaultTabStop w:val="720"/>)"));
    EXPECT_EQ(doc.MailMerge().MainDocumentType(), wdNotAMergeDocument);
    const QString name = QStringLiteral("P:\\WordProc\\TEMPLATE\\MMRefer.txt");
    doc.MailMerge().OpenDataSource(name);
    doc.MailMerge().OpenDataSource(name);  // attached twice: still one source
    doc.SaveAs(path("merge.docx"));

    const Parts out = readZip(path("merge.docx"));
    const std::string& settings = out.at("word/settings.xml");
    EXPECT_EQ(Count(settings, "<w:mailMerge>"), 1u);
    // The query and the relationship's target carry the P: name the caller gave, not the mapped
    // folder, so the file stays valid on a machine where that drive exists.
    EXPECT_NE(settings.find(R"(<w:mailMerge><w:mainDocumentType w:val="formLetters"/><w:linkToQuery/><w:dataType w:val="textFile"/>)"
                            R"(<w:query w:val="SELECT * FROM P:\WordProc\TEMPLATE\MMRefer.txt"/><w:dataSource r:id=")"),
              std::string::npos)
        << settings;
    EXPECT_LT(settings.find("<w:zoom"), settings.find("<w:mailMerge")) << "schema order";
    EXPECT_LT(settings.find("<w:mailMerge"), settings.find("<w:defaultTabStop"));
    const std::string& rels = out.at("word/_rels/settings.xml.rels");
    // A second attach must replace the relationship too. A leftover one would not show in the
    // settings part, only here.
    EXPECT_EQ(Count(rels, "mailMergeSource"), 1u) << rels;
    EXPECT_NE(rels.find(R"(Target="file:///P:\WordProc\TEMPLATE\MMRefer.txt" TargetMode="External")"), std::string::npos) << rels;
    EXPECT_EQ(checkPackage(path("merge.docx")).value(0), QStringLiteral("OK"));

    Document& reopened = app.Documents().Open(path("merge.docx"));
    EXPECT_EQ(reopened.MailMerge().MainDocumentType(), wdFormLetters);
    EXPECT_EQ(reopened.MailMerge().DataSourceName(), name);

    try {
        // The name is mapped like the first one, but no such file was created. The error's
        // description has to name the file so that a user can tell what is missing.
        reopened.MailMerge().OpenDataSource(QStringLiteral("P:\\WordProc\\TEMPLATE\\Missing.txt"));
        FAIL() << "a missing data source is refused";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), kErrFileNotFound);
        EXPECT_TRUE(e.description().contains(QStringLiteral("Missing.txt")));
    }
}

TEST_F(WpWholeStoryTest, FormFieldsAndBookmarksAreListedAndDeletedLastFirst) {
    Document& doc = open(ReferralLetter());
    ASSERT_EQ(doc.FormFields().Count(), 2);
    EXPECT_EQ(doc.FormFields()(1).Name(), QStringLiteral("Clinician"));
    EXPECT_EQ(doc.FormFields()(1).Type(), wdFieldFormTextInput);
    EXPECT_EQ(doc.FormFields()(1).Result(), QStringLiteral("Dr Hale"));
    EXPECT_EQ(doc.FormFields()(2).Type(), wdFieldFormCheckBox);
    // Bookmarks by name; the hidden one is not listed.
    ASSERT_EQ(doc.Bookmarks().Count(), 2);
    EXPECT_EQ(doc.Bookmarks()(1).Name(), QStringLiteral("Clinician"));
    EXPECT_EQ(doc.Bookmarks()(2).Name(), QStringLiteral("Reason"));
    // Lookup by name ignores case: the bookmark is called Reason.
    EXPECT_TRUE(doc.Bookmarks().Exists(QStringLiteral("reason")));

    // Chest lies after both form fields, so removing their text must pull the selection back by
    // the same amount. The position is looked up again in the new text for the comparison further
    // down.
    const int after = doc.Content().Text().indexOf(QStringLiteral("Chest"));
    doc.Range(after, after).Select();
    // Counts from the last to the first because the collection is renumbered after a deletion:
    // with two fields, deleting number 1 first would leave no number 2 to delete. The bookmarks
    // below are removed in the same way.
    for (int i = doc.FormFields().Count(); i >= 1; --i) doc.FormFields()(i).Delete();
    EXPECT_EQ(doc.FormFields().Count(), 0);
    EXPECT_EQ(doc.Bookmarks().Count(), 1) << "a form field's bookmark goes with it";
    const QString text = doc.Content().Text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Riverside Surgery\rDear «Surname»\r will see you.\rChest pain\r"))) << text.toStdString();
    EXPECT_EQ(app.Selection().Start(), text.indexOf(QStringLiteral("Chest"))) << "the selection moved back with the text";

    for (int i = doc.Bookmarks().Count(); i >= 1; --i) doc.Bookmarks()(i).Delete();
    EXPECT_EQ(doc.Bookmarks().Count(), 0);
    EXPECT_EQ(doc.Content().Text(), text) << "a bookmark's text stays";
    const std::string xml = savedDocumentXml(doc);
    EXPECT_EQ(xml.find("ffData"), std::string::npos);
    EXPECT_EQ(xml.find("w:name=\"Reason\""), std::string::npos);
    // One start and one end must remain. Deleting a bookmark has to take out both of its markers,
    // since a lone one would make these counts differ.
    EXPECT_EQ(Count(xml, "<w:bookmarkStart"), 1u) << "the hidden bookmark stays";
    EXPECT_EQ(Count(xml, "<w:bookmarkEnd"), 1u);
    EXPECT_NE(xml.find("MERGEFIELD Surname"), std::string::npos) << "merge fields are no form fields";
    EXPECT_EQ(checkPackage(path("out.docx")).value(0), QStringLiteral("OK"));
}

TEST_F(WpWholeStoryTest, SaveAs2WritesTheFormatsPackageAndAddsItsExtensionOnlyWhenTheNameHasNone) {
    struct Case {
        const char* name;
        int format;
        const char* file;
        bool macros;
        const char* mainType;
    };
    // A dot alone doesn't make an extension: "Dr. Hale (old)" still gets .docx, while c.doc keeps
    // its name even though its content is the macro-enabled format. The macros column says whether
    // the master's project must be in the package.
    const Case cases[] = {
        {"a", wdFormatXMLDocumentMacroEnabled, "a.docm", true, "document.macroEnabled.main+xml"},
        {"b", wdFormatDocument, "b.docx", false, "wordprocessingml.document.main+xml"},
        {"c.doc", wdFormatXMLDocumentMacroEnabled, "c.doc", true, "document.macroEnabled.main+xml"},
        {"Dr. Hale (old)", wdFormatDocumentDefault, "Dr. Hale (old).docx", false, "wordprocessingml.document.main+xml"},
        {"e", wdFormatXMLTemplateMacroEnabled, "e.dotm", true, "template.macroEnabledTemplate.main+xml"},
        {"f", wdFormatXMLTemplate, "f.dotx", false, "wordprocessingml.template.main+xml"},
    };
    writeZip(path("master.docm"), MasterTemplate());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened anew for each case, since SaveAs2 gives the open document its new name, and a
        // save without macros would leave the next case no project to keep. The master's file
        // itself is not written to.
        Document& doc = app.Documents().Open(path("master.docm"));
        doc.SaveAs2(path(QString::fromUtf8(c.name)), c.format, false, 0);
        ASSERT_TRUE(QFile::exists(path(QString::fromUtf8(c.file))));
        EXPECT_EQ(doc.Name(), QString::fromUtf8(c.file));
        const Parts out = readZip(path(QString::fromUtf8(c.file)));
        EXPECT_EQ(out.count("word/vbaProject.bin") == 1, c.macros);
        EXPECT_NE(out.at("[Content_Types].xml").find(c.mainType), std::string::npos);
        // The settings part may be missing from the package; that counts as having no
        // compatibility entry, and at() isn't called on a part that isn't there.
        EXPECT_EQ(out.count("word/settings.xml") ? out.at("word/settings.xml").find("compatSetting") : std::string::npos,
                  std::string::npos)
            << "mode 0 leaves the settings";
        doc.Close(false);
    }
    Document& doc = app.Documents().Open(path("master.docm"));
    for (int bad : {2, 99}) {
        try {
            doc.SaveAs2(path("g"), bad);
            // ADD_FAILURE lets the loop go on, so both refused formats are tried even if the first
            // one is accepted.
            ADD_FAILURE() << "format " << bad << " is not written";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), kErrBadArgument);
        }
    }
}

TEST_F(WpWholeStoryTest, CopyFileCopiesIntoAFolderOrAsAFileAndNeverOverwrites) {
    writeZip(path("master.docm"), MasterTemplate());
    QDir(dir.path()).mkpath(QStringLiteral("out"));
    // When the target is an existing folder, the copy keeps the source's file name inside it; the
    // next call names a file, which is used as given.
    app.WordBasic().CopyFile(path("master.docm"), path("out"));
    EXPECT_TRUE(QFile::exists(path("out/master.docm")));
    app.WordBasic().CopyFile(path("master.docm"), path("out/!Quillmarks!Master!.docm"));
    EXPECT_TRUE(QFile::exists(path("out/!Quillmarks!Master!.docm")));
    for (const QString& from : {path("master.docm"), path("missing.docm")}) {
        try {
            app.WordBasic().CopyFile(from, path("out/!Quillmarks!Master!.docm"));
            ADD_FAILURE() << from.toStdString();
        } catch (const Error& e) {
            // The target already exists in both rounds. A missing source is reported as not found
            // even so, which means the source's error comes before the one for the occupied
            // target.
            EXPECT_EQ(e.number(), from.endsWith(QLatin1String("missing.docm")) ? kErrFileNotFound : kErrCannotSave);
        }
    }
    EXPECT_FALSE(app.AutoMacrosDisabled());
    app.WordBasic().DisableAutoMacros(true);
    EXPECT_TRUE(app.AutoMacrosDisabled());
}

}  // namespace
