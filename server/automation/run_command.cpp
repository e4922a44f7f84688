/*
 * Carries out the run command: checks the arguments, then either hands a batch to RunBatch or
 * fills one letter, makes its PDF if asked and reports the outcome. Arguments and paths are
 * checked before the host is contacted, and the host connection is handed on to FillLetter. After
 * a saved letter the exit status starts at 0 and the first problem to set it wins, while later
 * stages still print their messages. Success lines go to standard output, and problems and notes
 * to standard error.
 */
#include "server/automation/run_command.h"

#include "platform/core/terminal_text.h"
#include "platform/registry/registry.h"
#include "platform/ui/console_ui.h"
#include "platform/ui/window_choice.h"
#include "platform/wordproc/wordproc.h"
#include "server/automation/batch_names.h"
#include "server/automation/batch_run.h"
#include "server/automation/command_options.h"
#include "server/automation/letter_fill.h"
#include "server/automation/pdf_output.h"
#include "server/automation/quillmarks3.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>
#include <cstdio>
#include <new>
#include <unistd.h>

namespace qm {

// Read with fromLatin1, so the text must stay within Latin-1. The defaults and exit statuses it
// describes are partly set in RunCommand and have to change together with it.
const char kRunUsage[] =
    "usage: quillmarks3 run TEMPLATE [--patient ID] [-o OUT] [--pdf] [--strict] [--on-error abort|retry|ignore]\n"
    "                       [--verbose] [--today YYYY-MM-DD] [--gui | --no-gui]\n"
    "       quillmarks3 run TEMPLATE --patients LIST|@FILE|all -o DIR [--name PATTERN] [-j N]\n"
    "                       [--report FILE] [--pdf] [--strict] [--on-error WHAT] [--today YYYY-MM-DD]\n"
    "\n"
    "Fills a copy of the letter template TEMPLATE (.docx, .docm, .dotx, .dotm) with the record of\n"
    "one patient from the Nelvia host named by the registry (QUILLMARKS_REGISTRY), and saves it.\n"
    "With --patients it fills one letter for each patient into the folder DIR. The template itself\n"
    "is never changed. A run ends with one line on standard error when Quillmarks were left as\n"
    "written (still red in the letter): how many, and where (story, paragraph, text).\n"
    "\n"
    "  --patient ID      the host's patient id; without it the host is asked which patient is\n"
    "                    selected in its Consultation Manager\n"
    "  -o, --output OUT  where to save (default: TEMPLATE's name with -filled before the\n"
    "                    extension, in the current folder; a .dotx/.dotm fills into .docx/.docm);\n"
    "                    with --patients the folder of the letters (made when missing)\n"
    "  --pdf             also convert the letter to a PDF beside it, with LibreOffice; an OUT\n"
    "                    ending in .pdf means the same, the letter taking OUT's name as .docx.\n"
    "                    A PDF of the letter's name that this run did not make (none asked, or\n"
    "                    its conversion failed) is left as it is, and named on standard error\n"
    "                    (with --patients: in the report) as from an earlier run\n"
    "  --strict          exit 4 when Quillmarks were left as written or the template has problems\n"
    "                    that quillmarks3 check finds (the letter is still saved)\n"
    "  --on-error WHAT   the answer to an error when nobody is at a terminal: abort, retry or\n"
    "                    ignore (default ignore; a step is retried at most 3 times in a row)\n"
    "  --verbose         show the progress lines (status, SQL, Quillmark) on standard error\n"
    "  --today DATE      the date the run counts as today (default the system date)\n"
    "  --gui, --no-gui   show the progress and error windows, or use the console (default:\n"
    "                    windows when a display is available and standard input is not a pipe)\n"
    "\n"
    "Many patients (never shows windows: errors take the --on-error answer, and Abort stops the\n"
    "batch, as Ctrl-C does once the letters under way are written; one patient's failure never\n"
    "stops the others):\n"
    "  --patients WHICH  the patients: ids and ranges (\"12,15,20-24\"), @FILE (ids and ranges\n"
    "                    separated by commas, spaces or lines; \"#\" starts a comment), or all\n"
    "  --name PATTERN    the letters' names in DIR: {id} the patient id, {surname} the surname\n"
    "                    (default {id}-{surname}; the extension follows the template; characters\n"
    "                    a file name cannot hold become _, and a name used twice takes -2, -3...)\n"
    "  -j, --jobs N      letters filled at once, each in a process of its own (default: the\n"
    "                    number of processor cores)\n"
    "  --report FILE     one line per patient (id, surname, status, errors, Quillmarks left,\n"
    "                    letter, PDF, message): CSV for a .csv name, JSON for .json\n"
    "  A progress bar on a terminal (plain lines otherwise) and a summary at the end: filled,\n"
    "  with errors, failed. With --pdf each process converts its letters as they are written,\n"
    "  through a LibreOffice it keeps running (where that cannot start: one LibreOffice call at\n"
    "  the end).\n"
    "\n"
    "Settings (environment): QUILLMARKS_TEMPLATE_PASSWORD (the templates' protection password),\n"
    "QUILLMARKS_DEVELOPER_DOMAIN and QUILLMARKS_DEVELOPER_USER (the developer's machine),\n"
    "QUILLMARKS_SPREADSHEET_VERSION (the charting spreadsheet's version, default 16.0) and\n"
    "QUILLMARKS_SPREADSHEET_INSTALLED=0 (graphs fail as without a spreadsheet), QUILLMARKS_SOFFICE\n"
    "(the LibreOffice that makes PDFs) and QUILLMARKS_PDF_TIME_LIMIT (seconds one PDF may take,\n"
    "default 60).\n"
    "\n"
    "Exit status: 0 filled (with --patients: every letter); 1 bad input or configuration, or the\n"
    "PDF could not be made (the letters are kept); 2 aborted, or no patient; 3 filled, with errors\n"
    "ignored (with --patients: some letters with errors, or some patients failed, a patient the\n"
    "host does not have among them); 4 (--strict) filled, but Quillmarks were left as written or\n"
    "the template has problems.\n"
    "\n"
    "After the letter, the run names the Quillmarks it left as written (story, paragraph or table\n"
    "cell, text), then as warnings whatever quillmarks3 check finds in the template, in the same\n"
    "words and places: a Quillmark with a misspelt part is filled, but not as it was meant.\n";

namespace {

// Paths and the patient's name come from outside: shown escaped, line breaks aside.
void Print(FILE* out, const QString& text) {
    // Written with fputs, not as a format, so a % in a path is harmless. The temporary byte array
    // lives until the whole expression ends, which keeps the pointer valid during the call.
    std::fputs(platform::ForTerminal(text, QStringLiteral("\n")).toLocal8Bit().constData(), out);
}

// Returns 1, the status for bad input, so that a check can print its message and leave in one
// statement.
int Fail(const QString& message) {
    Print(stderr, QStringLiteral("quillmarks3 run: %1\n").arg(message));
    return 1;
}

}  // namespace

int RunCommand(const QStringList& argsIn, const OpenBuilder& openBuilder) {
    // A copy, because TakeWindowChoice removes the window switches from the list it is given; it
    // has to run before Parse sees the arguments.
    QStringList args = argsIn;
    const ui::WindowChoice windowChoice = ui::TakeWindowChoice(args);
    platform::CommandLine cli(QStringLiteral("quillmarks3 run"), QString::fromLatin1(kRunUsage));
    AddPatientOption(cli);
    // Taken out above; declared so that "--gui=yes" is told it takes no value.
    cli.Switch({QStringLiteral("gui")}).Switch({QStringLiteral("no-gui")});
    cli.Option({QStringLiteral("o"), QStringLiteral("output")}, QStringLiteral("OUT"),
               platform::NotBlank(QStringLiteral("a file name")));
    cli.Option({QStringLiteral("on-error")}, QStringLiteral("WHAT"),
               [](const QString& v) { return ui::ParseErrorPolicy(v) ? QString() : QStringLiteral("needs abort, retry or ignore"); });
    cli.Switch({QStringLiteral("v"), QStringLiteral("verbose")});
    cli.Switch({QStringLiteral("pdf")});
    cli.Option({QStringLiteral("today")}, QStringLiteral("DATE"), platform::IsoDate());
    cli.Switch({QStringLiteral("strict")});
    cli.Option({QStringLiteral("patients")}, QStringLiteral("WHICH"), platform::NotBlank(QStringLiteral("patient ids, @FILE or all")));
    cli.Option({QStringLiteral("name")}, QStringLiteral("PATTERN"));
    // The range applies to a number the user types; the default is worked out further down, when
    // the batch is set up.
    cli.Option({QStringLiteral("j"), QStringLiteral("jobs")}, QStringLiteral("N"), platform::WholeNumber(1, 64));
    cli.Option({QStringLiteral("report")}, QStringLiteral("FILE"), platform::NotBlank(QStringLiteral("a file name")));
    // A value from Parse is an exit status: the command ends there and nothing after it runs.
    if (const auto done = cli.Parse(args)) return *done;
    const std::optional<QString> templateArgument = cli.OnePositional(QStringLiteral("template"));
    if (!templateArgument) return platform::kBadUsage;
    const QString templatePath = *templateArgument;
    // 0 means that no patient was named, which the check against --patients below and the host's
    // own choice of patient both rely on.
    const std::int32_t patient = PatientOption(cli);
    QString outPath = cli.Value(QStringLiteral("output"));
    ui::ConsoleOptions console;
    // The dereference needs no test of its own: the option's check above has already refused text
    // that ParseErrorPolicy cannot read.
    if (const auto policy = cli.OptionalValue(QStringLiteral("on-error"))) console.onError = *ui::ParseErrorPolicy(*policy);
    console.verbose = cli.IsSet(QStringLiteral("verbose"));
    const std::optional<QDate> today = cli.Date(QStringLiteral("today"));
    const bool strict = cli.IsSet(QStringLiteral("strict"));
    // Checked ahead of the split, so a batch and a single run refuse a bad template in the same
    // way.
    if (const QString problem = TemplateProblem(templatePath); !problem.isEmpty()) return Fail(problem);
    // A batch returns from inside this block. Options that make sense for one letter are refused
    // instead of being dropped unnoticed, and -o changes its meaning from a file to a folder,
    // which must be given.
    if (cli.IsSet(QStringLiteral("patients"))) {
        if (patient != 0) return cli.Refuse(QStringLiteral("--patient and --patients do not go together"));
        if (windowChoice == ui::WindowChoice::Windows) return cli.Refuse(QStringLiteral("a run for many patients shows no windows (--gui)"));
        if (console.verbose) return cli.Refuse(QStringLiteral("--verbose is for one patient's run"));
        if (outPath.isEmpty()) return cli.Refuse(QStringLiteral("--patients needs -o DIR, the folder of the letters"));
        BatchOptions batch;
        batch.templatePath = templatePath;
        batch.patients = cli.Value(QStringLiteral("patients"));
        batch.outDir = outPath;
        batch.namePattern = cli.OptionalValue(QStringLiteral("name")).value_or(kDefaultNamePattern);
        batch.reportPath = cli.Value(QStringLiteral("report"));
        // At least one worker, even if Qt cannot tell the number of cores and returns a value
        // below 1.
        batch.workers = static_cast<int>(cli.Whole(QStringLiteral("jobs")).value_or(std::max(1, QThread::idealThreadCount())));
        batch.pdf = cli.IsSet(QStringLiteral("pdf"));
        batch.strict = strict;
        // The batch takes the policy as lower-case text, not as the parsed value used for the
        // console. Without the option, BatchOptions keeps its own default.
        if (const auto policy = cli.OptionalValue(QStringLiteral("on-error"))) batch.onError = policy->toLower();
        batch.today = today;
        return RunBatch(batch);
    }
    // From here on the run is for one patient. Batch options are refused by name, the first one
    // found in this order, so that they are not silently without effect.
    for (const char* batchOnly : {"name", "jobs", "report"})
        if (cli.IsSet(QLatin1String(batchOnly)))
            return cli.Refuse(QStringLiteral("--%1 is for a run with --patients").arg(QLatin1String(batchOnly)));
    // Runs before the default name is made, so a missing -o arrives here as an empty path, which
    // must count as no problem.
    if (const QString problem = FileNameProblem(outPath); !problem.isEmpty()) return Fail(problem);
    const QFileInfo templateInfo(templatePath);
    // The default goes into the current folder, not the template's. completeBaseName cuts just the
    // last extension: forms/Recall.v2.dotx becomes Recall.v2-filled.docx.
    if (outPath.isEmpty()) {
        outPath = QDir::current().filePath(templateInfo.completeBaseName() + QStringLiteral("-filled.") +
                                           FilledSuffix(templateInfo));
    }
    bool pdf = cli.IsSet(QStringLiteral("pdf"));
    // A PDF name asks for the PDF and also names the letter it is made from. From here on outPath
    // is the letter, so the checks below test the file that will be written.
    if (outPath.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
        pdf = true;
        // A .docm or .dotm template gives a .docm letter, in whatever case its extension is
        // written; the others give .docx.
        const QString suffix = templateInfo.suffix().toLower() == QLatin1String("docm") ||
                                       templateInfo.suffix().toLower() == QLatin1String("dotm")
                                   ? QStringLiteral("docm")
                                   : QStringLiteral("docx");
        // Dropping three characters keeps the dot: out/Recall.PDF becomes out/Recall. and then
        // out/Recall.docx.
        outPath = outPath.left(outPath.size() - 3) + suffix;
    }
    const QFileInfo outInfo(outPath);
    // Has to follow the .pdf rewrite above, or an output named as a PDF would be refused here.
    if (!IsTemplateFile(outInfo))
        return Fail(QStringLiteral("the output %1 needs a .docx, .docm, .dotx or .dotm name").arg(outPath));
    // Canonical paths resolve symbolic links and "..", so the template is recognised by another
    // route too. The path is empty for a file that does not exist yet, hence the exists test
    // first.
    if (outInfo.exists() && outInfo.canonicalFilePath() == templateInfo.canonicalFilePath())
        return Fail(QStringLiteral("the output would overwrite the template %1").arg(templatePath));
    // A single run does not create the folder, unlike a batch, whose folder is made when missing.
    if (!outInfo.absoluteDir().exists())
        return Fail(QStringLiteral("the folder of %1 does not exist").arg(outPath));
    std::shared_ptr<ado::Connection> host;
    // Comes after the local checks, so a mistyped path ends the command without involving the
    // host. Any status but 0 is returned as it stands.
    if (const int status = HostPreflight(QStringLiteral("quillmarks3 run"), patient, &host)) return status;
    const RunSettings settings = SettingsFromEnvironment();

    // Must be set before MakeRunUI, which is given these options.
    console.interactive = ui::ConsoleIsInteractive();
    const std::unique_ptr<ui::RunUI> runUi = ui::MakeRunUI(windowChoice, console);
    ui::RunUI& ui = *runUi;
    // Holds the clock that the reference below points to, so it has to stay alive until the letter
    // is filled.
    const CommandClock commandClock(today);
    const Clock& clock = commandClock.clock();

    // Moving host leaves this function without a share in the connection, so it does not keep it
    // open while the PDF is made or the builder runs.
    const LetterResult letter =
        FillLetter(templateInfo.absoluteFilePath(), patient, outInfo.absoluteFilePath(), ui, clock, settings, std::move(host));
    // Just a saved letter goes on past this switch. A file that cannot be opened or saved ends
    // with 1, and a run that failed, was aborted or had no patient ends with 2.
    switch (letter.ended) {
    case LetterResult::Ended::Saved:
        break;
    case LetterResult::Ended::CannotOpen:
    case LetterResult::Ended::CannotSave:
        return Fail(letter.message);
    case LetterResult::Ended::RunFailed:
    case LetterResult::Ended::Aborted:
    case LetterResult::Ended::NoPatient:
        Print(stderr, QStringLiteral("quillmarks3 run: %1\n").arg(letter.message));
        return 2;
    }
    const QString filled = letter.patientName.isEmpty() ? outPath : QStringLiteral("%1 for %2").arg(outPath, letter.patientName);
    // Each later stage changes the status only while it is 0. A failed PDF (1) therefore outranks
    // ignored errors (3), and these outrank what --strict reports (4).
    int status = 0;
    QString madePdf;
    if (pdf) {
        // The letter is kept whatever happens to its PDF.
        LetterPdfs pdfs(LetterPdfs::Fallback::Soffice);
        const LetterPdfs::Made made = pdfs.Make(outInfo.absoluteFilePath());
        madePdf = made.pdf;
        if (!pdfs.notice().isEmpty()) Print(stderr, QStringLiteral("quillmarks3 run: %1\n").arg(pdfs.notice()));
        // An empty path is the sign of failure. The run carries on, so the notes about the letter
        // itself are still printed.
        if (made.pdf.isEmpty()) {
            Print(stderr, QStringLiteral("quillmarks3 run: no PDF: %1; the letter is %2\n").arg(made.problem, outPath));
            status = 1;
        }
    }
    // A PDF of an earlier letter of this name is left alone, but must not pass for this one's.
    const QString earlierPdf = EarlierPdfNote(outInfo.absoluteFilePath(), madePdf);
    // After a failed PDF neither message below is printed, so the count of ignored errors is not
    // shown; the letter's path was already given with the PDF problem.
    const int ignored = letter.errorsIgnored;
    if (status == 0 && ignored > 0) {
        Print(stderr, QStringLiteral("quillmarks3 run: filled %1 with %2 error(s) ignored\n").arg(filled).arg(ignored));
        status = 3;
    } else if (status == 0) {
        Print(stdout, QStringLiteral("Filled %1\n").arg(filled));
        if (pdf) Print(stdout, QStringLiteral("PDF %1\n").arg(PdfBeside(outInfo.absoluteFilePath())));
    }
    if (!earlierPdf.isEmpty()) {
        // Standard output may be buffered when it goes to a file or pipe. Flushing it first keeps
        // the lines in order when both streams end up in the same place; the blocks below do the
        // same.
        std::fflush(stdout);
        Print(stderr, QStringLiteral("quillmarks3 run: %1\n").arg(earlierPdf));
    }
    // A Help Quillmark: the letter is saved; the template is what the author asked help with.
    const bool openHelp = letter.helpAsked && windowChoice != ui::WindowChoice::Console && ui::WindowsPossible() && openBuilder;
    // The builder opens by itself if the console was not demanded, windows are possible and the
    // caller handed in openBuilder. Otherwise the message gives the command to type.
    if (letter.helpAsked) {
        std::fflush(stdout);
        Print(stderr, openHelp ? QStringLiteral("quillmarks3 run: a Help Quillmark: the tag builder opens on %1\n").arg(templatePath)
                               : QStringLiteral("quillmarks3 run: a Help Quillmark asks for the tag builder: quillmarks3 builder %1\n")
                                     .arg(templatePath));
    }
    // The run's last word: what it left for the author to see to.
    if (const QString left = UnansweredLine(letter.unanswered); !left.isEmpty()) {
        std::fflush(stdout);
        Print(stderr, QStringLiteral("quillmarks3 run: %1\n").arg(left));
        // With --strict a letter that had errors ignored stays at 3, since 4 replaces nothing but
        // 0.
        if (status == 0 && strict) status = 4;
    }
    if (const QString warnings = WarningLines(letter.warnings); !warnings.isEmpty()) {
        std::fflush(stdout);
        // No line break is added here, unlike in the messages above, so the text of WarningLines
        // has to bring its own.
        Print(stderr, QStringLiteral("quillmarks3 run: %1").arg(warnings));
        if (status == 0 && strict) status = 4;
    }
    // Comes last, so the whole report is out before the builder takes over. It gets letter.patient
    // because the option is 0 when the host chose the patient, and the template's path, not the
    // letter's. Its result is dropped: the exit status stays that of the run.
    if (openHelp) openBuilder(templateInfo.absoluteFilePath(), letter.patient, today);
    return status;
}

}  // namespace qm
