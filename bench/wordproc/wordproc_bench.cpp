// Scan-and-replace over templates of 100, 1,000 and 10,000 red runs: the formatting-only find
// from a collapsed selection, Delete + InsertAfter + black, collapse, and a final save. Ten times
// the Quillmarks should cost about ten times the time.
#include "platform/wordproc/wordproc.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <string>
#include <zip.h>

namespace {

// The last argument, 1, hands the malloc'd copy to libzip, which frees it itself. The copy is
// needed because libzip reads the bytes only in zip_close, by which time the temporary string
// passed as `text` is gone.
void add(zip_t* za, const char* name, const std::string& text) {
    char* copy = static_cast<char*>(malloc(text.size()));
    memcpy(copy, text.data(), text.size());
    zip_file_add(za, name, zip_source_buffer(za, copy, text.size(), 1), ZIP_FL_OVERWRITE);
}

// The mark count is part of the file name, so each size has its own template and a repeated call
// returns the existing file without rebuilding it.
QString writeTemplate(const QString& dir, int marks) {
    const QString path = dir + QStringLiteral("/t%1.docx").arg(marks);
    if (QFile::exists(path)) return path;
    std::string body;
    for (int i = 0; i < marks; ++i) {
        // Each Quillmark split over two runs, in a paragraph of ordinary text; every fifth in a table cell.
        std::string p = "<w:p><w:r><w:t xml:space=\"preserve\">Line " + std::to_string(i) +
                        " of the letter: </w:t></w:r><w:r><w:rPr><w:color w:val=\"FF0000\"/></w:rPr><w:t>Patient.</w:t></w:r>"
                        "<w:r><w:rPr><w:b/><w:color w:val=\"FF0000\"/></w:rPr><w:t>name</w:t></w:r>"
                        "<w:r><w:t xml:space=\"preserve\"> and more text.</w:t></w:r></w:p>";
        // With 100 marks this wraps i = 4, 9, ... 99, giving 20 tables. The neighbouring cell
        // holds an empty paragraph because a WordprocessingML cell must contain one.
        if (i % 5 == 4) p = "<w:tbl><w:tr><w:tc>" + p + "</w:tc><w:tc><w:p/></w:tc></w:tr></w:tbl>";
        body += p;
    }
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    add(za, "[Content_Types].xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml\"/></Types>");
    add(za, "_rels/.rels",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>");
    // For a multiple of five marks the body ends in a table, so the empty paragraph keeps that
    // table from being the last block before the section properties.
    add(za, "word/document.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
            body + "<w:p/><w:sectPr/></w:body></w:document>");
    zip_close(za);
    return path;
}

// Google Benchmark may call this several times per size while it settles the iteration count; the
// static folder lets those calls share one template.
void BM_ScanAndReplace(benchmark::State& state) {
    static QTemporaryDir dir;
    const int marks = static_cast<int>(state.range(0));
    const QString tmpl = writeTemplate(dir.path(), marks);
    for (auto _ : state) {
        wordproc::Application app;
        app.Documents().Add(tmpl);
        auto& sel = app.Selection();
        auto& find = sel.Find();
        int replaced = 0;
        for (;;) {
            find.ClearFormatting();
            find.SetFormat(true);
            find.Font().SetColor(255);
            // Empty text with Format on matches by formatting alone. 255 is red in Word's colour
            // order, with red in the low byte, and so corresponds to FF0000 in the template.
            find.SetText(QString());
            if (!find.Execute()) break;
            sel.Delete();
            sel.InsertAfter(QStringLiteral("Ann"));
            // Black takes the new word out of what the find matches, and must be set while the
            // word is still selected, before the collapse moves on past it.
            sel.Font().SetColor(0);
            sel.Collapse(wordproc::wdCollapseEnd);
            ++replaced;
        }
        // The two red runs of a mark differ in bold but must be found as one match: 100 marks
        // count 100, where a find stopping at each run would count 200.
        if (replaced != marks) state.SkipWithError("not every Quillmark was replaced");
        app.ActiveDocument().SaveAs(dir.path() + QStringLiteral("/out.docx"));
        app.ActiveDocument().Close(false);
    }
    state.SetComplexityN(marks);
}

// Complexity() without an argument lets the library choose the best-fitting curve instead of
// assuming a linear one.
BENCHMARK(BM_ScanAndReplace)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
