// quillmarks-host: makes and inspects a stand-in clinical host. Each subcommand is one row of the
// table in main(); every subcommand answers --help.
#include "host/host.h"
#include "platform/ado/ado.h"
#include "platform/hostcom/host_commands.h"
#include "platform/ui/progress_bar.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// One row of the command table in main(). run gets the arguments that follow the command's name,
// and what it returns becomes the exit code of the process.
struct Command {
    const char* name;
    const char* summary;
    const char* usage;
    std::function<int(const QStringList&)> run;
};

// Converts to the local 8-bit encoding for the terminal. The temporary byte array lives until
// fputs has returned, so the pointer into it stays valid for the call.
void Print(FILE* out, const QString& text) { std::fputs(text.toLocal8Bit().constData(), out); }

// Returns 1, the exit code for failure, so that a caller can report and leave in one statement:
// return Fail(...).
int Fail(const QString& message) {
    Print(stderr, QStringLiteral("quillmarks-host: %1\n").arg(message));
    return 1;
}

// Looks at every argument, not just the first, so "create DIR --help" prints the help and makes
// nothing.
bool WantsHelp(const QStringList& args) {
    return args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"));
}

// The defaults and limits in this text are only words. The limits are checked in Create and the
// defaults come from PracticeOptions, so a change there has to be repeated here.
const char kCreateUsage[] =
    "usage: quillmarks-host create DIR [--patients N] [--seed S] [--today YYYY-MM-DD] [--force]\n"
    "\n"
    "Makes a host data directory DIR: the host database nelvia.db with a demo practice, the host's\n"
    "Jet files GQL.mdb and Appoint0.mdb, the shared drive folder (shared/, drive P:) with stored\n"
    "letters and attachments (for patients 1 to 2000), and registry.reg (REGEDIT4) with SystemInformationPath = DIR,\n"
    "RegistrySequence = 460 and SharedDrivePath = DIR/shared.\n"
    "\n"
    "  --patients N   number of patients (default 200); ids run from 1 to N\n"
    "  --seed S       seed of the generator (default 1); the same seed gives the same practice\n"
    "  --today DATE   the practice's today (default the system date)\n"
    "  --force        replace a host that DIR already holds\n"
    "\n"
    "Point the engine at the host with QUILLMARKS_REGISTRY=DIR/registry.reg.\n";

int Create(const QStringList& argsIn) {
    if (WantsHelp(argsIn)) {
        Print(stdout, QString::fromLatin1(kCreateUsage));
        return 0;
    }
    QStringList args = argsIn;
    host::PracticeOptions options;
    QString dir;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        // Takes the word after option a, whatever it looks like: in "--patients --force" the value
        // is "--force", which then fails as a number. When no word is left it throws, and the
        // catch at the end of this loop turns that into a message and exit code 1.
        auto value = [&](const char* what) -> QString {
            if (args.isEmpty()) throw host::Error(QStringLiteral("%1 needs a value").arg(a));
            Q_UNUSED(what);
            return args.takeFirst();
        };
        try {
            if (a == QLatin1String("--patients")) {
                bool ok = false;
                options.patients = value("N").toInt(&ok);
                // ok has to be tested as well as the range, because toInt gives 0 both for text
                // and for a number too large for an int.
                if (!ok || options.patients < 1 || options.patients > 10000000)
                    return Fail(QStringLiteral("--patients needs a whole number from 1 to 10000000"));
            } else if (a == QLatin1String("--seed")) {
                bool ok = false;
                options.seed = value("S").toULongLong(&ok);
                if (!ok) return Fail(QStringLiteral("--seed needs a whole number"));
            } else if (a == QLatin1String("--today")) {
                options.today = QDate::fromString(value("DATE"), Qt::ISODate);
                if (!options.today.isValid() || options.today.year() < 1990)
                    return Fail(QStringLiteral("--today needs a date YYYY-MM-DD from 1990 on"));
            } else if (a == QLatin1String("--force")) {
                options.force = true;
            } else if (a.startsWith(QLatin1Char('-'))) {
                // This test must come before the one for the directory, or a mistyped option such
                // as "--sed" would be taken as DIR. A directory whose name starts with a dash can
                // be given as ./-name.
                return Fail(QStringLiteral("unknown option %1 (see 'quillmarks-host create --help')").arg(a));
            } else if (dir.isEmpty()) {
                // The first word that is not an option is DIR, wherever it stands among the
                // options. A second one is refused rather than replacing the first.
                dir = a;
            } else {
                return Fail(QStringLiteral("only one directory may be given"));
            }
        } catch (const host::Error& e) {
            return Fail(e.description());
        }
    }
    if (dir.isEmpty()) return Fail(QStringLiteral("no directory given (see 'quillmarks-host create --help')"));
    try {
        ui::ProgressBar progress(QStringLiteral("patients"), options.patients);
        // The callback holds a reference to progress, which lives only inside this try block, so
        // it must not be called after the block ends. CreatePractice is the one call here that
        // receives it.
        options.progress = [&progress](int done, int) { progress.Update(done); };
        const host::PracticeSummary s = host::CreatePractice(dir, options);
        progress.Finish();
        QString out;
        out += QStringLiteral("Created host in %1\n").arg(s.dataDir);
        out += QStringLiteral("  registry file  %1\n").arg(QDir(s.dataDir).filePath(QLatin1String(host::kRegistryFile)));
        out += QStringLiteral("  shared drive   %1 (P:)\n").arg(QDir(s.dataDir).filePath(QLatin1String(host::kSharedFolder)));
        out += QStringLiteral("  today          %1\n").arg(s.today.toString(Qt::ISODate));
        // One arg() call fills both places marked %1: with 200 patients the line reads "200 (ids 1
        // to 200)".
        out += QStringLiteral("  patients       %1 (ids 1 to %1)\n").arg(s.patients);
        // A width of -14 pads the table name on the right. With two blanks before it and one
        // after, the count starts 17 characters in, level with the values of the fixed lines
        // above.
        for (const auto& [table, rows] : s.rowCounts)
            out += QStringLiteral("  %1 %2\n").arg(table + QLatin1Char(' '), -14, QLatin1Char(' ')).arg(rows);
        out += QStringLiteral("  time           %1 s\n").arg(s.seconds, 0, 'f', 2);
        if (!s.demoPatients.isEmpty()) {
            out += QStringLiteral("\nDemo patients:\n");
            // The name and description go in through a single arg() call, so a percent sign in the
            // name is not taken for a place to fill.
            for (const auto& p : s.demoPatients)
                out += QStringLiteral("  %1  %2: %3\n").arg(p.id, 3).arg(p.name, p.description);
        }
        out += QStringLiteral("\nUse it with: export QUILLMARKS_REGISTRY=%1\n")
                   .arg(QDir(s.dataDir).filePath(QLatin1String(host::kRegistryFile)));
        Print(stdout, out);
        return 0;
    } catch (const platform::Error& e) {
        return Fail(e.description());
    }
}

// The last lines describe the output that Sql and CellText build, including the escapes, and have
// to change with them.
const char kSqlUsage[] =
    "usage: quillmarks-host sql DIR \"QUERY\"\n"
    "\n"
    "Runs one host query through the host's provider NelOLEDB, exactly as the letters run theirs\n"
    "(the host's SQL dialect and dbo. functions), on the host in DIR (its registry.reg is used),\n"
    "and prints the fields, each as name and ADO type, then one line per row; values are\n"
    "separated by tabs, Null shows as Null, and tabs and line breaks inside a value as \\t, \\r, \\n.\n";

// Gives one value as text for a tab-separated row. Null is handled first because converting it
// would give a default such as empty text or 0. Doubles get 15 significant digits, so 0.1 prints
// as 0.1 and not as 0.10000000000000001.
QString CellText(const QVariant& v) {
    if (v.isNull()) return QStringLiteral("Null");
    QString text;
    switch (v.typeId()) {
        case QMetaType::QDate: text = v.toDate().toString(Qt::ISODate); break;
        case QMetaType::QDateTime: text = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")); break;
        case QMetaType::Double: text = QString::number(v.toDouble(), 'g', 15); break;
        case QMetaType::Bool: text = v.toBool() ? QStringLiteral("True") : QStringLiteral("False"); break;
        default: text = v.toString();
    }
    // Without these replacements a tab in a value would look like a new column and a line break
    // like a new row.
    return text.replace(QLatin1Char('\t'), QLatin1String("\\t"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

// A connection through the host's provider to the host in dir, as a letter run makes one.
std::shared_ptr<ado::Connection> ConnectTo(const QString& dir) {
    // dir enters the connection only through this variable, so it must be set before Open. It is
    // set for the whole process and replaces any value the caller's shell had exported.
    qputenv("QUILLMARKS_REGISTRY", QDir(dir).filePath(QLatin1String(host::kRegistryFile)).toLocal8Bit());
    auto connection = std::make_shared<ado::Connection>();
    connection->SetConnectionString(QStringLiteral("Provider=NelOLEDB; Data Source=''; Location=''; User ID=''; Password=''"));
    connection->Open(QString(), QString(), -1);
    return connection;
}

// Only a patient the host has can be selected.
QString PatientProblem(const QString& dirIn, std::int32_t patient) {
    // The result is empty when the patient exists and otherwise says what is wrong. The path is
    // made absolute so that the messages name the full directory.
    const QString dir = QDir(dirIn).absolutePath();
    // Checked before connecting, so that a wrong directory gets a plain message instead of an
    // error from the provider.
    if (!QFileInfo::exists(QDir(dir).filePath(QLatin1String(host::kRegistryFile))))
        return QStringLiteral("%1 holds no host (no %2)").arg(dir, QLatin1String(host::kRegistryFile));
    try {
        auto connection = ConnectTo(dir);
        ado::Command command;
        command.SetActiveConnection(connection);
        // patient is an integer, so it can be put into the query as digits without quoting.
        command.SetCommandText(QStringLiteral("SELECT entity_id FROM patient WHERE entity_id = %1").arg(patient));
        ado::RecordsetPtr rs = command.Execute();
        // Eof is asked only of an open recordset. One that is not open counts as patient not
        // found, and the next line closes it only when it is open.
        const bool found = rs->State() == ado::adStateOpen && !rs->Eof();
        if (rs->State() == ado::adStateOpen) rs->Close();
        connection->Close();
        return found ? QString() : QStringLiteral("the host in %1 has no patient %2").arg(dir).arg(patient);
    } catch (const platform::Error& e) {
        // A failure to read is also returned as text, so the caller has one way to learn that the
        // patient cannot be used.
        return QStringLiteral("cannot read the host's patients: %1").arg(e.description());
    }
}

int Sql(const QStringList& args) {
    if (WantsHelp(args)) {
        Print(stdout, QString::fromLatin1(kSqlUsage));
        return 0;
    }
    // The query must arrive as a single argument, so it has to be quoted in the shell. Unquoted,
    // SELECT 1 would make three arguments with DIR and be refused.
    if (args.size() != 2)
        return Fail(QStringLiteral("sql needs a host directory and one query (see 'quillmarks-host sql --help')"));
    const QString dir = QDir(args[0]).absolutePath();
    const QString registryFile = QDir(dir).filePath(QLatin1String(host::kRegistryFile));
    if (!QFileInfo::exists(registryFile)) return Fail(QStringLiteral("%1 holds no host (no %2)").arg(dir, QLatin1String(host::kRegistryFile)));
    if (args[1].trimmed().isEmpty()) return Fail(QStringLiteral("the query is empty"));
    try {
        auto connection = ConnectTo(dir);
        ado::Command command;
        command.SetActiveConnection(connection);
        command.SetCommandText(args[1]);
        long affected = 0;
        ado::RecordsetPtr rs = command.Execute(&affected);
        QString out;
        // A statement that returns no rows leaves no open recordset, so there are no fields to
        // list and only the number of affected records is reported.
        if (rs->State() != ado::adStateOpen) {
            out = QStringLiteral("(no rows returned; %1 records affected)\n").arg(affected);
        } else {
            const int n = rs->Fields().Count();
            QStringList header;
            for (int i = 0; i < n; ++i) {
                const ado::Field f = rs->Fields(i);
                // The type is shown as its ADO number: a field x of type 3 becomes "x (3)".
                header << QStringLiteral("%1 (%2)").arg(f.Name()).arg(f.Type());
            }
            out += header.join(QLatin1Char('\t')) + QLatin1Char('\n');
            long rows = 0;
            // An open recordset without rows skips this loop, and the output is then the header
            // followed by "(0 rows)".
            for (; !rs->Eof(); rs->MoveNext(), ++rows) {
                QStringList cells;
                for (int i = 0; i < n; ++i) cells << CellText(rs->Fields(i).Value());
                out += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
            }
            out += QStringLiteral("(%1 rows)\n").arg(rows);
            rs->Close();
        }
        connection->Close();
        // The output is collected in memory and printed only here, so an error halfway through the
        // rows prints the error alone and no partial table.
        Print(stdout, out);
        return 0;
    } catch (const platform::Error& e) {
        // The cast shows a negative error number in its usual unsigned form: -2147217900 prints as
        // 0x80040e14. Shorter numbers are filled with zeros to eight digits.
        return Fail(QStringLiteral("%1 (error 0x%2)").arg(e.description()).arg(static_cast<quint32>(e.number()), 8, 16, QLatin1Char('0')));
    }
}

// The stream also decides the exit code: help that was asked for goes to stdout and gives 0, while
// help shown after a mistake goes to stderr and gives 1.
int Usage(const std::vector<Command>& commands, FILE* out) {
    QString text = QStringLiteral("usage: quillmarks-host COMMAND [ARGS]\n\nThe stand-in clinical host.\n\nCommands:\n");
    for (const auto& c : commands) text += QStringLiteral("  %1 %2\n").arg(QLatin1String(c.name), -10).arg(QLatin1String(c.summary));
    text += QStringLiteral("\n'quillmarks-host COMMAND --help' describes one command.\n");
    Print(out, text);
    return out == stdout ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The application object must exist before arguments() is called. mid(1) drops the program's
    // own name.
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);

    // The order of the rows is the order in the help text. select needs a lambda because
    // SelectCommand takes PatientProblem as a second argument, which run has no place for.
    const std::vector<Command> commands = {
        {"create", "make a host data directory with a demo practice", kCreateUsage, Create},
        {"sql", "run one host query through the host's provider and print the answer", kSqlUsage, Sql},
        {"select", "select a patient in a Consultation Manager window", hostcom::kSelectUsage,
         [](const QStringList& a) { return hostcom::SelectCommand(a, PatientProblem); }},
        {"close-all", "close every Consultation Manager window", hostcom::kCloseAllUsage, hostcom::CloseAllCommand},
        {"filer", "say how the host's filer answers filings", hostcom::kFilerUsage, hostcom::FilerCommand},
    };

    if (args.isEmpty()) return Usage(commands, stderr);
    const QString name = args.takeFirst();
    // These words and --version are tested before the table is searched, so a command with one of
    // these names could not be reached.
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help"))
        return Usage(commands, stdout);
    if (name == QLatin1String("--version")) {
        std::printf("quillmarks-host %s\n", QM_VERSION);
        return 0;
    }
    // Names must match exactly, including case. args no longer holds the command's name, so run
    // sees only what follows it.
    for (const auto& c : commands)
        if (name == QLatin1String(c.name)) return c.run(args);
    Print(stderr, QStringLiteral("quillmarks-host: unknown command '%1'\n").arg(name));
    return Usage(commands, stderr);
}
