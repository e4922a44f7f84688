/*
 * Answers the D-Bus calls of the Quillmarks3 interface one at a time. handleMessage checks name
 * and signature and queues the call on the object's thread; RunNext takes calls in order, handing
 * letter runs and record filings to a worker process and answering window calls itself. inHand_
 * holds the worker's call and busy_ marks a window call; while either is set, no other call
 * starts. The worker's outcome arrives in WorkerAnswered or WorkerEnded and ends in Finished,
 * which replies and schedules the next call. Stop refuses what is waiting and lets the call in
 * hand end, while Abandon kills its worker.
 */
#include "server/bus/quillmarks3_service.h"

#include "platform/core/command_line.h"
#include "platform/core/error.h"
#include "platform/core/terminal_text.h"
#include "platform/wordproc/wordproc.h"
#include "server/automation/command_options.h"
#include "server/automation/letter_fill.h"
#include "server/automation/quillmarks3.h"
#include "server/automation/worker_protocol.h"
#include "server/builder/builder_command.h"
#include "server/builder/builder_ui.h"
#include "server/builder/helper_window.h"
#include "server/updater/upgrade_window.h"

#include <QApplication>
#include <QDBusError>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <array>
#include <chrono>
#include <cstdio>
#include <new>

namespace qm::bus {

// extern is needed: a const array at namespace scope would otherwise have internal linkage.
// InterfaceXml reads the text as UTF-8.
extern const char kInterfaceXmlText[];

namespace {

// Shared by Enqueue, Stop and WorkerEnded, so a caller reads the same reason whether its call was
// new, waiting or in hand.
const char kStopping[] = "the Quillmarks3 service is stopping";

// What a call was refused or failed with.
struct Failure {
    // 64 bits, so that an automation code such as 0x80040400 stays positive; BusErrorMessage tests
    // for exactly that range.
    std::int64_t number;
    QString description;
};

// The arguments each method takes, by its name in the dispatch table.
QString InSignature(Method method) {
    // D-Bus signatures: i is a 32-bit integer, s a string and v a variant. There is no default
    // label, so a compiler can warn when a new Method has no signature here.
    switch (method) {
    case Method::AddToPtRecord:
        return QStringLiteral("ivvvvv");
    case Method::QuillmarksRun:
        return QStringLiteral("si");
    case Method::ShowHelper:
    case Method::CloseHelper:
    case Method::RunQMarksUpgrade:
        return QStringLiteral("s");
    }
    return QString();
}

// The bus's own method beside the automation object's: QuillmarksRun that answers the letter's
// PDF too (it has no slot or dispatch id; callers of the object never see it).
constexpr DispatchEntry kRunWithPdf{0, 0, "QuillmarksRunPdf", Method::QuillmarksRun};

// The names are compared exactly, case included, and null means no such method. handleMessage
// turns unknown names away before queueing, so the later steps use the result without testing it
// again.
const DispatchEntry* EntryNamed(const QString& member) {
    for (const auto& e : kDispatchTable)
        if (member == QLatin1String(e.name)) return &e;
    if (member == QLatin1String(kRunWithPdf.name)) return &kRunWithPdf;
    return nullptr;
}

// Both run methods share Method::QuillmarksRun, so the member name is the one thing that tells
// them apart.
bool AsksPdf(const QDBusMessage& call) { return call.member() == QLatin1String(kRunWithPdf.name); }

// A D-Bus error has a name and a text but no number. These failures share one name, and the number
// goes in front of the text.
QDBusMessage Fail(const QDBusMessage& call, const Failure& failure) {
    return call.createErrorReply(QLatin1String(kErrorName), BusErrorMessage(failure.number, failure.description));
}

// The document a caller names: an absolute path of an existing, readable template kind.
std::optional<Failure> DocumentProblem(const QString& path) {
    // A relative path would be resolved against the directory the service runs in, which need not
    // be the caller's.
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return Failure{kInvalidArgument, QStringLiteral("the document must be named by an absolute path, not '%1'").arg(path)};
    if (!QFileInfo::exists(path)) return Failure{kFileNotFound, QStringLiteral("there is no document %1").arg(path)};
    // Comes after the test for existence, so a missing file is reported as not found and not as a
    // wrong kind of template.
    if (const QString problem = TemplateProblem(path); !problem.isEmpty()) return Failure{kInvalidArgument, problem};
    return std::nullopt;
}

std::optional<Failure> PatientProblem(std::int32_t patient) {
    // Refused before the host is asked. 0 is let through and stands for the patient selected in
    // Nelvia.
    if (patient < 0)
        return Failure{kInvalidArgument,
                       QStringLiteral("the patient id must be a host patient id, or 0 for the patient selected in "
                                      "Nelvia, not %1")
                           .arg(patient)};
    const HostProblem host = CheckHost(patient);
    // Status 2 is the caller's argument being wrong; another non-zero status is a failure the
    // caller did not cause, so the two get different numbers.
    if (host.status == 2) return Failure{kInvalidArgument, host.message};
    if (host.status != 0) return Failure{platform::kGeneralFailure, host.message};
    return std::nullopt;
}

// An optional argument of AddToPtRecord arrives as a variant: text, a number or a truth value.
std::optional<QVariant> PlainValue(const QVariant& argument) {
    // QtDBus delivers a v argument as a QDBusVariant inside the QVariant. Without this unwrapping
    // the type below would be QDBusVariant for every value and nothing would be accepted.
    const QVariant value = argument.value<QDBusVariant>().variant();
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value;
    // Arrays, structures, object paths and a variant within a variant end here, and HandToWorker
    // then names the argument in its refusal.
    default:
        return std::nullopt;
    }
}

// The cast succeeds just when the process was started with a QApplication; a plain
// QCoreApplication cannot show widgets.
bool HaveWindows() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// show() alone does nothing for a window that is already visible behind others, so it is also
// raised and activated.
void Raise(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace

QString InterfaceXml() { return QString::fromUtf8(kInterfaceXmlText); }

QString BusErrorMessage(std::int64_t number, const QString& description) {
    QString text = description.trimmed();
    // The pair goes first; replacing "\n" and "\r" singly would turn one CR LF into two spaces.
    // The result is a message on one line.
    text.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    // Automation codes read in hex (0x80040400); the word processor's and the language's own
    // numbers (6124, 53) in decimal.
    const QString shown = number >= 0x10000 && number <= 0xFFFFFFFFLL
                              ? QStringLiteral("0x") + QString::number(number, 16).toUpper().rightJustified(8, QLatin1Char('0'))
                              : QString::number(number);
    return shown + QStringLiteral(": ") + text;
}

// The builder and updater windows: each on its own object (the builder keeps working on its
// document through the object's run state), with the document each was shown on.
struct Quillmarks3Service::Windows {
    // doc does not own the document: it points at one opened through word, and is null when the
    // window was shown without a document. path is kept to recognise a second call for the same
    // document.
    struct Shown {
        QString path;
        wordproc::Document* doc = nullptr;
    };

    // The handlers capture this, so a Windows object must stay where it was built; the service
    // holds it by unique_ptr.
    explicit Windows(const ServiceOptions& options) : clock(options.today) {
        Quillmarks3::Handlers helperHandlers;
        helperHandlers.showHelper = [this](RunState& state) {
            // Created on first use. A later call finds the window and just brings it to the front.
            if (!helper) {
                helper = MakeHelperBesideDocument(state, 0);
                // The plain pointer tells Drop which window the signal came from. The connection
                // is queued so that the window is not deleted while it is still emitting unloaded;
                // qApp serves as context because Windows is not a QObject.
                builder::Helper* shown = helper.get();
                // The window unloads itself when closed; what it worked on goes with it.
                QObject::connect(
                    shown, &builder::Helper::unloaded, qApp, [this, shown] { Drop(helper, helperDocument, shown); },
                    Qt::QueuedConnection);
            }
            Raise(*helper);
        };
        helperHandlers.closeHelper = [this](RunState&) {
            if (helper) helper->Unload();
        };
        helperObject = std::make_unique<Quillmarks3>(ui, clock.clock(), options.settings, helperHandlers);

        Quillmarks3::Handlers upgradeHandlers;
        upgradeHandlers.showUpgrade = [this](RunState& state) {
            if (!upgrade) {
                upgrade = std::make_unique<updater::QmkUpgradeWindow>(word, state.Quilly);
                updater::QmkUpgradeWindow* shown = upgrade.get();
                QObject::connect(
                    shown, &updater::QmkUpgradeWindow::unloaded, qApp,
                    [this, shown] { Drop(upgrade, upgradeDocument, shown); }, Qt::QueuedConnection);
            }
            Raise(*upgrade);
        };
        upgradeHandlers.closeUpgrade = [this](RunState&) {
            if (upgrade) upgrade->close();
        };
        upgradeObject = std::make_unique<Quillmarks3>(ui, clock.clock(), options.settings, upgradeHandlers);
    }

    template <typename Window>
    void Drop(std::unique_ptr<Window>& window, Shown& document, Window* which) {
        // The call was queued, so by now the window may be gone or replaced by a newer one. In
        // that case the newer window and its document must be left alone.
        if (window.get() != which) return;
        // The window goes before its document is closed, since it works on that document. Clearing
        // the entry afterwards lets the next call open a document afresh.
        window.reset();
        if (document.doc) document.doc->Close(false);
        document = {};
    }

    // Windows go before the objects whose run state they use, documents before the application.
    builder::BuilderUI ui;
    CommandClock clock;
    wordproc::Application word;
    std::unique_ptr<Quillmarks3> helperObject, upgradeObject;
    Shown helperDocument, upgradeDocument;
    // C++ destroys members in reverse order of declaration, so these two go first. Moving them
    // above the objects or word would leave windows that outlive what they work with.
    std::unique_ptr<builder::Helper> helper;
    std::unique_ptr<updater::QmkUpgradeWindow> upgrade;
};

Quillmarks3Service::Quillmarks3Service(ServiceOptions options, QObject* parent)
    : QDBusVirtualObject(parent), options_(std::move(options)) {
    timeLimit_.setSingleShot(true);
    connect(&timeLimit_, &QTimer::timeout, this, [this] {
        if (!worker_) return;
        // Set before Kill so that WorkerEnded, which sends the reply, gives the time limit as the
        // reason and not a crash.
        timedOut_ = true;
        worker_->Kill();
    });
    // Warm before the first call: a worker's start is the cost of a process and its libraries.
    StartWorker();
}

// Defined here, where Windows is a complete type, as destroying the pointer to it requires.
Quillmarks3Service::~Quillmarks3Service() = default;

QString Quillmarks3Service::introspect(const QString&) const {
    // The bus library wraps the interface in the object's node with the standard interfaces.
    const QString xml = InterfaceXml();
    // Cuts out the first interface element, from its opening tag to the end of its closing tag, so
    // the XML text has to contain both. The object path is ignored: each path gets the same
    // answer.
    const int from = xml.indexOf(QLatin1String("<interface "));
    const QString end = QStringLiteral("</interface>");
    return xml.mid(from, xml.indexOf(end, from) + end.size() - from);
}

bool Quillmarks3Service::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    // false leaves the message to the bus library; true means that it has been answered here or
    // will be.
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    // D-Bus lets a caller leave the interface out, so an empty one is accepted and the member name
    // decides.
    if (!message.interface().isEmpty() && message.interface() != QLatin1String(kInterfaceName)) return false;
    QDBusConnection bus(connection);
    const DispatchEntry* entry = EntryNamed(message.member());
    if (!entry) {
        bus.send(message.createErrorReply(QDBusError::UnknownMethod,
                                          QStringLiteral("Quillmarks3 has no method %1").arg(message.member())));
        return true;
    }
    // An exact match of the signature is what lets HandToWorker and ShowWindow read arguments by
    // position without counting them. QuillmarksRun called with (s), for example, is refused here
    // because it takes (si).
    if (message.signature() != InSignature(entry->method)) {
        bus.send(message.createErrorReply(QDBusError::InvalidArgs,
                                          QStringLiteral("%1 takes (%2), not (%3)")
                                              .arg(message.member(), InSignature(entry->method), message.signature())));
        return true;
    }
    // The bus may deliver on its own thread; the queue lives on the object's.
    Call call{message, bus};
    QMetaObject::invokeMethod(this, [this, call] { Enqueue(call); }, Qt::QueuedConnection);
    return true;
}

void Quillmarks3Service::Enqueue(Call call) {
    // Reached by calls that handleMessage had queued before Stop, as well as by new ones.
    if (stopping_) {
        Reply(call, Fail(call.message, {platform::kGeneralFailure, QLatin1String(kStopping)}));
        return;
    }
    // Counted before the call joins the queue: with one call in hand and two waiting, the line
    // says 3 before it.
    if (inHand_ || busy_ || !queue_.empty())
        platform::PrintText(stderr, QStringLiteral("quillmarks3 serve: %1 waits its turn (%2 before it)\n")
                                        .arg(call.message.member())
                                        .arg(queue_.size() + (inHand_ || busy_ ? 1 : 0)));
    queue_.push_back(std::move(call));
    // Returns at once if a call is in hand or a window call is running; the call is then picked up
    // when that one has ended.
    RunNext();
}

void Quillmarks3Service::Stop(std::function<void()> stopped) {
    // Set before the queue is emptied, so that a call arriving meanwhile is refused by Enqueue
    // instead of joining it.
    stopping_ = true;
    // Every waiting caller learns it at once, not after the call in hand.
    while (!queue_.empty()) {
        Call call = std::move(queue_.front());
        queue_.pop_front();
        Reply(call, Fail(call.message, {platform::kGeneralFailure, QLatin1String(kStopping)}));
    }
    if (!stopped) return;
    // Kept for Finished, which calls it once the call in hand has its reply.
    if (inHand_) stopped_ = std::move(stopped);
    else stopped();
}

void Quillmarks3Service::Abandon() {
    stopping_ = true;
    // No reply is sent from here: the end of the process leads to WorkerEnded, which answers the
    // caller.
    if (inHand_ && worker_) worker_->Kill();
}

void Quillmarks3Service::Reply(const Call& call, const QDBusMessage& reply) {
    // The log line shows the error text, or the first returned value, or "done" for an empty
    // reply. For a run with PDF that is the letter, not the PDF data.
    const QString said = reply.type() == QDBusMessage::ErrorMessage
                             ? reply.errorMessage()
                             : (reply.arguments().isEmpty() ? QStringLiteral("done") : reply.arguments().front().toString());
    platform::PrintText(stderr, QStringLiteral("quillmarks3 serve: %1: %2\n")
                                    .arg(call.message.member(), platform::ForTerminal(said)));
    QDBusConnection(call.connection).send(reply);
}

void Quillmarks3Service::RunNext() {
    // The windows let events through while they work; a call that arrives meanwhile waits here.
    while (!inHand_ && !busy_ && !queue_.empty()) {
        Call call = std::move(queue_.front());
        queue_.pop_front();
        const Method method = EntryNamed(call.message.member())->method;
        if (method == Method::QuillmarksRun || method == Method::AddToPtRecord) {
            // true: the worker has the call, and Finished will schedule the next one. false: the
            // caller already has its refusal, so the loop goes on.
            if (HandToWorker(call)) return;
            continue;
        }
        // Showing a window can let events through, and an Enqueue from there calls RunNext again;
        // busy_ makes that inner call return without starting anything.
        busy_ = true;
        const QDBusMessage reply = Answer(call.message);
        busy_ = false;
        Reply(call, reply);
    }
}

// Returns true when the worker has taken the call. On false the caller has already been sent a
// failure, so each return false below comes after a Reply.
bool Quillmarks3Service::HandToWorker(const Call& call) {
    const QDBusMessage& message = call.message;
    const QVariantList args = message.arguments();
    QJsonObject request;
    try {
        if (EntryNamed(message.member())->method == Method::QuillmarksRun) {
            const QString path = args.at(0).toString();
            const std::int32_t patient = args.at(1).toInt();
            std::optional<Failure> problem = DocumentProblem(path);
            // The host is asked only once the document has passed, so a wrong path is reported
            // without a query.
            if (!problem) problem = PatientProblem(patient);
            if (problem) {
                Reply(call, Fail(message, *problem));
                return false;
            }
            request = WithPdf(FilledCopyRequest(QFileInfo(path).absoluteFilePath(), patient),
                              AsksPdf(message) ? PdfWanted::Any : PdfWanted::No);
        } else {
            // Used in the refusal below, in the order of arguments 1 to 5; argument 0 is the
            // patient, hence i + 1.
            static const char* const names[] = {"ReadCode", "ReadCode2", "Comment", "Number", "Score"};
            std::array<QVariant, 5> values;
            for (int i = 0; i < 5; ++i) {
                const std::optional<QVariant> value = PlainValue(args.at(i + 1));
                if (!value) {
                    Reply(call, Fail(message, {kInvalidArgument,
                                               QStringLiteral("%1 must be text or a number").arg(QLatin1String(names[i]))}));
                    return false;
                }
                values[i] = *value;
            }
            const std::int32_t patient = args.at(0).toInt();
            if (const auto problem = PatientProblem(patient)) {
                Reply(call, Fail(message, *problem));
                return false;
            }
            request = FilingRequestLine(patient, values);
        }
    } catch (const platform::Error& e) {
        Reply(call, Fail(message, {e.number(), e.description()}));
        return false;
    }
    // An idle worker may have ended since the last call, which leaves worker_ null.
    if (!worker_ || !worker_->running()) StartWorker();
    // The error text has to be read before the reset. With worker_ cleared, the next call tries a
    // new start.
    if (!worker_->running()) {
        Reply(call, Fail(message, {platform::kGeneralFailure,
                                   QStringLiteral("the worker process cannot be started: %1").arg(worker_->errorString())}));
        worker_.reset();
        return false;
    }
    // Set before Send, because WorkerAnswered drops an answer when no call is in hand.
    inHand_ = call;
    // Cleared for each call; left over from an earlier one, it would make a later crash read as a
    // time limit.
    timedOut_ = false;
    worker_->Send(request);
    // A limit of 0 or less starts no timer, and the call may then take as long as it needs.
    if (options_.timeLimitSeconds > 0) timeLimit_.start(std::chrono::seconds(options_.timeLimitSeconds));
    return true;
}

// Turns the service's own options into the worker's command line, so that a run behaves as the
// service was told to. The new process replaces the one in worker_.
void Quillmarks3Service::StartWorker() {
    QStringList args{QStringLiteral("--on-error")};
    switch (options_.console.onError) {
    case ui::ErrorPolicy::Abort: args << QStringLiteral("abort"); break;
    case ui::ErrorPolicy::Retry: args << QStringLiteral("retry"); break;
    case ui::ErrorPolicy::Ignore: args << QStringLiteral("ignore"); break;
    }
    if (options_.today) args << QStringLiteral("--today") << options_.today->toString(Qt::ISODate);
    if (options_.console.verbose) args << QStringLiteral("--verbose");
    // The worker shows the run's windows where the service could.
    args << (options_.windows != ui::WindowChoice::Console && HaveWindows() ? QStringLiteral("--gui") : QStringLiteral("--no-gui"));
    worker_ = std::make_unique<WorkerProcess>(
        args, WorkerProcess::Errors::Forward,
        WorkerProcess::Callbacks{[this](const QJsonObject& answer) { WorkerAnswered(answer); },
                                 [this](int, bool crashed) { WorkerEnded(crashed); }});
}

void Quillmarks3Service::WorkerAnswered(const QJsonObject& answer) {
    // With no call in hand there is nobody to reply to.
    if (!inHand_) return;
    const QDBusMessage& call = inHand_->message;
    // An empty object stands for an answer that could not be read; it must not be taken for a
    // result.
    if (answer.isEmpty()) {
        Finished(Fail(call, {platform::kGeneralFailure, QStringLiteral("the worker process gave no readable answer")}));
        return;
    }
    if (EntryNamed(call.member())->method == Method::AddToPtRecord) {
        const FilingAnswer filing = FilingFromAnswer(answer);
        Finished(filing.error ? Fail(call, {filing.error->number, filing.error->description}) : call.createReply(filing.filed));
        return;
    }
    const LetterResult letter = LetterFromAnswer(answer);
    switch (letter.ended) {
    case LetterResult::Ended::Saved:
        // Goes to the log only: a letter with unanswered entries is saved, and the caller gets its
        // normal reply.
        if (const QString left = UnansweredLine(letter.unanswered); !left.isEmpty())
            platform::PrintText(stderr, QStringLiteral("quillmarks3 serve: %1: %2\n").arg(letter.letter, platform::ForTerminal(left)));
        if (AsksPdf(call)) {
            const PdfAnswer pdf = PdfFromAnswer(answer);
            if (!pdf.notice.isEmpty()) platform::PrintText(stderr, QStringLiteral("quillmarks3 serve: %1\n").arg(pdf.notice));
            // The caller asked for the PDF, so its absence is an error although the letter exists;
            // the text therefore says where the letter was saved.
            if (pdf.pdf.isEmpty()) {
                Finished(Fail(call, {platform::kGeneralFailure, QStringLiteral("the letter was saved as %1, but its PDF was not made: %2")
                                                                     .arg(letter.letter, pdf.problem)}));
                return;
            }
            // A list gives a reply with two values, the letter and the PDF data, where the plain
            // run returns just the letter.
            Finished(call.createReply(QVariantList{letter.letter, pdf.pdf}));
            return;
        }
        Finished(call.createReply(letter.letter));
        return;
    case LetterResult::Ended::Aborted: {
        QString label = letter.errorLabel.trimmed();
        // The label may end in a colon, which would read badly inside the brackets of the message.
        if (label.endsWith(QLatin1Char(':'))) label.chop(1);
        // A number of 0 would look like no error, so it becomes the general failure.
        Finished(Fail(call, {letter.error.number ? letter.error.number : platform::kGeneralFailure,
                             QStringLiteral("%1 (in %2; the run was aborted and nothing was written)")
                                 .arg(letter.error.description.trimmed(), label)}));
        return;
    }
    case LetterResult::Ended::NoPatient:
        Finished(Fail(call, {kInvalidArgument, QStringLiteral("no patient is selected in Nelvia; nothing was written")}));
        return;
    // These three need no wording of their own; they leave the switch and share the reply below,
    // with the message from the worker.
    case LetterResult::Ended::CannotOpen:
    case LetterResult::Ended::RunFailed:
    case LetterResult::Ended::CannotSave:
        break;
    }
    Finished(Fail(call, {letter.error.number ? letter.error.number : platform::kGeneralFailure, letter.message}));
}

void Quillmarks3Service::WorkerEnded(bool crashed) {
    worker_.reset();
    if (!inHand_) return;  // an idle worker ended: the next call starts another
    const QDBusMessage& call = inHand_->message;
    QString why;
    // Tested first, so a call that ran out of time is reported as such even when the service is
    // also stopping.
    if (timedOut_)
        why = QStringLiteral("the call was stopped after %1 seconds, the service's time limit (quillmarks3 serve "
                             "--time-limit); nothing more was written")
                  .arg(options_.timeLimitSeconds);
    else if (stopping_)
        why = QLatin1String(kStopping);
    else
        why = QStringLiteral("the call's worker process %1; nothing more was written")
                  .arg(crashed ? QStringLiteral("crashed") : QStringLiteral("ended without answering"));
    Finished(Fail(call, {platform::kGeneralFailure, why}));
    // The next caller finds a worker ready.
    if (!stopping_) StartWorker();
}

void Quillmarks3Service::Finished(const QDBusMessage& reply) {
    // Stopped before anything else, so that a late timeout cannot kill the worker while it is idle
    // or on the next call.
    timeLimit_.stop();
    // Moved out and cleared before the reply goes, so the service counts as free from here on.
    const Call call = std::move(*inHand_);
    inHand_.reset();
    Reply(call, reply);
    if (stopped_) {
        // Moved out and cleared first, so the callback runs once. Nothing needs scheduling after
        // it: Stop has emptied the queue, and Enqueue refuses new calls.
        auto stopped = std::move(stopped_);
        stopped_ = nullptr;
        stopped();
        return;
    }
    // Queued, not called directly. WorkerEnded starts a fresh worker after Finished returns; had
    // RunNext already handed a call to a worker, that start would replace the process in the
    // middle of the call.
    if (!queue_.empty()) QMetaObject::invokeMethod(this, &Quillmarks3Service::RunNext, Qt::QueuedConnection);
}

QDBusMessage Quillmarks3Service::Answer(const QDBusMessage& call) {
    try {
        switch (EntryNamed(call.member())->method) {
        case Method::ShowHelper:
            return ShowWindow(call, true);
        case Method::RunQMarksUpgrade:
            return ShowWindow(call, false);
        case Method::CloseHelper:
            return CloseHelper(call);
        case Method::QuillmarksRun:
        case Method::AddToPtRecord:
            // Not expected here, as RunNext sends both methods to the worker; should one arrive,
            // the last line still gives the caller a reply.
            break;  // the worker's
        }
    } catch (const platform::Error& e) {
        return Fail(call, {e.number(), e.description()});
    } catch (const std::bad_alloc&) {
        return Fail(call, {kOutOfMemoryNumber, QStringLiteral("out of memory; nothing was written")});
    } catch (const std::exception& e) {
        return Fail(call, {platform::kGeneralFailure, QString::fromLocal8Bit(e.what())});
    }
    return Fail(call, {platform::kGeneralFailure, QStringLiteral("not handled")});
}

QDBusMessage Quillmarks3Service::ShowWindow(const QDBusMessage& call, bool helper) {
    const QString what = helper ? QStringLiteral("the tag builder window") : QStringLiteral("the template updater window");
    if (!HaveWindows())
        return Fail(call, {platform::kGeneralFailure,
                           QStringLiteral("%1 needs a display, and quillmarks3 serve was started without one (no "
                                          "DISPLAY or WAYLAND_DISPLAY)")
                               .arg(what)});
    const QString path = call.arguments().at(0).toString();
    // The updater may start without a master template; the builder works on a document.
    if (helper || !path.isEmpty())
        if (const auto problem = DocumentProblem(path)) return Fail(call, *problem);
    if (helper)
        if (const auto problem = PatientProblem(0)) return Fail(call, *problem);

    if (!windows_) {
        // Qt quits the application when its last window closes; for a service, closing the builder
        // must not end the process.
        qApp->setQuitOnLastWindowClosed(false);
        windows_ = std::make_unique<Windows>(options_);
    }
    Windows& w = *windows_;
    const bool open = helper ? w.helper != nullptr : w.upgrade != nullptr;
    Windows::Shown& shown = helper ? w.helperDocument : w.upgradeDocument;
    const QString absolute = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    // The same document again is no error: the window is brought to the front. Another one is
    // refused instead of being swapped under a window in use.
    if (open && shown.path != absolute)
        return Fail(call, {kInvalidArgument, QStringLiteral("%1 is already open on %2; CloseHelper closes it")
                                                 .arg(what, shown.path.isEmpty() ? QStringLiteral("no document") : shown.path)});
    if (!open) {
        // Done only when no window is open. Otherwise the document would be opened a second time
        // and the entry for the first one lost.
        shown = {absolute, absolute.isEmpty() ? nullptr : &w.word.Documents().Open(absolute)};
    }
    if (helper)
        w.helperObject->ShowHelper(shown.doc);
    else
        w.upgradeObject->RunQMarksUpgrade(shown.doc);
    return call.createReply();
}

QDBusMessage Quillmarks3Service::CloseHelper(const QDBusMessage& call) {
    // Closing windows that were never shown does nothing.
    if (windows_) {
        // Each object has its own close handler, so both are asked: the one bus method covers the
        // builder and the updater.
        windows_->helperObject->CloseHelper(nullptr);
        windows_->upgradeObject->CloseHelper(nullptr);
    }
    return call.createReply();
}

}  // namespace qm::bus
