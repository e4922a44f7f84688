/*
 * Runs the check command from its arguments to its exit status. Bad options and unusable paths are
 * refused before the word processor opens the template; then CheckTemplateOnHost judges the open
 * document and hands back a list of problems. With --annotate or --fix-colour that same open
 * document is changed after the judging and saved under the OUT name, so the template's own file
 * is not written. The problems go to standard output as text or JSON, notes on a written copy and
 * failures to standard error, so that the output can be piped.
 */
#include "server/check/check_command.h"

#include "platform/core/command_line.h"
#include "platform/core/terminal_text.h"
#include "server/automation/command_options.h"
#include "server/automation/host_connection.h"
#include "server/check/template_check.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <new>

namespace qm {

namespace {

const char kCheckUsage[] =
    "usage: quillmarks3 check TEMPLATE [--annotate OUT | --fix-colour OUT] [--format text|json]\n"
    "\n"
    "Checks every Quillmark of the template TEMPLATE (.docx, .docm, .dotx, .dotm) at once, without\n"
    "filling anything: those of text boxes, headers and footers and the main text, which a run\n"
    "fills, and any in footnotes or endnotes, which a run never fills. Each Quillmark is judged by\n"
    "the grammar; its name and parts against the catalogue of the Nelvia host named by the\n"
    "registry (QUILLMARKS_REGISTRY), as the tag builder judges them; If and Count constructs by the\n"
    "engine's own checks, and every term of their conditions as a Quillmark. Each problem names its\n"
    "story, its paragraph (or table cell) and the text around it. The template is never changed.\n"
    "\n"
    "  --annotate OUT   also write a copy of the template as OUT (.docx, .docm, .dotx, .dotm) with\n"
    "                   a comment on each faulty Quillmark; word processors show no comments in\n"
    "                   headers, footers or notes, so the problems there are in the output only\n"
    "  --fix-colour OUT also write a copy of the template as OUT with every Quillmark written in a\n"
    "                   red other than the marker red (such as the word processor's dark red\n"
    "                   C9211E) turned FF0000, so that a run fills it\n"
    "  --format WHAT    text (default): one problem per line: place, excerpt, what is wrong and\n"
    "                   what to write instead; json: an array of objects with code, story,\n"
    "                   paragraph, cell (null, or table, row and column), text (the Quillmark as\n"
    "                   written), excerpt, kind, message, suggestions and annotated\n"
    "\n"
    "Kinds of problem: grammar (the parser would misread it), name (no data area or special\n"
    "name, or one found only by a word of an area's description), segment (a part its data area\n"
    "does not take), construct (a malformed If or Count), condition (a condition or one of its\n"
    "terms), story (in a story a run never fills), colour (a Quillmark in a red other than the\n"
    "marker red, which a run prints as written). quillmarks3 run reports the same problems of\n"
    "the Quillmarks it fills, in the same words, as warnings.\n"
    "\n"
    "Exit status: 0 no problems; 4 problems found; 1 bad input (a missing or unreadable template, a\n"
    "bad option, no usable host, a copy that could not be written).\n";

const QString kCommand = QStringLiteral("quillmarks3 check");

// Text made from the template or from file names passes through ForTerminal here before it is
// printed; the JSON branch of CheckCommand writes its bytes without it.
void Print(FILE* out, const QString& text) { platform::PrintText(out, platform::ForTerminal(text, QStringLiteral("\n"))); }

// Returns the status for bad input, so that a caller can print the message and leave in one
// statement.
int Fail(const QString& message) {
    Print(stderr, QStringLiteral("%1: %2\n").arg(kCommand, message));
    return 1;
}

// Why a problem has no comment in the annotated copy.
QString NoCommentReason(const CheckProblem& p) {
    // Asked for only with --annotate, and only for a problem whose annotated flag AnnotateProblems
    // left false.
    return QStringLiteral("no comment: the %1 cannot hold comments").arg(p.place.story);
}

// Row 0 stands for a place outside a table and gives null. A cell whose table number is not above
// 0 keeps its row and column: row 2, column 3, table 0 gives row 2, column 3 and a null table.
QJsonValue CellJson(const QuillmarkPlace& place) {
    if (place.row == 0) return QJsonValue::Null;
    QJsonObject cell{{QStringLiteral("row"), place.row}, {QStringLiteral("column"), place.column}};
    cell.insert(QStringLiteral("table"), place.table > 0 ? QJsonValue(place.table) : QJsonValue::Null);
    return cell;
}

}  // namespace

int CheckCommand(const QStringList& args) {
    platform::CommandLine cli(kCommand, QString::fromLatin1(kCheckUsage));
    cli.Option({QStringLiteral("annotate")}, QStringLiteral("OUT"), platform::NotBlank(QStringLiteral("a file name")));
    cli.Option({QStringLiteral("fix-colour")}, QStringLiteral("OUT"), platform::NotBlank(QStringLiteral("a file name")));
    // The validator answers with an empty string to accept a value and with the complaint to
    // refuse it.
    cli.Option({QStringLiteral("format")}, QStringLiteral("WHAT"), [](const QString& v) {
        return v == QLatin1String("text") || v == QLatin1String("json") ? QString() : QStringLiteral("needs text or json");
    });
    // A value here means that the command is already finished, and it is the exit status to pass
    // on.
    if (const auto done = cli.Parse(args)) return *done;
    const std::optional<QString> templateArgument = cli.OnePositional(QStringLiteral("template"));
    if (!templateArgument) return platform::kBadUsage;
    const QString templatePath = *templateArgument;
    // Text is whatever is not json, so a missing --format needs no default of its own.
    const bool json = cli.Value(QStringLiteral("format")) == QLatin1String("json");
    const QString annotatePath = cli.Value(QStringLiteral("annotate"));
    const QString fixPath = cli.Value(QStringLiteral("fix-colour"));
    // Both options change the one open document, and the path checks below look at a single copy
    // path, so the pair is refused before any work.
    if (!annotatePath.isEmpty() && !fixPath.isEmpty())
        return Fail(QStringLiteral("--annotate and --fix-colour each write a copy of their own: give one at a time"));
    // Empty when neither option was given, which skips the checks of the copy's path below.
    const QString copyPath = annotatePath.isEmpty() ? fixPath : annotatePath;
    const QString copyName = annotatePath.isEmpty() ? QStringLiteral("mended copy") : QStringLiteral("annotated copy");

    if (const QString problem = TemplateProblem(templatePath); !problem.isEmpty()) return Fail(problem);
    const QFileInfo templateInfo(templatePath);
    if (!copyPath.isEmpty()) {
        if (const QString problem = FileNameProblem(copyPath); !problem.isEmpty()) return Fail(problem);
        const QFileInfo out(copyPath);
        if (!IsTemplateFile(out))
            return Fail(QStringLiteral("the %1 %2 needs a .docx, .docm, .dotx or .dotm name").arg(copyName, copyPath));
        // Canonical paths see through links and relative spellings, so ./a.docx and a.docx in one
        // folder count as the same file. A file that does not exist has an empty canonical path,
        // hence the test for existence first.
        if (out.exists() && out.canonicalFilePath() == templateInfo.canonicalFilePath())
            return Fail(QStringLiteral("the %1 would overwrite the template %2").arg(copyName, templatePath));
        // Tested now, so that a mistyped folder is told before the host is asked anything, not
        // when the copy is saved at the end.
        if (!out.absoluteDir().exists()) return Fail(QStringLiteral("the folder of %1 does not exist").arg(copyPath));
    }
    // Whatever status the preflight gives, the command answers 1: a 4 passed on from here would
    // read as problems found.
    if (HostPreflight(kCommand, 0) != 0) return 1;

    // Declared outside the try block, with the document held by pointer, because both are needed
    // until the copy is saved.
    wordproc::Application app;
    wordproc::Document* doc = nullptr;
    try {
        doc = &app.Documents().Open(templateInfo.absoluteFilePath());
    } catch (const platform::Error& e) {
        return Fail(QStringLiteral("cannot open the template %1: %2").arg(templatePath, e.description()));
    }
    QString failure;
    const std::vector<CheckProblem> problems = CheckTemplateOnHost(*doc, failure);
    // An empty list alone does not say that the template has no problems, since a check that
    // failed returns one too. Without this test a host that did not answer would end in status 0.
    if (!failure.isEmpty()) return Fail(failure);

    Annotation annotation;
    // One flag for each problem, under the same index as in the list of problems; both output
    // branches rely on that pairing.
    annotation.annotated.assign(problems.size(), false);
    if (!annotatePath.isEmpty()) {
        try {
            // The copy only: comments need an editable document, as the run unprotects its copy.
            if (doc->ProtectionType() != wordproc::wdNoProtection) doc->Unprotect(SettingsFromEnvironment().protectionPassword);
            // Comments are added after the judging, at ranges the check recorded in this open
            // document, so the check itself has not seen them.
            annotation = AnnotateProblems(*doc, problems);
            doc->SaveAs(QFileInfo(annotatePath).absoluteFilePath());
        } catch (const platform::Error& e) {
            return Fail(QStringLiteral("cannot write the annotated copy %1: %2").arg(annotatePath, e.description()));
        }
    }
    const bool annotating = !annotatePath.isEmpty();
    int recoloured = 0;
    // The problems are not judged again after the recolouring. A template whose one problem is a
    // dark red Quillmark is still reported with that problem and ends in 4, although its copy has
    // the marker red.
    if (!fixPath.isEmpty()) {
        try {
            if (doc->ProtectionType() != wordproc::wdNoProtection) doc->Unprotect(SettingsFromEnvironment().protectionPassword);
            recoloured = FixQuillmarkColours(problems);
            doc->SaveAs(QFileInfo(fixPath).absoluteFilePath());
        } catch (const platform::Error& e) {
            return Fail(QStringLiteral("cannot write the mended copy %1: %2").arg(fixPath, e.description()));
        }
    }

    if (json) {
        QJsonArray array;
        for (size_t i = 0; i < problems.size(); ++i) {
            const CheckProblem& p = problems[i];
            QJsonObject o{{QStringLiteral("code"), p.code},
                          {QStringLiteral("story"), p.place.story},
                          {QStringLiteral("paragraph"), p.place.paragraph > 0 ? QJsonValue(p.place.paragraph) : QJsonValue::Null},
                          {QStringLiteral("cell"), CellJson(p.place)},
                          {QStringLiteral("text"), p.quillmark},
                          {QStringLiteral("excerpt"), p.place.excerpt},
                          {QStringLiteral("quillmark"), p.quillmark},
                          {QStringLiteral("kind"), p.kind},
                          {QStringLiteral("message"), p.message},
                          {QStringLiteral("suggestions"), QJsonArray::fromStringList(p.suggestions)}};
            // The key is present only with --annotate, so its absence means that no comments were
            // asked for, and false means that this problem got none.
            if (annotating) o.insert(QStringLiteral("annotated"), bool(annotation.annotated[i]));
            array.append(o);
        }
        // JSON escapes every control character itself.
        const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Indented);
        // Written with its length and not through Print, so that the JSON reaches the reader
        // exactly as the serialiser made it.
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    } else {
        for (size_t i = 0; i < problems.size(); ++i) {
            const CheckProblem& p = problems[i];
            QString line = DescribeProblem(p);
            if (annotating && !annotation.annotated[i]) line += QStringLiteral(" (%1)").arg(NoCommentReason(p));
            Print(stdout, line + u'\n');
        }
        // The closing line belongs to the text format only; in JSON the output stays a single
        // document, and no problems give an empty array.
        Print(stdout, problems.empty() ? QStringLiteral("%1: no problems\n").arg(templatePath)
                                       : QStringLiteral("%1: %2 problem(s)\n").arg(templatePath).arg(problems.size()));
    }
    if (annotating)
        Print(stderr, QStringLiteral("%1: wrote %2 with %3 comment(s)\n").arg(kCommand, annotatePath).arg(annotation.comments));
    if (!fixPath.isEmpty())
        Print(stderr, QStringLiteral("%1: wrote %2 with %3 Quillmark(s) turned to the marker red\n").arg(kCommand, fixPath).arg(recoloured));
    // The status tells of the template, not of the copy: writing the copy with success still gives
    // 4 when there were problems.
    return problems.empty() ? 0 : 4;
}

}  // namespace qm
