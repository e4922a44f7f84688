#pragma once
// Builds small .docx packages from part texts, for tests that need exact XML.
#include <QString>
#include <map>
#include <string>

namespace wptest {

using Parts = std::map<std::string, std::string>;

extern const char* const kNs;  // the namespace declarations every part root carries

// A package with [Content_Types].xml, the package and document relationships, the given body,
// and optional styles, settings and extra parts (headers, footers ...). extraRels are
// <Relationship .../> elements added to word/_rels/document.xml.rels.
Parts basicDocx(const std::string& body, const std::string& styles = "", const std::string& settings = "",
                const std::string& extraRels = "", const std::string& mainContentType = "");

std::string document(const std::string& body);  // <w:document ...><w:body>body</w:body></w:document>

QString writeZip(const QString& path, const Parts& parts);
Parts readZip(const QString& path);
// Flips a byte in the middle of an entry's data as stored in the zip at `path` (its CRC, and for
// a compressed entry most likely its deflate stream, no longer hold).
void damageEntry(const QString& path, const std::string& entry);

// A paragraph holding one run of text, optionally coloured (RRGGBB).
std::string para(const std::string& text, const std::string& color = "");
std::string run(const std::string& text, const std::string& color = "");
// A run holding an inline picture with drawing id `id` whose image is relationship `rel`.
std::string drawingRun(const std::string& id, const std::string& rel);

}  // namespace wptest

#include "platform/wordproc/wordproc.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// Readable QStrings in test failures (control characters escaped).
inline void PrintTo(const QString& s, std::ostream* os) {
    QString out;
    for (QChar c : s) {
        if (c == u'\r') out += QStringLiteral("\\r");
        else if (c == u'\a') out += QStringLiteral("\\a");
        else if (c.unicode() < 32) out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else out += c;
    }
    *os << '"' << out.toStdString() << '"';
}

namespace wptest {

// One application and a scratch folder per test.
class WordprocTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    wordproc::Application app;

    QString path(const QString& name) const { return dir.filePath(name); }
    wordproc::Document& open(const Parts& parts, const QString& name = QStringLiteral("t.docx")) {
        writeZip(path(name), parts);
        return app.Documents().Open(path(name));
    }
    wordproc::Document& openBody(const std::string& body, const std::string& styles = "") {
        return open(basicDocx(body, styles));
    }
    // Saves, and returns the saved main part's XML.
    std::string savedDocumentXml(wordproc::Document& doc, const QString& name = QStringLiteral("out.docx")) {
        doc.SaveAs(path(name));
        return readZip(path(name))["word/document.xml"];
    }
};

}  // namespace wptest
