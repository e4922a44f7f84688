#include "server/automation/run_command.h"

#include "platform/core/terminal_text.h"
#include "platform/registry/registry.h"
#include "platform/ui/console_ui.h"
#include "platform/ui/qt_run_ui.h"
#include "platform/wordproc/wordproc.h"
#include "server/automation/command_options.h"
#include "server/automation/pdf_output.h"
#include "server/automation/quillmarks3.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <cstdio>
#include <new>
#include <unistd.h>

namespace qm {

const char kRunUsage[] =
    "usage: quillmarks3 run TEMPLATE [--patient ID] [-o OUT] [--pdf] [--on-error abort|retry|ignore]\n"
    "                       [--verbose] [--today YYYY-MM-DD] [--gui | --no-gui]\n"
    "\n"
    "Fills a copy of the letter template TEMPLATE (.docx, .docm, .dotx, .dotm) with the record of\n"
    "one patient from the Nelvia host named by the registry (QUILLMARKS_REGISTRY), and saves it.\n"
    "The template itself is never changed.\n"
    "\n"
    "  --patient ID      the host's patient id; without it the host is asked which patient is\n"
    "                    selected in its Consultation Manager\n"
    "  -o, --output OUT  where to save (default: TEMPLATE's name with -filled before the\n"
    "                    extension, in the current folder; a .dotx/.dotm fills into .docx/.docm)\n"
    "  --pdf             also convert the letter to a PDF beside it, with LibreOffice; an OUT\n"
    "                    ending in .pdf means the same, the letter taking OUT's name as .docx\n"
    "  --on-error WHAT   the answer to an error when nobody is at a terminal: abort, retry or\n"
    "                    ignore (default ignore; a step is retried at most 3 times in a row)\n"
    "  --verbose         show the progress lines (status, SQL, Quillmark) on standard error\n"
    "  --today DATE      the date the run counts as today (default the system date)\n"
    "  --gui, --no-gui   show the progress and error windows, or use the console (default:\n"
    "                    windows when a display is available and standard input is not a pipe)\n"
    "\n"
    "Settings (environment): QUILLMARKS_TEMPLATE_PASSWORD (the templates' protection password),\n"
    "QUILLMARKS_DEVELOPER_DOMAIN and QUILLMARKS_DEVELOPER_USER (the developer's machine),\n"
    "QUILLMARKS_SPREADSHEET_VERSION (the charting spreadsheet's version, default 16.0) and\n"
    "QUILLMARKS_SPREADSHEET_INSTALLED=0 (graphs fail as without a spreadsheet).\n"
    "\n"
    "Exit status: 0 filled; 1 bad input or configuration, or the PDF could not be made (the letter\n"
    "is kept); 2 aborted, or no patient; 3 filled, with errors ignored.\n";

namespace {

// Paths and the patient's name come from outside: shown escaped, line breaks aside.
void Print(FILE* out, const QString& text) {
    std::fputs(platform::ForTerminal(text, QStringLiteral("\n")).toLocal8Bit().constData(), out);
}

int Fail(const QString& message) {
    Print(stderr, QStringLiteral("quillmarks3 run: %1\n").arg(message));
    return 1;
}

}  // namespace

int RunCommand(const QStringList& argsIn) {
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
    if (const auto done = cli.Parse(args)) return *done;
    const std::optional<QString> templateArgument = cli.OnePositional(QStringLiteral("template"));
    if (!templateArgument) return platform::kBadUsage;
    const QString templatePath = *templateArgument;
    const std::int32_t patient = PatientOption(cli);
    QString outPath = cli.Value(QStringLiteral("output"));
    ui::ConsoleOptions console;
    if (const auto policy = cli.OptionalValue(QStringLiteral("on-error"))) console.onError = *ui::ParseErrorPolicy(*policy);
    console.verbose = cli.IsSet(QStringLiteral("verbose"));
    const std::optional<QDate> today = cli.Date(QStringLiteral("today"));
    if (const QString problem = TemplateProblem(templatePath); !problem.isEmpty()) return Fail(problem);
    if (const QString problem = FileNameProblem(outPath); !problem.isEmpty()) return Fail(problem);
    const QFileInfo templateInfo(templatePath);
    if (outPath.isEmpty()) {
        // A filled template is a letter: .dotx and .dotm fill into .docx and .docm.
        QString suffix = templateInfo.suffix();
        if (suffix.startsWith(QLatin1String("dot"), Qt::CaseInsensitive)) suffix.replace(0, 3, QStringLiteral("doc"));
        outPath = QDir::current().filePath(templateInfo.completeBaseName() + QStringLiteral("-filled.") + suffix);
    }
    bool pdf = cli.IsSet(QStringLiteral("pdf"));
    if (outPath.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
        pdf = true;
        const QString suffix = templateInfo.suffix().toLower() == QLatin1String("docm") ||
                                       templateInfo.suffix().toLower() == QLatin1String("dotm")
                                   ? QStringLiteral("docm")
                                   : QStringLiteral("docx");
        outPath = outPath.left(outPath.size() - 3) + suffix;
    }
    const QFileInfo outInfo(outPath);
    if (!IsTemplateFile(outInfo))
        return Fail(QStringLiteral("the output %1 needs a .docx, .docm, .dotx or .dotm name").arg(outPath));
    if (outInfo.exists() && outInfo.canonicalFilePath() == templateInfo.canonicalFilePath())
        return Fail(QStringLiteral("the output would overwrite the template %1").arg(templatePath));
    if (!outInfo.absoluteDir().exists())
        return Fail(QStringLiteral("the folder of %1 does not exist").arg(outPath));
    if (const int status = HostPreflight(QStringLiteral("quillmarks3 run"), patient)) return status;
    const RunSettings settings = SettingsFromEnvironment();

    console.interactive = ui::ConsoleIsInteractive();
    const std::unique_ptr<ui::RunUI> runUi = ui::MakeRunUI(windowChoice, console);
    ui::RunUI& ui = *runUi;
    const CommandClock commandClock(today);
    const Clock& clock = commandClock.clock();

    wordproc::Application app;
    wordproc::Document* doc = nullptr;
    try {
        doc = &app.Documents().Open(templateInfo.absoluteFilePath());
    } catch (const platform::Error& e) {
        return Fail(QStringLiteral("cannot open the template %1: %2").arg(templatePath, e.description()));
    }

    Quillmarks3 object(ui, clock, settings);
    try {
        object.QuillmarksRun(doc, patient);
    } catch (const platform::Error& e) {
        Print(stderr, QStringLiteral("quillmarks3 run: the run failed: %1\n").arg(e.description()));
        return 2;
    } catch (const std::bad_alloc&) {
        Print(stderr, QStringLiteral("quillmarks3 run: out of memory; nothing was written\n"));
        return 2;
    }
    switch (object.lastOutcome()) {
    case RunOutcome::Aborted:
        Print(stderr, QStringLiteral("quillmarks3 run: aborted; nothing was written\n"));
        return 2;
    case RunOutcome::NoPatient:
        Print(stderr, QStringLiteral("quillmarks3 run: no patient selected in Nelvia; nothing was written\n"));
        return 2;
    case RunOutcome::Completed:
        break;
    }

    // The word processor's save puts the letter in place whole or not at all, and leaves no
    // partial copy behind even when the process is killed.
    try {
        doc->SaveAs(outInfo.absoluteFilePath());
    } catch (const platform::Error& e) {
        return Fail(QStringLiteral("cannot save %1: %2").arg(outPath, e.description()));
    }
    const DetailStore& patientDetail = object.state().PatientDetail;
    const QString name = QStringList{patientDetail[16], patientDetail[18]}.join(QLatin1Char(' ')).trimmed();
    const QString filled = name.isEmpty() ? outPath : QStringLiteral("%1 for %2").arg(outPath, name);
    int status = 0;
    if (pdf) {
        // The letter is kept whatever happens to its PDF.
        const QString office = FindLibreOffice();
        const QString problem =
            office.isEmpty()
                ? QStringLiteral("no PDF: LibreOffice is not installed (on Debian: apt-get install libreoffice-writer-nogui); "
                                 "the letter is %1").arg(outPath)
                : ConvertToPdf(office, {outInfo.absoluteFilePath()}, outInfo.absolutePath());
        if (!problem.isEmpty()) {
            Print(stderr, QStringLiteral("quillmarks3 run: %1\n").arg(problem));
            status = 1;
        }
    }
    const int ignored = object.state().windows.errorsIgnored();
    if (status != 0) return status;
    if (ignored > 0) {
        Print(stderr, QStringLiteral("quillmarks3 run: filled %1 with %2 error(s) ignored\n").arg(filled).arg(ignored));
        return 3;
    }
    Print(stdout, QStringLiteral("Filled %1\n").arg(filled));
    if (pdf) Print(stdout, QStringLiteral("PDF %1\n").arg(QDir(outInfo.absolutePath()).filePath(outInfo.completeBaseName() + QStringLiteral(".pdf"))));
    return 0;
}

}  // namespace qm
