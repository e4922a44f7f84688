// The embedding pass at the sizes a referral meets: one stored letter of about ten pages brought
// in as pages, and twenty attachments shown as icons in a table. Each is reported against the
// bare open + save of its template plus the open of the letter itself.
#include "host/files.h"
#include "host/generate_letters.h"
#include "host/host.h"
#include "platform/ui/scripted_ui.h"
#include "server/records/embedded_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Times the embedding of stored files into a template, against the bare cost of opening and
// saving. A single set of files on disk, holding a long letter, twenty attachments, two templates
// and the registry that points at them, is built in a temporary folder on first use and shared by
// the benchmarks. Each embedding benchmark hands a template to one helper, which opens it, runs
// the embedding pass over its text and saves the result. The folder must outlive every run, so it
// lives until the program ends.
struct Setup {
    QTemporaryDir dir;
    QString letterTemplate, iconTemplate, letter;

    Setup() {
        // mkpath makes missing parents too, so this also creates the shared folder itself before
        // anything is written under it.
        QDir shared(dir.filePath(QStringLiteral("shared")));
        shared.mkpath(QStringLiteral("WordProc/ClinCorr"));
        shared.mkpath(QStringLiteral("Attach"));
        host::WriteFile(dir.filePath(QStringLiteral("registry.reg")), host::RegistryText(dir.path()).toUtf8());
        // The variable holds for the whole process, so it is set here, before any benchmark
        // reaches its timed loop.
        qputenv("QUILLMARKS_REGISTRY", QFile::encodeName(dir.filePath(QStringLiteral("registry.reg"))));
        // About ten pages: 300 paragraphs of a sentence or two, and a results table of 40 rows.
        host::ClinicLetterText text{"Cardiology Clinic", "Millbrook General Hospital", "Re: Arthur James Whitfield", {}, {}, "Dr R Okonjo"};
        for (int i = 0; i < 300; ++i)
            text.paragraphs << QStringLiteral("Paragraph %1 of the clinic letter: the history, the examination and the plan "
                                              "discussed with the patient in clinic today.").arg(i);
        // Rows run from "Test 0" with "0 units" to "Test 39" with "117 units".
        for (int i = 0; i < 40; ++i) text.results.push_back({QStringLiteral("Test %1").arg(i), QStringLiteral("%1 units").arg(i * 3)});
        // The file name must match the one written between the brackets in the letter template
        // below.
        letter = shared.filePath(QStringLiteral("WordProc/ClinCorr/LONG000001.cli"));
        host::WriteFile(letter, host::ClinicLetterPackage(text));
        const char* kinds[] = {"pdf", "png", "docx", "txt"};
        QByteArray cells;
        for (int i = 0; i < 20; ++i) {
            // The number is padded to three digits and the kind cycles, so i = 0 gives ATT000.pdf,
            // i = 5 gives ATT005.png and i = 19 gives ATT019.txt: five files of each kind.
            const QString name = QStringLiteral("ATT%1.%2").arg(i, 3, 10, QLatin1Char('0')).arg(QLatin1String(kinds[i % 4]));
            host::WriteFile(shared.filePath(QStringLiteral("Attach/") + name), host::StoredAttachment(QLatin1String(kinds[i % 4])));
            // One single-cell row for each attachment. The angle brackets are escaped because the
            // text goes into the XML as it stands.
            cells += "<w:tr><w:tc><w:p><w:r><w:rPr><w:color w:val=\"000000\"/></w:rPr><w:t>&lt;[{" + name.toUtf8() +
                     "}]&gt;</w:t></w:r></w:p></w:tc></w:tr>";
        }
        letterTemplate = Template("letter.docx", "<w:p><w:r><w:rPr><w:color w:val=\"000000\"/></w:rPr><w:t>Letter &lt;[{LONG000001.cli}]&gt;</w:t></w:r></w:p>");
        iconTemplate = Template("icons.docx", "<w:tbl><w:tblGrid><w:gridCol/></w:tblGrid>" + cells + "</w:tbl>");
    }

    // Wraps the body in the smallest package that will do: content types, the root relationship
    // and the document part. The empty paragraph after the body means a table is never the last
    // block. The body is inserted unescaped, so it must already be valid XML.
    QString Template(const char* name, const QByteArray& body) {
        const QString path = dir.filePath(QLatin1String(name));
        host::WriteFile(path, host::ZipPackage({
            {"[Content_Types].xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                                    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                                    "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
            {"_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
            {"word/document.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
                                      body + "<w:p/><w:sectPr/></w:body></w:document>"},
        }));
        return path;
    }
};

// The static is built on the first call only. Callers fetch it ahead of their loops, which keeps
// the building out of the measured time.
Setup& Shared() {
    static Setup setup;
    return setup;
}

// Calls the embedding pass directly with a hand-made tag and context, so no scan for tags or
// practice database is timed. The fixed clock gives every run the same date and time.
void Embed(const QString& tmpl, const char* entity, bool table, const QString& out) {
    wordproc::Application app;
    wordproc::Document& doc = app.Documents().Open(tmpl);
    ui::ScriptedUI ui;
    ui::RunWindows windows{ui};
    qm::FixedChoiceReporter reporter;
    qm::FixedClock clock(QDateTime(QDate(2026, 1, 1), QTime(9, 0)));
    ado::ConnectionPtr connection;
    qm::DetailStore patient{}, practice{};
    qm::RecordsContext ctx{app, qm::DetailsContext{connection, 1, patient, practice, windows, reporter, clock}, QStringLiteral("*")};
    qm::ParsedTag tag;
    tag.EntityName = QLatin1String(entity);
    tag.TableOutput = table;
    // Stops one short of the end, which leaves the final paragraph mark out of the selection.
    app.Selection().SetRange(0, doc.Content().End() - 1);
    qm::EmbedStoredFiles(ctx, tag, 0, QStringLiteral("ClinicalDetail:RecordsShown"));
    // The pass hands its errors to the reporter, so they have to be looked for here. The first one
    // is thrown before the save, and no benchmark catches it, so a failed pass cannot pass for a
    // fast one.
    if (!reporter.reports().empty()) throw std::runtime_error(reporter.reports()[0].error.description.toStdString());
    doc.SaveAs(out);
}

void BM_OpenSaveTemplateAndOpenLetter(benchmark::State& state) {
    Setup& s = Shared();
    const QString tmpl = state.range(0) == 0 ? s.letterTemplate : s.iconTemplate;
    for (auto _ : state) {
        wordproc::Application app;
        app.Documents().Open(tmpl).SaveAs(s.dir.filePath(QStringLiteral("bare.docx")));
        // Asking for the text makes the run read the letter's content as well as open it; the
        // result is dropped.
        app.Documents().Open(s.letter).Content().Text();
    }
}
// Argument 0 takes the letter template and 1 the icon template; both also open the letter.
BENCHMARK(BM_OpenSaveTemplateAndOpenLetter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_EmbedLetterAsPages(benchmark::State& state) {
    Setup& s = Shared();
    for (auto _ : state) Embed(s.letterTemplate, "letters", false, s.dir.filePath(QStringLiteral("pages.docx")));
}
BENCHMARK(BM_EmbedLetterAsPages)->Unit(benchmark::kMillisecond);

// Differs from the pages case only in the template, the entity name, the table flag and the output
// name.
void BM_EmbedTwentyAttachmentsAsIcons(benchmark::State& state) {
    Setup& s = Shared();
    for (auto _ : state) Embed(s.iconTemplate, "attachment", true, s.dir.filePath(QStringLiteral("icons.docx")));
}
BENCHMARK(BM_EmbedTwentyAttachmentsAsIcons)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
