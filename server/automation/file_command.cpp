/*
 * Turns a command line into one coded entry in the host and an exit status. FileCommand checks the
 * options and the host first, and only then builds the Quillmarks3 object whose AddToPtRecord does
 * the filing. FileRequest equips the filing module with callbacks that make its connection,
 * messengers and filer when they are called for. An exception from the filing ends as status 1, a
 * plain false as status 2.
 */
#include "server/automation/file_command.h"

#include "host/host_filer.h"
#include "platform/registry/registry.h"
#include "platform/ui/console_ui.h"
#include "platform/ui/window_choice.h"
#include "server/automation/command_options.h"
#include "server/automation/host_connection.h"
#include "server/filing/add_to_record.h"

#include <QLocale>
#include <cstdio>

namespace qm {

// A const array at namespace scope is private to its file by default; the extern declaration in
// the included header is what lets other files link to this one. FileCommand reads it as Latin-1,
// so the text must stay within that character set.
const char kFileUsage[] =
    "usage: quillmarks3 file --read-code CODE [--patient ID] [--read-code2 CODE] [--comment TEXT]\n"
    "                        [--number N] [--score S] [--gui | --no-gui]\n"
    "\n"
    "Files a coded entry into the patient's open consultation in the Nelvia host named by the\n"
    "registry (QUILLMARKS_REGISTRY), as a questionnaire or review template does. The entry shows\n"
    "in letters filled afterwards.\n"
    "\n"
    "  --read-code CODE   the entry's read code\n"
    "  --patient ID       the host's patient id; without it the host is asked which patient is\n"
    "                     selected in its Consultation Manager\n"
    "  --read-code2 CODE  a second read code, filed with the score\n"
    "  --comment TEXT     the entry's text\n"
    "  --number N         a numeric result (filed as its own entry)\n"
    "  --score S          a score (filed as its own entry, with the second read code)\n"
    "  --gui, --no-gui    show the host's questions and errors in windows, or on the console\n"
    "                     (default: windows when a display is available and standard input is\n"
    "                     not a pipe)\n"
    "\n"
    "Exit status: 0 filed; 1 bad input, configuration or a failing host component; 2 not filed\n"
    "(the host's form was cancelled, the host refused it, or no patient or consultation).\n";

namespace {

// The temporary byte array lives until the whole statement ends, so the pointer stays valid during
// fputs.
void Print(FILE* out, const QString& text) { std::fputs(text.toLocal8Bit().constData(), out); }

// Works on a copy because replace changes the string in place. Each carriage return and line feed
// becomes a space, which keeps a host message of several lines on one line of standard error. The
// returned 1 lets a caller report and leave in one statement.
int Fail(const QString& message) {
    QString line = message;
    Print(stderr, QStringLiteral("quillmarks3 file: %1\n").arg(line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    return 1;
}

}  // namespace

bool FileRequest(RunState& state, FilingRequest& request) {
    // The directory is looked up when a factory below calls this, not when FileRequest starts, so
    // a missing one throws only once a default messenger or a filer is really wanted.
    auto hostDirectory = [] {
        const QString dir = HostDataDirectory();
        if (dir.isEmpty())
            throw platform::Error(platform::kGeneralFailure,
                                  QStringLiteral("The host's components are not available: no Nelvia data directory "
                                                 "(SystemInformationPath) in the registry"));
        return dir;
    };
    // The callbacks hold state by reference, so they must not be used after it is gone; the filing
    // object that receives them ends with this function. The connection callback fills whichever
    // holder it is passed, not the run state's own.
    FilingContext context{
        state.ui,
        [&state](std::shared_ptr<ado::Connection>& holder) { return ConnectToNelvia(holder, state.ui); },
        [&state] { return state.CreateHostMessenger(); },
        [hostDirectory]() -> std::unique_ptr<hostcom::IHostMessengerDefault> {
            return std::make_unique<hostcom::HostMessenger>(hostDirectory());
        },
        [hostDirectory]() -> std::unique_ptr<hostcom::IHostFiler> {
            return std::make_unique<hostcom::HostFiler>(hostDirectory());
        },
    };
    AddToRecord filing(std::move(context));
    return filing.FileEntry(request.Patient, request.ReadCode, request.ReadCode2, request.Comment, request.Number,
                            request.Score);
}

int FileCommand(const QStringList& argsIn) {
    QStringList args = argsIn;
    // Must come before Parse: it takes the window switches out of the list, which is why args is a
    // copy of the const parameter.
    const ui::WindowChoice windowChoice = ui::TakeWindowChoice(args);
    platform::CommandLine cli(QStringLiteral("quillmarks3 file"), QString::fromLatin1(kFileUsage));
    AddPatientOption(cli);
    // Taken out above; declared so that "--gui=yes" is told it takes no value.
    cli.Switch({QStringLiteral("gui")}).Switch({QStringLiteral("no-gui")});
    cli.Option({QStringLiteral("read-code")}, QStringLiteral("CODE"), platform::NotBlank(QStringLiteral("a read code")));
    cli.Option({QStringLiteral("read-code2")}, QStringLiteral("CODE"));
    cli.Option({QStringLiteral("comment")}, QStringLiteral("TEXT"));
    cli.Option({QStringLiteral("number")}, QStringLiteral("N"), platform::DecimalNumber());
    cli.Option({QStringLiteral("score")}, QStringLiteral("S"), platform::DecimalNumber());
    // A value here means the command is already finished, and it is the exit status to return; an
    // empty result means carry on.
    if (const auto done = cli.Parse(args)) return *done;
    if (!cli.Positional().isEmpty())
        return cli.Refuse(QStringLiteral("unexpected argument %1").arg(cli.Positional().front()));
    if (!cli.IsSet(QStringLiteral("read-code"))) return cli.Refuse(QStringLiteral("--read-code is required"));
    std::int32_t patient = PatientOption(cli);
    // Unset options stay invalid variants: the filing leaves their parts out.
    auto given = [&cli](const char* name, bool trim) {
        // Codes and numbers lose their surrounding blanks, while a comment is kept as typed. A
        // second read code of blanks only therefore becomes a valid variant holding empty text,
        // which is not the same as an option left out.
        const auto v = cli.OptionalValue(QLatin1String(name));
        return v ? QVariant(trim ? v->trimmed() : *v) : QVariant();
    };
    const QVariant readCode = given("read-code", true), readCode2 = given("read-code2", true),
                   comment = given("comment", false), number = given("number", true), score = given("score", true);
    // Zero means go on; another value becomes the exit status before any user interface or filing
    // object exists.
    if (const int status = HostPreflight(QStringLiteral("quillmarks3 file"), patient)) return status;

    ui::ConsoleOptions console;
    console.interactive = ui::ConsoleIsInteractive();
    // The user interface and the clock are declared before the object that is given them, so they
    // are destroyed after it.
    const std::unique_ptr<ui::RunUI> ui = ui::MakeRunUI(windowChoice, console);
    SystemClock clock;
    Quillmarks3 object(*ui, clock);
    bool filed = false;
    try {
        filed = object.AddToPtRecord(patient, readCode, readCode2, comment, number, score);
    } catch (const platform::Error& e) {
        return Fail(QStringLiteral("the host failed while filing: %1").arg(e.description()));
    } catch (const std::exception& e) {
        return Fail(QStringLiteral("the host failed while filing: %1").arg(QString::fromLocal8Bit(e.what())));
    }
    if (!filed) {
        Print(stderr, QStringLiteral("quillmarks3 file: not filed\n"));
        return 2;
    }
    Print(stdout, QStringLiteral("Filed %1 for patient %2\n").arg(readCode.toString()).arg(patient));
    return 0;
}

}  // namespace qm
