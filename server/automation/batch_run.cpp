#include "server/automation/batch_run.h"

#include "platform/ado/ado.h"
#include "platform/core/save_file.h"
#include "platform/core/terminal_text.h"
#include "platform/ui/progress_bar.h"
#include "server/automation/batch_names.h"
#include "server/automation/batch_report.h"
#include "server/automation/command_options.h"
#include "server/automation/host_connection.h"
#include "server/automation/pdf_output.h"
#include "server/automation/worker_process.h"
#include "server/automation/worker_protocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <unistd.h>

namespace qm {

namespace {

const QString kCommand = QStringLiteral("quillmarks3 run");

void Print(FILE* out, const QString& text) {
    platform::PrintText(out, platform::ForTerminal(text, QStringLiteral("\n")));
}

int Fail(const QString& message) {
    Print(stderr, QStringLiteral("%1: %2\n").arg(kCommand, message));
    return 1;
}

// A patient list file is ids: anything this large is not one.
constexpr qint64 kMaxListBytes = 64 * 1024 * 1024;
// A worker that dies before its first answer this many times in a row cannot run at all.
constexpr int kMaxStartFailures = 3;

// Ctrl-C (or a TERM, or the terminal's HUP) stops handing out letters; the workers, in a
// process group of their own, finish the letter they are on. A second one ends the run at once,
// leaving the report as last written (whole, of the letters finished by then).
std::atomic<int> interruptions{0};

extern "C" void OnInterrupt(int signal) {
    if (interruptions.fetch_add(1) > 0) {
        // The report may be half way to its place: its temporary file goes, the report stays as last written.
        platform::RemovePendingSave();
        _exit(128 + signal);
    }
}

class InterruptGuard {
public:
    InterruptGuard() {
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &old_[i]);
    }
    ~InterruptGuard() {
        for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &old_[i], nullptr);
    }

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction old_[std::size(kSignals)] {};
};

// One more thing to say of a letter, after what its entry says already.
void AddMessage(BatchEntry& e, const QString& more) {
    e.message = e.message.isEmpty() ? more : QStringLiteral("%1; %2").arg(e.message, more);
}

struct Job {
    std::int32_t patient = 0;
    QString surname;
    QString letter;   // where the letter goes
    QString failure;  // why it is not run (set before any worker sees it)
};

// Every patient of the host, or the ones asked for, with their surnames; a patient the host does
// not have keeps an empty surname and is marked in `missing`.
bool LookUpPatients(const PatientSelection& selection, std::vector<Job>& jobs, QString& problem) {
    try {
        auto connection = std::make_shared<ado::Connection>();
        connection->SetConnectionString(kNelviaConnectionString);
        connection->Open(QString(), QString(), -1);
        QHash<std::int32_t, QString> surnames;
        auto read = [&](const QString& sql) {
            const ado::RecordsetPtr rs = ExecuteQuery(connection, sql);
            while (rs->State() == ado::adStateOpen && !rs->Eof()) {
                const auto id = static_cast<std::int32_t>(rs->Fields(QStringLiteral("entity_id")).Value().toLongLong());
                const QString surname = rs->Fields(QStringLiteral("surname")).Value().toString();
                if (selection.all) jobs.push_back({id, surname, {}, {}});
                else surnames.insert(id, surname);
                rs->MoveNext();
            }
            if (rs->State() == ado::adStateOpen) rs->Close();
        };
        if (selection.all) {
            read(QStringLiteral("SELECT entity_id, surname FROM patient ORDER BY entity_id"));
        } else {
            // The ids are whole numbers checked on the way in.
            constexpr std::size_t kChunk = 500;
            for (std::size_t i = 0; i < selection.ids.size(); i += kChunk) {
                QStringList ids;
                for (std::size_t j = i; j < std::min(selection.ids.size(), i + kChunk); ++j) ids << QString::number(selection.ids[j]);
                read(QStringLiteral("SELECT entity_id, surname FROM patient WHERE entity_id IN (%1)").arg(ids.join(QLatin1Char(','))));
            }
            for (const std::int32_t id : selection.ids) {
                const auto found = surnames.constFind(id);
                if (found == surnames.constEnd()) jobs.push_back({id, {}, {}, QStringLiteral("no patient %1 in the host").arg(id)});
                else jobs.push_back({id, *found, {}, {}});
            }
        }
        connection->Close();
    } catch (const platform::Error& e) {
        problem = QStringLiteral("cannot use the Nelvia host: %1").arg(e.description());
        return false;
    }
    return true;
}

// The letters go to the workers one at a time, the next to whichever answers first; entries
// reach the report in the patients' order.
class Batch {
public:
    Batch(const BatchOptions& options, std::vector<Job>& jobs, BatchReport& report)
        : options_(options), jobs_(jobs), report_(report), bar_(QStringLiteral("letters"), static_cast<long long>(jobs.size())) {}

    void Run() {
        const int workers = std::max(1, std::min<int>(options_.workers, static_cast<int>(jobs_.size())));
        InterruptGuard guard;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [this] {
            // What finished since the report's last write, when a write was put off.
            report_.WriteIfDue();
            NoticeInterruption();
        });
        watch.start(100);
        for (int i = 0; i < workers; ++i) StartWorker();
        if (running_ > 0) loop_.exec();
        // Whatever was never handed out (after Abort, or with no worker able to start).
        for (std::size_t i = next_; i < jobs_.size(); ++i) {
            BatchEntry e = Entry(i);
            e.status = QStringLiteral("not run");
            e.message = stopReason_;
            Record(i, std::move(e));
        }
        bar_.Finish();
    }

    const BatchSummary& summary() const { return summary_; }
    bool aborted() const { return aborted_; }
    // The letters whose PDFs are still to be made, and why the workers could not make them.
    const std::vector<QString>& filledLetters() const { return filledLetters_; }
    const QString& pdfNotice() const { return pdfNotice_; }
    int pdfFailures() const { return pdfFailures_; }
    int earlierPdfs() const { return earlierPdfs_; }

private:
    struct Worker {
        std::unique_ptr<WorkerProcess> process;
        std::optional<std::size_t> current;
        bool answered = false;
    };

    BatchEntry Entry(std::size_t i) const {
        BatchEntry e;
        e.patient = jobs_[i].patient;
        e.surname = jobs_[i].surname;
        return e;
    }

    void StartWorker() {
        auto w = std::make_shared<Worker>();
        QStringList args{QFileInfo(options_.templatePath).absoluteFilePath(), QStringLiteral("--on-error"), options_.onError,
                         QStringLiteral("--no-gui")};
        if (options_.today) args << QStringLiteral("--today") << options_.today->toString(Qt::ISODate);
        ++running_;
        workers_.push_back(w);
        w->process = std::make_unique<WorkerProcess>(
            args, WorkerProcess::Errors::Discard,
            WorkerProcess::Callbacks{[this, w](const QJsonObject& answer) { Answered(*w, answer); },
                                     [this, w](int code, bool crashed) { Ended(w, code, crashed); }});
        Dispatch(*w);
    }

    // After Ctrl-C (TERM, HUP) no letter more is handed out: asked before each one, not only
    // when the watch next looks, since letters fill faster than it looks.
    void NoticeInterruption() {
        if (interruptions.load() == 0 || stopping_) return;
        aborted_ = true;
        bar_.Interrupt();
        Print(stderr, QStringLiteral("%1: interrupted; finishing the letters under way\n").arg(kCommand));
        Stop(QStringLiteral("the batch was interrupted"));
    }

    void Dispatch(Worker& w) {
        if (!w.process) return;  // it could not start
        NoticeInterruption();
        while (!stopping_ && next_ < jobs_.size()) {
            const std::size_t i = next_++;
            if (!jobs_[i].failure.isEmpty()) {
                BatchEntry e = Entry(i);
                e.status = QStringLiteral("failed");
                e.message = jobs_[i].failure;
                Record(i, std::move(e));
                continue;
            }
            w.current = i;
            w.process->Send(WithPdf(LetterRequest(jobs_[i].patient, jobs_[i].letter),
                                    options_.pdf ? PdfWanted::WarmOnly : PdfWanted::No));
            return;
        }
        w.process->CloseInput();
    }

    void Answered(Worker& w, const QJsonObject& answer) {
        if (!w.current) return;
        const std::size_t i = *w.current;
        w.current.reset();
        w.answered = true;
        startFailures_ = 0;
        const LetterResult letter = LetterFromAnswer(answer);
        BatchEntry e = Entry(i);
        e.errors = letter.errorsIgnored;
        e.unanswered = static_cast<int>(letter.unanswered.size());
        e.message = letter.message;
        if (letter.ended == LetterResult::Ended::Saved) {
            e.status = e.errors > 0 ? QStringLiteral("errors") : QStringLiteral("filled");
            e.letter = jobs_[i].letter;
            if (options_.pdf) {
                const PdfAnswer pdf = PdfFromAnswer(answer);
                if (pdfNotice_.isEmpty()) pdfNotice_ = pdf.notice;
                e.pdf = PdfBeside(e.letter);
                if (pdf.unavailable) {
                    // Made with the others once every letter is written.
                    filledLetters_.push_back(e.letter);
                } else if (pdf.pdf.isEmpty()) {
                    e.pdf.clear();
                    e.message = QStringLiteral("no PDF: %1").arg(pdf.problem);
                    ++pdfFailures_;
                    bar_.Interrupt();
                    Print(stderr, QStringLiteral("%1: patient %2: %3\n").arg(kCommand).arg(e.patient).arg(e.message));
                }
            }
            // A letter whose PDF is still to be made is judged once that is done.
            if (!options_.pdf || e.pdf.isEmpty()) {
                if (const QString note = EarlierPdfNote(e.letter, e.pdf); !note.isEmpty()) {
                    AddMessage(e, note);
                    ++earlierPdfs_;
                }
            }
        } else if (letter.ended == LetterResult::Ended::Aborted) {
            e.status = QStringLiteral("aborted");
            aborted_ = true;
            Stop(QStringLiteral("the batch was aborted"));
        } else {
            e.status = QStringLiteral("failed");
            if (e.message.isEmpty()) e.message = QStringLiteral("the letter's process gave no readable answer");
        }
        Record(i, std::move(e));
        Dispatch(w);
    }

    void Ended(const std::shared_ptr<Worker>& w, int code, bool crashed) {
        if (!w->process) return;
        if (w->current) {
            BatchEntry e = Entry(*w->current);
            e.status = QStringLiteral("failed");
            e.message = crashed ? QStringLiteral("the letter's process stopped unexpectedly")
                                : QStringLiteral("the letter's process ended with status %1").arg(code);
            Record(*w->current, std::move(e));
            w->current.reset();
        }
        if (!w->answered && (crashed || code != 0) && ++startFailures_ >= kMaxStartFailures)
            Stop(QStringLiteral("cannot run the letters' processes: %1").arg(w->process->errorString()));
        w->process.reset();
        --running_;
        if (!stopping_ && next_ < jobs_.size()) StartWorker();
        if (running_ == 0) loop_.quit();
    }

    void Stop(const QString& reason) {
        if (stopping_) return;
        stopping_ = true;
        stopReason_ = reason;
        for (const auto& other : workers_)
            if (other->process && !other->current) other->process->CloseInput();
    }

    void Record(std::size_t i, BatchEntry e) {
        summary_.Count(e);
        if (e.status == QLatin1String("failed") || e.status == QLatin1String("aborted")) {
            bar_.Interrupt();
            Print(stderr, QStringLiteral("%1: patient %2: %3\n").arg(kCommand).arg(e.patient).arg(e.message));
        }
        results_.emplace(i, std::move(e));
        for (auto it = results_.find(flushed_); it != results_.end(); it = results_.find(flushed_)) {
            report_.Add(it->second);
            results_.erase(it);
            ++flushed_;
        }
        bar_.Update(++done_);
    }

    const BatchOptions& options_;
    std::vector<Job>& jobs_;
    BatchReport& report_;
    ui::ProgressBar bar_;
    QEventLoop loop_;
    std::vector<std::shared_ptr<Worker>> workers_;
    std::map<std::size_t, BatchEntry> results_;  // done, waiting for an earlier patient
    std::size_t next_ = 0, flushed_ = 0;
    long long done_ = 0;
    int running_ = 0;
    int startFailures_ = 0;
    bool stopping_ = false, aborted_ = false;
    QString stopReason_;
    BatchSummary summary_;
    std::vector<QString> filledLetters_;
    QString pdfNotice_;
    int pdfFailures_ = 0;
    int earlierPdfs_ = 0;
};

}  // namespace

int RunBatch(const BatchOptions& o) {
    if (const QString problem = NamePatternProblem(o.namePattern); !problem.isEmpty()) return Fail(problem);
    if (!o.reportPath.isEmpty()) {
        if (const QString problem = BatchReport::PathProblem(o.reportPath); !problem.isEmpty()) return Fail(problem);
        if (const QString problem = FileNameProblem(o.reportPath); !problem.isEmpty()) return Fail(problem);
    }
    if (const QString problem = FileNameProblem(o.outDir); !problem.isEmpty()) return Fail(problem);
    const QFileInfo dirInfo(o.outDir);
    if (dirInfo.exists() && !dirInfo.isDir()) return Fail(QStringLiteral("the output %1 is not a folder").arg(o.outDir));

    QString listText = o.patients;
    const bool fromFile = o.patients.startsWith(QLatin1Char('@'));
    if (fromFile) {
        const QString path = o.patients.mid(1);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return Fail(QStringLiteral("cannot read the patient list %1: %2").arg(path, file.errorString()));
        // Read to the bound, not to the end: a device (/dev/zero) has no size and no end.
        QByteArray bytes;
        while (bytes.size() <= kMaxListBytes) {
            const QByteArray chunk = file.read(std::min<qint64>(1 << 20, kMaxListBytes + 1 - bytes.size()));
            if (chunk.isEmpty()) break;
            bytes += chunk;
        }
        if (file.error() != QFileDevice::NoError)
            return Fail(QStringLiteral("cannot read the patient list %1: %2").arg(path, file.errorString()));
        if (bytes.size() > kMaxListBytes)
            return Fail(QStringLiteral("the patient list %1 is larger than %2 MB: a list of ids is never that long")
                            .arg(path)
                            .arg(kMaxListBytes >> 20));
        listText = QString::fromUtf8(bytes);
    }
    QString problem;
    const std::optional<PatientSelection> selection = ParsePatients(listText, fromFile, problem);
    if (!selection) return Fail(QStringLiteral("--patients: %1").arg(problem));

    if (const int status = HostPreflight(kCommand, 0)) return status;
    std::vector<Job> jobs;
    if (!LookUpPatients(*selection, jobs, problem)) return Fail(problem);
    if (jobs.empty()) return Fail(QStringLiteral("the host has no patients"));

    if (!QDir().mkpath(o.outDir)) return Fail(QStringLiteral("cannot make the folder %1").arg(o.outDir));
    const QDir outDir(QFileInfo(o.outDir).absoluteFilePath());
    const QString templateSuffix = QFileInfo(o.templatePath).suffix().toLower();
    const bool macros = templateSuffix == QLatin1String("docm") || templateSuffix == QLatin1String("dotm");
    LetterNamer namer(o.namePattern, macros ? QStringLiteral("docm") : QStringLiteral("docx"));
    const QString templateFile = QFileInfo(o.templatePath).canonicalFilePath();
    for (Job& job : jobs) {
        job.letter = outDir.filePath(namer.Next(job.patient, SafeNamePart(job.surname)));
        if (job.failure.isEmpty() && QFileInfo(job.letter).canonicalFilePath() == templateFile)
            job.failure = QStringLiteral("the letter %1 would overwrite the template").arg(job.letter);
    }

    BatchReport report;
    if (!o.reportPath.isEmpty() && !report.Open(o.reportPath, problem)) return Fail(problem);
    if (o.pdf) report.HoldBack();

    BatchOptions options = o;
    options.outDir = outDir.path();
    Batch batch(options, jobs, report);
    batch.Run();
    jobs.clear();

    int status = 0;
    if (batch.pdfFailures() > 0) status = 1;
    // The letters left for the one LibreOffice call, and the PDFs it wrote.
    std::vector<QString> pending = batch.filledLetters();
    std::sort(pending.begin(), pending.end());
    QStringList lateWritten;
    if (o.pdf && !batch.filledLetters().empty()) {
        // The workers' warm offices could not start: one LibreOffice start for the rest of the
        // batch, since starting it costs more than a letter.
        if (!batch.pdfNotice().isEmpty()) Print(stderr, QStringLiteral("%1: %2\n").arg(kCommand, batch.pdfNotice()));
        const QString office = FindLibreOffice();
        const QStringList letters(batch.filledLetters().begin(), batch.filledLetters().end());
        problem = office.isEmpty()
                      ? QStringLiteral("no PDFs: LibreOffice is not installed (on Debian: apt-get install "
                                       "libreoffice-writer-nogui); the letters are in %1")
                            .arg(outDir.path())
                      : ConvertToPdf(office, letters, outDir.path(), &lateWritten);
        if (!problem.isEmpty()) {
            Print(stderr, QStringLiteral("%1: %2\n").arg(kCommand, problem));
            status = 1;
        }
    }
    // A PDF beside a letter whose own was not made here is an earlier letter's: said in its entry.
    QHash<QString, QString> lateNotes;
    for (const QString& letter : pending) {
        const QString pdf = PdfBeside(letter);
        if (const QString note = EarlierPdfNote(letter, lateWritten.contains(pdf) ? pdf : QString()); !note.isEmpty())
            lateNotes.insert(letter, note);
    }
    report.Release([&](BatchEntry& e) {
        if (!std::binary_search(pending.begin(), pending.end(), e.letter)) return;
        if (!lateWritten.contains(e.pdf)) e.pdf.clear();
        if (const auto note = lateNotes.constFind(e.letter); note != lateNotes.constEnd()) AddMessage(e, *note);
    });
    const int earlierPdfs = batch.earlierPdfs() + static_cast<int>(lateNotes.size());
    const BatchSummary& s = batch.summary();
    if (!report.Close(s)) {
        Print(stderr, QStringLiteral("%1: the report %2 could not be written whole\n").arg(kCommand, o.reportPath));
        status = 1;
    }
    QString summary = QStringLiteral("%1 filled, %2 with errors, %3 failed").arg(s.filled).arg(s.withErrors).arg(s.failed);
    if (s.notRun > 0) summary += QStringLiteral(", %1 not run").arg(s.notRun);
    if (s.withUnanswered > 0) summary += QStringLiteral("; %1 with Quillmarks left as written").arg(s.withUnanswered);
    summary += QStringLiteral(" (letters in %1").arg(outDir.path());
    if (!o.reportPath.isEmpty()) summary += QStringLiteral(", report %1").arg(o.reportPath);
    Print(stdout, summary + QStringLiteral(")\n"));
    if (earlierPdfs > 0) {
        std::fflush(stdout);
        Print(stderr, QStringLiteral("%1: %2 letter(s) have beside them a PDF from an earlier run that does not match them%3\n")
                          .arg(kCommand)
                          .arg(earlierPdfs)
                          .arg(o.reportPath.isEmpty() ? QString() : QStringLiteral(" (named in the report)")));
    }
    // What the template check finds is the same for every letter: told once.
    const std::vector<QString> warnings = TemplateWarnings(o.templatePath);
    if (const QString lines = WarningLines(warnings); !lines.isEmpty()) {
        std::fflush(stdout);
        Print(stderr, QStringLiteral("%1: %2").arg(kCommand, lines));
    }
    if (batch.aborted()) return 2;
    if (status != 0) return status;
    if (s.withErrors > 0 || s.failed > 0 || s.notRun > 0) return 3;
    if (o.strict && (s.withUnanswered > 0 || !warnings.empty())) return 4;
    return 0;
}

}  // namespace qm
