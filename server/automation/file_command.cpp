#include "server/automation/file_command.h"

#include "platform/hostcom/host_filer.h"
#include "platform/registry/registry.h"
#include "platform/ui/console_ui.h"
#include "platform/ui/qt_run_ui.h"
#include "server/automation/host_connection.h"
#include "server/filing/add_to_record.h"

#include <QLocale>
#include <cstdio>

namespace qm {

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

void Print(FILE* out, const QString& text) { std::fputs(text.toLocal8Bit().constData(), out); }

int Fail(const QString& message) {
    QString line = message;
    Print(stderr, QStringLiteral("quillmarks3 file: %1\n").arg(line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    return 1;
}

}  // namespace

bool FileRequest(RunState& state, FilingRequest& request) {
    auto hostDirectory = [] {
        const QString dir = HostDataDirectory();
        if (dir.isEmpty())
            throw platform::Error(platform::kGeneralFailure,
                                  QStringLiteral("The host's components are not available: no Nelvia data directory "
                                                 "(SystemInformationPath) in the registry"));
        return dir;
    };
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
    if (argsIn.contains(QLatin1String("--help")) || argsIn.contains(QLatin1String("-h"))) {
        Print(stdout, QString::fromLatin1(kFileUsage));
        return 0;
    }
    QStringList args = argsIn;
    const ui::WindowChoice windowChoice = ui::TakeWindowChoice(args);
    std::int32_t patient = 0;
    QVariant readCode, readCode2, comment, number, score;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        const bool known = a == QLatin1String("--patient") || a == QLatin1String("--read-code") ||
                           a == QLatin1String("--read-code2") || a == QLatin1String("--comment") ||
                           a == QLatin1String("--number") || a == QLatin1String("--score");
        if (!known) {
            if (a.startsWith(QLatin1Char('-'))) return Fail(QStringLiteral("unknown option %1 (see 'quillmarks3 file --help')").arg(a));
            return Fail(QStringLiteral("unexpected argument %1 (see 'quillmarks3 file --help')").arg(a));
        }
        if (args.isEmpty()) return Fail(QStringLiteral("%1 needs a value").arg(a));
        const QString v = args.takeFirst();
        if (a == QLatin1String("--patient")) {
            bool ok = false;
            const qlonglong id = v.toLongLong(&ok);
            if (!ok || id < 1 || id > INT32_MAX) return Fail(QStringLiteral("--patient needs a patient id (a whole number from 1)"));
            patient = static_cast<std::int32_t>(id);
        } else if (a == QLatin1String("--number") || a == QLatin1String("--score")) {
            bool ok = false;
            QLocale::c().toDouble(v.trimmed(), &ok);
            if (!ok) return Fail(QStringLiteral("%1 needs a number (with a point as the decimal separator)").arg(a));
            (a == QLatin1String("--number") ? number : score) = v.trimmed();
        } else if (a == QLatin1String("--read-code")) {
            if (v.trimmed().isEmpty()) return Fail(QStringLiteral("--read-code needs a read code"));
            readCode = v.trimmed();
        } else if (a == QLatin1String("--read-code2")) {
            readCode2 = v.trimmed();
        } else {
            comment = v;
        }
    }
    if (!readCode.isValid()) return Fail(QStringLiteral("--read-code is required (see 'quillmarks3 file --help')"));
    if (HostDataDirectory().isEmpty())
        return Fail(QStringLiteral("no Nelvia host is configured: the registry (%1) has no SystemInformationPath; "
                                   "make one with 'quillmarks-host create DIR' and set QUILLMARKS_REGISTRY")
                        .arg(registry::RegistryFilePath()));

    ui::ConsoleOptions console;
    console.interactive = ui::ConsoleIsInteractive();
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
