/*
 * Runs the quillmarks-host subcommands that change or show the simulated host's state. Each one
 * declares its options, parses the arguments, takes the directory and checks that it exists before
 * touching any state. The change itself goes through host_messenger: select and close-all call one
 * function there, while filer, login and logout load the state, edit it and save it. Results go to
 * stdout with exit code 0. A platform::Error or a missing directory becomes a message on stderr
 * and exit code 1, and bad arguments end with the command line's own code.
 */
#include "platform/hostcom/host_commands.h"

#include "platform/core/command_line.h"
#include "platform/hostcom/host_messenger.h"

#include <QDir>
#include <cstdio>
#include <optional>

namespace hostcom {

// A namespace-scope const is normally private to its source file; the extern declarations in
// host_commands.h give these texts external linkage, so that include has to stay. The defaults
// stated here are applied separately in the command functions, so a change to one needs a change
// to the other.
const char kSelectUsage[] =
    "usage: quillmarks-host select DIR --patient ID [--consultation ID] [--window N]\n"
    "\n"
    "Selects patient ID in Consultation Manager window N (default 1) of the host in DIR, opening\n"
    "windows up to N as needed, as a clinician does before opening a letter template.\n"
    "\n"
    "  --patient ID        the patient to select (0 selects nobody)\n"
    "  --consultation ID   the consultation open for that patient (default none)\n"
    "  --window N          which Consultation Manager (1 or more; a second window tests two open)\n";

const char kCloseAllUsage[] =
    "usage: quillmarks-host close-all DIR\n"
    "\n"
    "Closes every Consultation Manager window of the host in DIR.\n";

// The default for --times, every filing, is stored as 0 by FilerCommand, which is why the option
// itself accepts only 1 or more.
const char kFilerUsage[] =
    "usage: quillmarks-host filer DIR [--answer ok|cancel|error] [--response TEXT] [--times N]\n"
    "                             [--staff ID]\n"
    "\n"
    "Says how the filer of the host in DIR answers the filings submitted to it, and prints the\n"
    "setting. Without options it only prints it.\n"
    "\n"
    "  --answer ok       file each entry (answer 1)\n"
    "  --answer cancel   answer as if the user cancelled the host's form (\"form cancelled by user\")\n"
    "  --answer error    refuse with an error response (answer 4)\n"
    "  --response TEXT   the error response (default the host's own)\n"
    "  --times N         answer so for the next N filings only, then file again (default: every one)\n"
    "  --staff ID        the staff member logged in to the host (0: nobody; default the first)\n";

const char kLoginUsage[] =
    "usage: quillmarks-host login DIR [TITLE]...\n"
    "\n"
    "Logs in to the host in DIR: its top-level windows (\"Nelvia ...\", \"AppCom ...\" and\n"
    "\"SSOHandler\") are shown on the desktop, as programs that need the host running look for.\n"
    "Given TITLEs, windows of those titles are shown instead, to try a host that is only partly\n"
    "running.\n";

const char kLogoutUsage[] =
    "usage: quillmarks-host logout DIR\n"
    "\n"
    "Logs out of the host in DIR: its top-level windows close.\n";

namespace {

void Print(FILE* out, const QString& text) { std::fputs(text.toLocal8Bit().constData(), out); }

// Returns the exit code as well as printing, so a command can report and leave in one statement.
// Argument mistakes go through cli.Refuse instead.
int Fail(const QString& message) {
    Print(stderr, QStringLiteral("quillmarks-host: %1\n").arg(message));
    return 1;
}

// The host data directory must exist: state is never left in a folder made by a typing slip.
bool CheckDirectory(const QString& dir) {
    // QDir takes an empty path to mean the working directory, which exists, so an empty argument
    // has to be refused before asking it.
    if (dir.isEmpty()) return false;
    return QDir(dir).exists();
}

}  // namespace

// Checks everything it can before SelectPatient writes: options first, then the directory, then
// the patient. With --patient 12 --window 2 it prints "Consultation Manager 2: patient 12", and
// --consultation 5 adds ", consultation 5".
int SelectCommand(const QStringList& args, const PatientCheck& patientProblem) {
    platform::CommandLine cli(QStringLiteral("quillmarks-host select"), QString::fromLatin1(kSelectUsage));
    // The upper limit is what makes the later casts to 32 bits lossless.
    cli.Option({QStringLiteral("patient")}, QStringLiteral("ID"), platform::WholeNumber(0, INT32_MAX));
    cli.Option({QStringLiteral("consultation")}, QStringLiteral("ID"), platform::WholeNumber(0, INT32_MAX));
    cli.Option({QStringLiteral("window")}, QStringLiteral("N"), platform::WholeNumber(1, 100));
    // A value from Parse means the command is already finished, and that value is its exit code.
    if (const auto done = cli.Parse(args)) return *done;
    const std::optional<QString> given = cli.OnePositional(QStringLiteral("directory"));
    if (!given) return platform::kBadUsage;
    const QString dir = *given;
    if (!cli.IsSet(QStringLiteral("patient"))) return cli.Refuse(QStringLiteral("--patient is required"));
    // Dereferenced without a test because the line above has made sure the option was given.
    const qlonglong patient = *cli.Whole(QStringLiteral("patient"));
    const qlonglong consultation = cli.Whole(QStringLiteral("consultation")).value_or(0);
    const qlonglong window = cli.Whole(QStringLiteral("window")).value_or(1);
    if (!CheckDirectory(dir)) return Fail(QStringLiteral("no host data directory %1").arg(dir));
    // Patient 0 selects nobody, so there is no one to look up. The callback is tested too, since
    // it defaults to an empty std::function and calling that would throw.
    if (patient > 0 && patientProblem) {
        const QString problem = patientProblem(dir, static_cast<std::int32_t>(patient));
        if (!problem.isEmpty()) return Fail(problem);
    }
    try {
        SelectPatient(dir, static_cast<std::int32_t>(patient), static_cast<std::int32_t>(consultation),
                      static_cast<int>(window));
    } catch (const platform::Error& e) {
        return Fail(e.description());
    }
    Print(stdout, QStringLiteral("Consultation Manager %1: patient %2%3\n")
                      .arg(window)
                      .arg(patient)
                      .arg(consultation ? QStringLiteral(", consultation %1").arg(consultation) : QString()));
    return 0;
}

// Needs no options, and succeeds even when no window is open, since CloseAll saves the state
// either way.
int CloseAllCommand(const QStringList& argsIn) {
    platform::CommandLine cli(QStringLiteral("quillmarks-host close-all"), QString::fromLatin1(kCloseAllUsage));
    if (const auto done = cli.Parse(argsIn)) return *done;
    const std::optional<QString> dir = cli.OnePositional(QStringLiteral("directory"));
    if (!dir) return platform::kBadUsage;
    const QStringList args{*dir};
    if (!CheckDirectory(args[0])) return Fail(QStringLiteral("no host data directory %1").arg(args[0]));
    try {
        CloseAll(args[0]);
    } catch (const platform::Error& e) {
        return Fail(e.description());
    }
    Print(stdout, QStringLiteral("All Consultation Managers closed\n"));
    return 0;
}

// Changes the filer settings if options ask for it, then prints the settings in force. With
// --answer cancel --times 2 --staff 0 it prints "Filer answers: cancel (for the next 2 filing(s))"
// and "Logged in: nobody".
int FilerCommand(const QStringList& args) {
    platform::CommandLine cli(QStringLiteral("quillmarks-host filer"), QString::fromLatin1(kFilerUsage));
    cli.Option({QStringLiteral("answer")}, QStringLiteral("WHAT"),
               platform::OneOf({QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("error")}));
    cli.Option({QStringLiteral("response")}, QStringLiteral("TEXT"));
    cli.Option({QStringLiteral("times")}, QStringLiteral("N"), platform::WholeNumber(1, INT32_MAX));
    cli.Option({QStringLiteral("staff")}, QStringLiteral("ID"),
               platform::WholeNumber(0, INT32_MAX, QStringLiteral("a staff id (0 for nobody)")));
    if (const auto done = cli.Parse(args)) return *done;
    const std::optional<QString> given = cli.OnePositional(QStringLiteral("directory"));
    if (!given) return platform::kBadUsage;
    const QString dir = *given;
    // The optionals keep "not given" apart from real values: staff 0 means nobody is logged in,
    // while an empty staff leaves the stored one alone.
    std::optional<FilerAnswer> answer;
    // OneOf has limited the text to three words, so whatever is neither ok nor cancel is error.
    if (const auto a = cli.OptionalValue(QStringLiteral("answer")))
        answer = *a == QLatin1String("ok") ? FilerAnswer::File : *a == QLatin1String("cancel") ? FilerAnswer::Cancel : FilerAnswer::Error;
    const std::optional<QString> response = cli.OptionalValue(QStringLiteral("response"));
    std::optional<int> times;
    if (const auto t = cli.Whole(QStringLiteral("times"))) times = static_cast<int>(*t);
    std::optional<std::int32_t> staff;
    if (const auto id = cli.Whole(QStringLiteral("staff"))) staff = static_cast<std::int32_t>(*id);
    if (!CheckDirectory(dir)) return Fail(QStringLiteral("no host data directory %1").arg(dir));
    if ((response || times) && !answer) return cli.Refuse(QStringLiteral("--response and --times go with --answer"));
    // The check above has already refused a response without any answer, so this one catches a
    // response paired with ok or cancel.
    if (response && answer != FilerAnswer::Error) return cli.Refuse(QStringLiteral("--response goes with --answer error"));
    try {
        HostState state = LoadHostState(dir);
        // A new answer replaces the earlier answer, response and count together, so an old --times
        // 3 does not linger after a plain --answer cancel. Only the staff member is carried over.
        if (answer) state.filer = FilerSettings{*answer, response.value_or(QString()), times.value_or(0), state.filer.staff};
        if (staff) state.filer.staff = *staff;
        // Without options nothing is written, so merely printing the settings does not create a
        // state file.
        if (answer || staff) SaveHostState(dir, state);
        const FilerSettings& f = state.filer;
        QString out = QStringLiteral("Filer answers: %1").arg(f.answer == FilerAnswer::File     ? QStringLiteral("ok")
                                                              : f.answer == FilerAnswer::Cancel ? QStringLiteral("cancel")
                                                                                                : QStringLiteral("error"));
        // The count is shown only for cancel and error; 0 stands for every filing.
        if (f.answer != FilerAnswer::File)
            out += f.times > 0 ? QStringLiteral(" (for the next %1 filing(s))").arg(f.times) : QStringLiteral(" (every filing)");
        if (!f.response.isEmpty()) out += QStringLiteral("\nResponse: %1").arg(f.response);
        // A negative staff id is the stored form of "never chosen" and is shown as the first
        // member of staff.
        out += QStringLiteral("\nLogged in: %1\n").arg(f.staff < 0 ? QStringLiteral("the first member of staff")
                                                   : f.staff == 0 ? QStringLiteral("nobody")
                                                                  : QStringLiteral("staff %1").arg(f.staff));
        Print(stdout, out);
    } catch (const platform::Error& e) {
        return Fail(e.description());
    }
    return 0;
}

// Replaces the list of top-level windows rather than adding to it, so logging in twice leaves one
// set and a later login with titles drops the standard ones.
int LoginCommand(const QStringList& args) {
    platform::CommandLine cli(QStringLiteral("quillmarks-host login"), QString::fromLatin1(kLoginUsage));
    if (const auto done = cli.Parse(args)) return *done;
    // Takes all positionals instead of exactly one: the first is the directory and the rest are
    // titles.
    QStringList given = cli.Positional();
    if (given.isEmpty()) return cli.Refuse(QStringLiteral("no directory given"));
    const QString dir = given.takeFirst();
    std::vector<TopLevelWindow> windows;
    for (const QString& title : given) {
        // A title of spaces only is refused, but an accepted title is stored as typed, outer
        // spaces included.
        if (title.trimmed().isEmpty()) return cli.Refuse(QStringLiteral("a window needs a title"));
        windows.push_back({title, false});
    }
    if (!CheckDirectory(dir)) return Fail(QStringLiteral("no host data directory %1").arg(dir));
    // Must come after the titles are collected, since an empty list is what tells that none were
    // given.
    if (windows.empty()) windows = LoggedInWindows();
    try {
        HostState state = LoadHostState(dir);
        state.windows = windows;
        SaveHostState(dir, state);
    } catch (const platform::Error& e) {
        return Fail(e.description());
    }
    QStringList titles;
    for (const auto& w : windows) titles << w.title;
    Print(stdout, QStringLiteral("Logged in; host windows: %1\n").arg(titles.join(QStringLiteral(", "))));
    return 0;
}

int LogoutCommand(const QStringList& args) {
    platform::CommandLine cli(QStringLiteral("quillmarks-host logout"), QString::fromLatin1(kLogoutUsage));
    if (const auto done = cli.Parse(args)) return *done;
    const std::optional<QString> dir = cli.OnePositional(QStringLiteral("directory"));
    if (!dir) return platform::kBadUsage;
    if (!CheckDirectory(*dir)) return Fail(QStringLiteral("no host data directory %1").arg(*dir));
    try {
        HostState state = LoadHostState(*dir);
        // Only the top-level windows go. The Consultation Managers and the filer settings are
        // saved back as they were loaded.
        state.windows.clear();
        SaveHostState(*dir, state);
    } catch (const platform::Error& e) {
        return Fail(e.description());
    }
    Print(stdout, QStringLiteral("Logged out; no host windows\n"));
    return 0;
}

}  // namespace hostcom
