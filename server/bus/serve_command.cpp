/*
 * Puts the Quillmarks3 object on the user's session bus and keeps it there until a stop signal
 * comes. The options are parsed into a ServiceOptions, the bus is reached, the stop signals are
 * armed, and then the object and after it the name are registered before the event loop starts. A
 * signal travels as a byte: the handler writes it to a socket pair, a notifier in the event loop
 * reads it, and the service is told to stop or, on a repeat, to abandon its call. Leaving the loop
 * undoes the registrations, name first.
 */
#include "server/bus/serve_command.h"

#include "platform/core/command_line.h"
#include "platform/core/terminal_text.h"
#include "server/automation/command_options.h"
#include "server/bus/quillmarks3_service.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace qm {

// The bus name, object path, interface and the 300-second default are written out here by hand.
// They repeat the constants and ServiceOptions in quillmarks3_service.h, so a change there needs
// the same change in this text.
const char kServeUsage[] =
    "usage: quillmarks3 serve [--on-error abort|retry|ignore] [--verbose] [--today YYYY-MM-DD]\n"
    "                         [--time-limit SECONDS] [--gui | --no-gui]\n"
    "\n"
    "Offers the Quillmarks3 automation object on the user's session bus (DBUS_SESSION_BUS_ADDRESS)\n"
    "until it is stopped with SIGTERM or SIGINT (Ctrl-C), for programs and document macros to\n"
    "call. Each call works with the Nelvia host named by the registry (QUILLMARKS_REGISTRY).\n"
    "\n"
    "  bus name     org.quillmarks.Quillmarks3\n"
    "  object path  /org/quillmarks/Quillmarks3\n"
    "  interface    org.quillmarks.Quillmarks3\n"
    "\n"
    "  QuillmarksRun(s Quilly, i PatId) -> s   fills a copy of the template Quilly for patient PatId\n"
    "      (0: the patient selected in Nelvia) and answers its path: beside the template, named\n"
    "      TEMPLATE-filled-ID.docx (.docm for a macro template); the template is never written\n"
    "  QuillmarksRunPdf(s Quilly, i PatId) -> (s, s)   the same, and the copy's PDF beside it:\n"
    "      both paths; made by a LibreOffice kept running between calls (the first such call\n"
    "      waits for its start); a letter saved without its PDF is an error naming the letter\n"
    "  AddToPtRecord(i Patient, v ReadCode, v ReadCode2, v Comment, v Number, v Score) -> b\n"
    "      files a coded entry into the patient's open consultation; each variant is text or a\n"
    "      number ('' when not given); true when the host filed it\n"
    "  ShowHelper(s Quilly)          the tag builder window on the template Quilly\n"
    "  RunQMarksUpgrade(s Quilly)    the template updater window (Quilly: its master, or '')\n"
    "  CloseHelper(s Quilly)         closes both windows (the argument is not used)\n"
    "\n"
    "Documents are absolute paths of .docx, .docm, .dotx or .dotm files. The windows need a\n"
    "display; runs and filings work without one, answering the host's questions on the console\n"
    "as nobody (errors by --on-error). One call runs at a time: a call that arrives meanwhile\n"
    "waits its turn (give callers a timeout long enough for the runs before theirs). Runs and\n"
    "filings are done by a worker process kept ready between calls: a template that crashes or\n"
    "hangs it costs that call an error, and the next call gets a new worker. A failure\n"
    "is answered with the error org.quillmarks.Quillmarks3.Error whose message is the number and\n"
    "description of what failed, e.g. \"0x80040400: Malformed THEN{<Clause>} (in Template\n"
    "Extractor; the run was aborted and nothing was written)\". Introspection gives the\n"
    "interface; it is also installed as share/dbus-1/interfaces/org.quillmarks.Quillmarks3.xml.\n"
    "Each call is logged on standard error with its answer.\n"
    "\n"
    "  --on-error WHAT   the answer to an error in a run: abort (the caller gets the error),\n"
    "                    retry or ignore (default ignore: the letter is filled without it)\n"
    "  --verbose         show the progress lines of runs on standard error\n"
    "  --today DATE      the date runs count as today (default the system date)\n"
    "  --time-limit SECONDS  how long one run or filing may take before it is stopped and its\n"
    "                    caller gets an error (default 300; 0: no limit)\n"
    "  --gui, --no-gui   show the progress and error windows of runs, or use the console\n"
    "                    (default: windows when a display is available)\n"
    "\n"
    "Example:\n"
    "  gdbus call --session --dest org.quillmarks.Quillmarks3 --object-path /org/quillmarks/Quillmarks3 \\\n"
    "    --method org.quillmarks.Quillmarks3.QuillmarksRun \"$PWD/examples/referral.docx\" 1\n"
    "\n"
    "SIGTERM or SIGINT stops the service: every waiting caller is told at once that the service\n"
    "is stopping, the call in hand is finished and answered; a second signal stops that call too.\n"
    "\n"
    "Exit status: 0 stopped by SIGTERM or SIGINT; 1 bad options, no session bus, or the name\n"
    "org.quillmarks.Quillmarks3 already taken (another quillmarks3 serve is running).\n";

namespace {

// Global because a signal handler is given nothing but the signal number. Index 0 is the end the
// event loop reads, index 1 the end the handler writes; -1 means not open.
int g_signalPipe[2] = {-1, -1};

// Serves both SIGTERM and SIGINT. It may run in the middle of any other code, where Qt calls are
// not allowed but write() is, so it only leaves one byte per signal for the event loop to count.
void OnStopSignal(int) {
    const char byte = 1;
    // Nothing more can be done in a signal handler when the pipe is full: a stop is pending.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// Returns the exit status 1, so that a failing step can report and leave in one statement. The
// message may contain error text that came from the bus, hence ForTerminal.
int Fail(const QString& message) {
    platform::PrintText(stderr, QStringLiteral("quillmarks3 serve: %1\n").arg(platform::ForTerminal(message)));
    return 1;
}

}  // namespace

// Blocks for as long as the service runs. The caller must already have created the
// QCoreApplication whose event loop is entered here.
int ServeCommand(const QStringList& argsIn) {
    QStringList args = argsIn;
    const ui::WindowChoice windowChoice = ui::TakeWindowChoice(args);
    platform::CommandLine cli(QStringLiteral("quillmarks3 serve"), QString::fromLatin1(kServeUsage));
    // Neither switch is read back from the parser: the choice used is windowChoice, taken from the
    // arguments above.
    cli.Switch({QStringLiteral("gui")}).Switch({QStringLiteral("no-gui")});
    // A check answers an empty string to accept the value, or the words of the complaint to refuse
    // it.
    cli.Option({QStringLiteral("on-error")}, QStringLiteral("WHAT"),
               [](const QString& v) { return ui::ParseErrorPolicy(v) ? QString() : QStringLiteral("needs abort, retry or ignore"); });
    cli.Switch({QStringLiteral("v"), QStringLiteral("verbose")});
    cli.Option({QStringLiteral("today")}, QStringLiteral("DATE"), platform::IsoDate());
    // Zero is accepted and means no limit; the top, 86400, is one day. "300" passes, while "-1",
    // "86401" and "5m" are refused, the last because toInt clears ok.
    cli.Option({QStringLiteral("time-limit")}, QStringLiteral("SECONDS"), [](const QString& v) {
        bool ok = false;
        const int seconds = v.toInt(&ok);
        return ok && seconds >= 0 && seconds <= 86400 ? QString() : QStringLiteral("needs a number of seconds from 0 to 86400");
    });
    // A value from Parse is the exit status of a command that is already over; without one the
    // start goes on.
    if (const auto done = cli.Parse(args)) return *done;
    if (!cli.Positional().isEmpty())
        return cli.Refuse(QStringLiteral("unexpected argument %1").arg(cli.Positional().front()));

    bus::ServiceOptions options;
    options.windows = windowChoice;
    // The dereference relies on the check given with the option, which has already refused any
    // text ParseErrorPolicy does not know.
    if (const auto policy = cli.OptionalValue(QStringLiteral("on-error"))) options.console.onError = *ui::ParseErrorPolicy(*policy);
    options.console.verbose = cli.IsSet(QStringLiteral("verbose"));
    // The service's terminal is not the caller's: nobody there answers a run's questions.
    options.console.interactive = false;
    options.today = cli.Date(QStringLiteral("today"));
    options.settings = SettingsFromEnvironment();
    // Without the option the default in ServiceOptions stays. The conversion needs no second test,
    // as the option's check has passed.
    if (const auto limit = cli.OptionalValue(QStringLiteral("time-limit"))) options.timeLimitSeconds = limit->toInt();

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Fail(QStringLiteral("cannot reach the session bus (DBUS_SESSION_BUS_ADDRESS): %1").arg(bus.lastError().message()));

    // A stop signal is turned into an event, so that the call in hand finishes and answers.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return Fail(QStringLiteral("cannot set up the stop signals"));
    // A signal that arrives before the event loop runs is not lost: its byte waits in the socket,
    // and the notifier fires once the loop starts.
    QSocketNotifier stopNotifier(g_signalPipe[0], QSocketNotifier::Read);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted resume after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    struct sigaction previous[2] {};
    sigaction(SIGTERM, &action, &previous[0]);
    sigaction(SIGINT, &action, &previous[1]);
    // Undoes the signal setup on every return from here on. It is declared before the service, so
    // it is destroyed after it, and the handlers stay in place while the service shuts down.
    struct Restore {
        struct sigaction* previous;
        ~Restore() {
            // The old handlers go back before the descriptors are closed; otherwise a late signal
            // would write to a closed descriptor, or to whatever had since been given its number.
            sigaction(SIGTERM, &previous[0], nullptr);
            sigaction(SIGINT, &previous[1], nullptr);
            ::close(g_signalPipe[0]);
            ::close(g_signalPipe[1]);
            g_signalPipe[0] = g_signalPipe[1] = -1;
        }
    } restore{previous};

    bus::Quillmarks3Service service(options);
    int stopSignals = 0;
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, [&service, &stopSignals] {
        char bytes[16];
        const ssize_t n = ::read(g_signalPipe[0], bytes, sizeof bytes);
        // Signals can pile up before the loop gets here. With two bytes waiting, n is 2: the first
        // finds stopSignals at 0 and calls Stop, the second finds 1 and calls Abandon. A failed
        // read gives -1 and nothing is done.
        for (ssize_t i = 0; i < n; ++i) {
            // The first lets the call in hand finish; the next does not wait for it.
            if (stopSignals++ == 0) service.Stop([] { QCoreApplication::quit(); });
            else service.Abandon();
        }
    });
    // The object first, so that whoever sees the name finds the object.
    if (!bus.registerVirtualObject(QLatin1String(bus::kObjectPath), &service, QDBusConnection::SingleNode))
        return Fail(QStringLiteral("cannot offer the object %1 on the session bus: %2")
                        .arg(QLatin1String(bus::kObjectPath), bus.lastError().message()));
    // Not queueing makes a second instance fail at once instead of waiting for the name, and
    // refusing replacement keeps a later one from taking it over.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> name = bus.interface()->registerService(
        QLatin1String(bus::kServiceName), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    // Two different failures: an invalid reply means the request itself failed and carries an
    // error, while a valid one with another value means the name has an owner already.
    if (!name.isValid() || name.value() != QDBusConnectionInterface::ServiceRegistered) {
        // The object is already on the connection, and the service behind it is a local about to
        // be destroyed.
        bus.unregisterObject(QLatin1String(bus::kObjectPath));
        if (!name.isValid())
            return Fail(QStringLiteral("cannot take the name %1 on the session bus: %2")
                            .arg(QLatin1String(bus::kServiceName), name.error().message()));
        return Fail(QStringLiteral("the name %1 is already taken on the session bus: another quillmarks3 serve is "
                                   "running there")
                        .arg(QLatin1String(bus::kServiceName)));
    }
    platform::PrintText(stderr, QStringLiteral("quillmarks3 serve: Quillmarks3 is on the session bus as %1, object %2\n")
                                    .arg(QLatin1String(bus::kServiceName), QLatin1String(bus::kObjectPath)));

    // Returns when the callback given to Stop calls quit(), which happens once no call is in hand.
    QCoreApplication::exec();

    // Calls that reached the bus but not yet the queue are refused as well.
    service.Stop(nullptr);
    // Lets messages already received reach the service while it is still registered, so their
    // callers get the refusal.
    QCoreApplication::processEvents();
    // The reverse of the start: the name goes first, so that nobody finds the name without its
    // object.
    bus.unregisterService(QLatin1String(bus::kServiceName));
    bus.unregisterObject(QLatin1String(bus::kObjectPath));
    platform::PrintText(stderr, QStringLiteral("quillmarks3 serve: stopped\n"));
    return 0;
}

}  // namespace qm
