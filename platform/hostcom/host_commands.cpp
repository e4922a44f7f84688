#include "platform/hostcom/host_commands.h"

#include "platform/hostcom/host_messenger.h"

#include <QDir>
#include <cstdio>
#include <optional>

namespace hostcom {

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

namespace {

void Print(FILE* out, const QString& text) { std::fputs(text.toLocal8Bit().constData(), out); }

int Fail(const QString& message) {
    Print(stderr, QStringLiteral("quillmarks-host: %1\n").arg(message));
    return 1;
}

bool WantsHelp(const QStringList& args) {
    return args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"));
}

// The host data directory must exist: state is never left in a folder made by a typing slip.
bool CheckDirectory(const QString& dir) {
    if (dir.isEmpty()) return false;
    return QDir(dir).exists();
}

}  // namespace

int SelectCommand(const QStringList& argsIn, const PatientCheck& patientProblem) {
    if (WantsHelp(argsIn)) {
        Print(stdout, QString::fromLatin1(kSelectUsage));
        return 0;
    }
    QStringList args = argsIn;
    QString dir;
    qlonglong patient = -1, consultation = 0, window = 1;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--patient") || a == QLatin1String("--consultation") || a == QLatin1String("--window")) {
            if (args.isEmpty()) return Fail(QStringLiteral("%1 needs a value").arg(a));
            bool ok = false;
            const qlonglong v = args.takeFirst().toLongLong(&ok);
            const qlonglong least = a == QLatin1String("--window") ? 1 : 0;
            const qlonglong most = a == QLatin1String("--window") ? 100 : INT32_MAX;
            if (!ok || v < least || v > most)
                return Fail(QStringLiteral("%1 needs a whole number from %2 to %3").arg(a).arg(least).arg(most));
            (a == QLatin1String("--patient") ? patient : a == QLatin1String("--consultation") ? consultation : window) = v;
        } else if (a.startsWith(QLatin1Char('-'))) {
            return Fail(QStringLiteral("unknown option %1 (see 'quillmarks-host select --help')").arg(a));
        } else if (dir.isEmpty()) {
            dir = a;
        } else {
            return Fail(QStringLiteral("only one directory may be given"));
        }
    }
    if (dir.isEmpty()) return Fail(QStringLiteral("no directory given (see 'quillmarks-host select --help')"));
    if (!CheckDirectory(dir)) return Fail(QStringLiteral("no host data directory %1").arg(dir));
    if (patient < 0) return Fail(QStringLiteral("--patient is required"));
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

int CloseAllCommand(const QStringList& args) {
    if (WantsHelp(args)) {
        Print(stdout, QString::fromLatin1(kCloseAllUsage));
        return 0;
    }
    if (args.size() != 1 || args[0].startsWith(QLatin1Char('-')))
        return Fail(QStringLiteral("close-all takes one directory (see 'quillmarks-host close-all --help')"));
    if (!CheckDirectory(args[0])) return Fail(QStringLiteral("no host data directory %1").arg(args[0]));
    try {
        CloseAll(args[0]);
    } catch (const platform::Error& e) {
        return Fail(e.description());
    }
    Print(stdout, QStringLiteral("All Consultation Managers closed\n"));
    return 0;
}

int FilerCommand(const QStringList& argsIn) {
    if (WantsHelp(argsIn)) {
        Print(stdout, QString::fromLatin1(kFilerUsage));
        return 0;
    }
    QStringList args = argsIn;
    QString dir;
    std::optional<FilerAnswer> answer;
    std::optional<QString> response;
    std::optional<int> times;
    std::optional<std::int32_t> staff;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--answer") || a == QLatin1String("--response") || a == QLatin1String("--times") ||
            a == QLatin1String("--staff")) {
            if (args.isEmpty()) return Fail(QStringLiteral("%1 needs a value").arg(a));
            const QString v = args.takeFirst();
            bool ok = true;
            if (a == QLatin1String("--answer")) {
                if (v == QLatin1String("ok")) answer = FilerAnswer::File;
                else if (v == QLatin1String("cancel")) answer = FilerAnswer::Cancel;
                else if (v == QLatin1String("error")) answer = FilerAnswer::Error;
                else return Fail(QStringLiteral("--answer needs ok, cancel or error"));
            } else if (a == QLatin1String("--response")) {
                response = v;
            } else if (a == QLatin1String("--times")) {
                times = v.toInt(&ok);
                if (!ok || *times < 1) return Fail(QStringLiteral("--times needs a whole number from 1"));
            } else {
                const qlonglong id = v.toLongLong(&ok);
                if (!ok || id < 0 || id > INT32_MAX) return Fail(QStringLiteral("--staff needs a staff id (0 for nobody)"));
                staff = static_cast<std::int32_t>(id);
            }
        } else if (a.startsWith(QLatin1Char('-'))) {
            return Fail(QStringLiteral("unknown option %1 (see 'quillmarks-host filer --help')").arg(a));
        } else if (dir.isEmpty()) {
            dir = a;
        } else {
            return Fail(QStringLiteral("only one directory may be given"));
        }
    }
    if (dir.isEmpty()) return Fail(QStringLiteral("no directory given (see 'quillmarks-host filer --help')"));
    if (!CheckDirectory(dir)) return Fail(QStringLiteral("no host data directory %1").arg(dir));
    if ((response || times) && !answer) return Fail(QStringLiteral("--response and --times go with --answer"));
    if (response && answer != FilerAnswer::Error) return Fail(QStringLiteral("--response goes with --answer error"));
    try {
        HostState state = LoadHostState(dir);
        if (answer) state.filer = FilerSettings{*answer, response.value_or(QString()), times.value_or(0), state.filer.staff};
        if (staff) state.filer.staff = *staff;
        if (answer || staff) SaveHostState(dir, state);
        const FilerSettings& f = state.filer;
        QString out = QStringLiteral("Filer answers: %1").arg(f.answer == FilerAnswer::File     ? QStringLiteral("ok")
                                                              : f.answer == FilerAnswer::Cancel ? QStringLiteral("cancel")
                                                                                                : QStringLiteral("error"));
        if (f.answer != FilerAnswer::File)
            out += f.times > 0 ? QStringLiteral(" (for the next %1 filing(s))").arg(f.times) : QStringLiteral(" (every filing)");
        if (!f.response.isEmpty()) out += QStringLiteral("\nResponse: %1").arg(f.response);
        out += QStringLiteral("\nLogged in: %1\n").arg(f.staff < 0 ? QStringLiteral("the first member of staff")
                                                   : f.staff == 0 ? QStringLiteral("nobody")
                                                                  : QStringLiteral("staff %1").arg(f.staff));
        Print(stdout, out);
    } catch (const platform::Error& e) {
        return Fail(e.description());
    }
    return 0;
}

}  // namespace hostcom
