// quillmarks3 run-worker: the process that fills letters (and files entries) for the
// many-patient run and for quillmarks3 serve, one request at a time (worker_protocol.h).
#include "server/automation/batch_run.h"

#include "platform/core/command_line.h"
#include "platform/core/save_file.h"
#include "platform/wordproc/wordproc.h"
#include "platform/ui/window_choice.h"
#include "server/automation/command_options.h"
#include "server/automation/letter_fill.h"
#include "server/automation/pdf_output.h"
#include "server/automation/quillmarks3.h"
#include "server/automation/worker_protocol.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace qm {

namespace {

// The console UI with the first error kept for the answer: nobody reads a worker's error output
// in a batch.
class WorkerUI : public ui::ConsoleUI {
public:
    using ConsoleUI::ConsoleUI;
    int ShowErrorWindow(const ui::ErrorWindow& window) override {
        if (firstError.isEmpty())
            firstError = QStringList{window.ErrTitle.simplified(), window.ErrDetails.simplified()}.join(QStringLiteral(": "));
        return ConsoleUI::ShowErrorWindow(window);
    }
    QString firstError;
};

// QUILLMARKS_TEST_WORKER_FAULTS, for the tests of the workers' parents and nothing else: a comma
// list of WHAT:NAME. A request to fill the template whose file name is NAME then
//   crash  ends the worker with SIGSEGV before anything is opened,
//   hang   never answers (until the worker is killed),
//   hold   makes the file TEMPLATE.held and goes on only once something has removed it
//          (a test sees the call in hand and decides when it ends),
//   nosync fails every file sync of the letter (and its PDF) with EIO.
// Unset, as everywhere outside those tests, a worker behaves as it always does.
void ActOnTestFault(const QString& templatePath) {
    static const QStringList faults =
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("QUILLMARKS_TEST_WORKER_FAULTS")).split(
            QLatin1Char(','), Qt::SkipEmptyParts);
    const QString name = QFileInfo(templatePath).fileName();
    for (const QString& fault : faults) {
        if (fault.section(QLatin1Char(':'), 1) != name) continue;
        const QString what = fault.section(QLatin1Char(':'), 0, 0);
        if (what == QLatin1String("crash")) {
            std::raise(SIGSEGV);
        } else if (what == QLatin1String("hang")) {
            for (;;) ::pause();
        } else if (what == QLatin1String("nosync")) {
            platform::FailFileSyncs(EIO);
        } else if (what == QLatin1String("hold")) {
            const QString held = templatePath + QStringLiteral(".held");
            QFile mark(held);
            if (mark.open(QIODevice::WriteOnly)) mark.close();
            while (QFile::exists(held)) QThread::msleep(10);
        }
    }
}

QJsonObject Fill(const QJsonObject& request, const QString& workerTemplate, ui::WindowChoice windows,
                 const ui::ConsoleOptions& console, const Clock& clock, const RunSettings& settings,
                 std::unique_ptr<LetterPdfs>& pdfs) {
    const auto patient = static_cast<std::int32_t>(request.value(QStringLiteral("patient")).toInteger(-1));
    const QString templatePath = request.value(QStringLiteral("template")).toString(workerTemplate);
    const QString out = request.value(QStringLiteral("out")).toString();
    LetterResult result;
    if (patient < 0 || templatePath.isEmpty()) {
        result.message = QStringLiteral("a request without a patient or a template");
        return LetterAnswer(result);
    }
    ActOnTestFault(templatePath);
    // The letter and its PDF are made durable together, once, before the answer says they are
    // written: one sync for the letter rather than a file and a folder sync for each of them.
    platform::DeferredSync durable;
    // A letter of a batch has a name; the service's copy is named for whom the host chose.
    const auto outFor = [&](std::int32_t filledFor) { return out.isEmpty() ? FilledCopyPath(templatePath, filledFor) : out; };
    std::unique_ptr<ui::RunUI> shown;
    WorkerUI consoleUi(console);
    if (windows != ui::WindowChoice::Console && ui::WindowsPossible()) shown = ui::MakeRunUI(windows, console);
    result = FillLetter(templatePath, patient, outFor, shown ? *shown : consoleUi, clock, settings);
    if (result.message.isEmpty()) result.message = consoleUi.firstError;
    const PdfWanted pdf = PdfWantedBy(request);
    std::optional<PdfAnswer> pdfAnswer;
    if (pdf != PdfWanted::No && result.ended == LetterResult::Ended::Saved) {
        // One office for the worker's life: started at its first PDF, kept for the next letters.
        if (!pdfs)
            pdfs = std::make_unique<LetterPdfs>(pdf == PdfWanted::Any ? LetterPdfs::Fallback::Soffice : LetterPdfs::Fallback::None);
        const bool told = !pdfs->notice().isEmpty();
        const LetterPdfs::Made made = pdfs->Make(result.letter);
        pdfAnswer = PdfAnswer{made.pdf, made.problem, made.unavailable, told ? QString() : pdfs->notice()};
    }
    // A file that could not be made durable is not left to pass for a written one.
    for (const platform::DeferredSync::Failure& failed : durable.Commit()) {
        QFile::remove(failed.path);
        const QString why = QString::fromLocal8Bit(std::strerror(failed.err));
        if (result.ended == LetterResult::Ended::Saved && failed.path == QFileInfo(result.letter).absoluteFilePath()) {
            result.ended = LetterResult::Ended::CannotSave;
            result.error = {wordproc::kErrCannotSave, why};
            result.message = QStringLiteral("cannot save %1: %2").arg(result.letter, why);
            result.letter.clear();
            if (pdfAnswer && !pdfAnswer->pdf.isEmpty()) QFile::remove(pdfAnswer->pdf);
            pdfAnswer.reset();
        } else if (pdfAnswer && failed.path == QFileInfo(pdfAnswer->pdf).absoluteFilePath()) {
            pdfAnswer->problem = QStringLiteral("cannot write %1: %2").arg(pdfAnswer->pdf, why);
            pdfAnswer->pdf.clear();
        }
    }
    platform::FailFileSyncs(0);
    QJsonObject answer = LetterAnswer(result);
    if (pdfAnswer) AddPdfAnswer(answer, *pdfAnswer);
    return answer;
}

QJsonObject File(const QJsonObject& request, ui::WindowChoice windows, const ui::ConsoleOptions& console,
                 const Clock& clock, const RunSettings& settings) {
    FilingAnswer answer;
    std::int32_t patient = static_cast<std::int32_t>(request.value(QStringLiteral("patient")).toInteger());
    const QJsonArray list = request.value(QStringLiteral("values")).toArray();
    std::array<QVariant, 5> values;
    for (int i = 0; i < 5; ++i) values[i] = list.at(i).toVariant();
    const std::unique_ptr<ui::RunUI> runUi = ui::MakeRunUI(windows, console);
    try {
        Quillmarks3 object(*runUi, clock, settings);
        answer.filed = object.AddToPtRecord(patient, values[0], values[1], values[2], values[3], values[4]);
    } catch (const platform::Error& e) {
        answer.error = ErrorInfo{e.number(), e.description()};
    } catch (const std::bad_alloc&) {
        answer.error = ErrorInfo{kOutOfMemoryNumber, QStringLiteral("out of memory")};
    } catch (const std::exception& e) {
        answer.error = ErrorInfo{platform::kGeneralFailure, QString::fromLocal8Bit(e.what())};
    }
    return FilingAnswerLine(answer);
}

}  // namespace

int BatchWorkerCommand(const QStringList& argsIn) {
    QStringList args = argsIn;
    const ui::WindowChoice windows = ui::TakeWindowChoice(args);
    platform::CommandLine cli(QStringLiteral("quillmarks3 run-worker"),
                              QStringLiteral("usage: quillmarks3 run-worker [TEMPLATE] [--on-error WHAT] [--today DATE]\n"
                                             "                            [--verbose] [--gui | --no-gui]\n\n"
                                             "The letter filler of 'quillmarks3 run --patients' and of 'quillmarks3 "
                                             "serve'; not for use by hand.\n"));
    cli.Switch({QStringLiteral("gui")}).Switch({QStringLiteral("no-gui")});
    cli.Option({QStringLiteral("on-error")}, QStringLiteral("WHAT"),
               [](const QString& v) { return ui::ParseErrorPolicy(v) ? QString() : QStringLiteral("needs abort, retry or ignore"); });
    cli.Option({QStringLiteral("today")}, QStringLiteral("DATE"), platform::IsoDate());
    cli.Switch({QStringLiteral("v"), QStringLiteral("verbose")});
    if (const auto done = cli.Parse(args)) return *done;
    if (cli.Positional().size() > 1) return cli.Refuse(QStringLiteral("one template at most"));
    const QString workerTemplate = cli.Positional().value(0);
    ui::ConsoleOptions console;
    if (const auto policy = cli.OptionalValue(QStringLiteral("on-error"))) console.onError = *ui::ParseErrorPolicy(*policy);
    console.verbose = cli.IsSet(QStringLiteral("verbose"));
    console.interactive = false;
    console.in = nullptr;
    console.out = stderr;
    const CommandClock commandClock(cli.Date(QStringLiteral("today")));
    const RunSettings settings = SettingsFromEnvironment();

    // The answers have standard output to themselves: whatever else would print there goes
    // to standard error instead of breaking a line the parent reads.
    std::FILE* answers = fdopen(::dup(STDOUT_FILENO), "w");
    if (!answers || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 1;

    std::unique_ptr<LetterPdfs> pdfs;
    std::string line;
    while (std::getline(std::cin, line)) {
        const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        const QJsonObject answer =
            request.value(QStringLiteral("call")).toString() == QLatin1String("AddToPtRecord")
                ? File(request, windows, console, commandClock.clock(), settings)
                : Fill(request, workerTemplate, windows, console, commandClock.clock(), settings, pdfs);
        const QByteArray bytes = QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n';
        if (std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), answers) != static_cast<size_t>(bytes.size()) ||
            std::fflush(answers) != 0)
            return 1;
    }
    std::fclose(answers);
    return 0;
}

}  // namespace qm
