// quillmarks-host: makes and inspects a stand-in clinical host. Each subcommand is one row of the
// table in main(); every subcommand answers --help.
#include "host/host.h"
#include "platform/ado/ado.h"
#include "platform/core/command_line.h"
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

// One row of the subcommand table. run gets the arguments after the subcommand's name, and what it
// returns becomes the exit status of the process.
struct Command {
    const char* name;
    const char* summary;
    const char* usage;
    std::function<int(const QStringList&)> run;
};

void Print(FILE* out, const QString& text) { std::fputs(text.toLocal8Bit().constData(), out); }

// Returns the exit status 1 so that a caller can report and leave in one statement. The message
// needs no line break of its own.
int Fail(const QString& message) {
    Print(stderr, QStringLiteral("quillmarks-host: %1\n").arg(message));
    return 1;
}

// The defaults named in this text are not set in Create(), which leaves an option that was not
// given at the value PracticeOptions starts with. A change of default there has to be repeated
// here.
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

// Turns the command line into PracticeOptions, has CreatePractice() do the work and builds the
// report from the summary it returns. Nothing of the report is printed unless the practice was
// made.
int Create(const QStringList& args) {
    platform::CommandLine cli(QStringLiteral("quillmarks-host create"), QString::fromLatin1(kCreateUsage));
    // The upper limit of 10000000 fits an int, so the cast to int below cannot lose digits.
    cli.Option({QStringLiteral("patients")}, QStringLiteral("N"), platform::WholeNumber(1, 10000000));
    // A check returns an empty string to accept the value, or the complaint about it. It trims and
    // converts just as the later reading of the seed does, so what passes here converts there too:
    // \" 7 \" is taken as 7, \"seven\" is refused.
    cli.Option({QStringLiteral("seed")}, QStringLiteral("S"), [](const QString& v) {
        bool ok = false;
        v.trimmed().toULongLong(&ok);
        return ok ? QString() : QStringLiteral("needs a whole number");
    });
    cli.Option({QStringLiteral("today")}, QStringLiteral("DATE"), platform::IsoDate(QDate(1990, 1, 1)));
    cli.Switch({QStringLiteral("force")});
    if (const auto done = cli.Parse(args)) return *done;
    const std::optional<QString> dir = cli.OnePositional(QStringLiteral("directory"));
    if (!dir) return platform::kBadUsage;
    host::PracticeOptions options;
    options.patients = static_cast<int>(cli.Whole(QStringLiteral("patients")).value_or(options.patients));
    if (cli.IsSet(QStringLiteral("seed"))) options.seed = cli.Value(QStringLiteral("seed")).trimmed().toULongLong();
    if (const auto today = cli.Date(QStringLiteral("today"))) options.today = *today;
    options.force = cli.IsSet(QStringLiteral("force"));
    try {
        ui::ProgressBar progress(QStringLiteral("patients"), options.patients);
        // The callback holds a reference to progress, which ends with this try block while options
        // lives on, so it must not be called after the block. The second argument is ignored
        // because the bar was given its total when it was made.
        options.progress = [&progress](int done, int) { progress.Update(done); };
        const host::PracticeSummary s = host::CreatePractice(*dir, options);
        progress.Finish();
        QString out;
        out += QStringLiteral("Created host in %1\n").arg(s.dataDir);
        out += QStringLiteral("  registry file  %1\n").arg(QDir(s.dataDir).filePath(QLatin1String(host::kRegistryFile)));
        out += QStringLiteral("  shared drive   %1 (P:)\n").arg(QDir(s.dataDir).filePath(QLatin1String(host::kSharedFolder)));
        out += QStringLiteral("  today          %1\n").arg(s.today.toString(Qt::ISODate));
        // Both %1 marks are filled by the one arg() call: 200 patients read \"200 (ids 1 to
        // 200)\".
        out += QStringLiteral("  patients       %1 (ids 1 to %1)\n").arg(s.patients);
        // The negative width pads the table name on the right to 14 characters so that the counts
        // line up. The space added to the name, with the one in the format, keeps a longer name
        // apart from its count.
        for (const auto& [table, rows] : s.rowCounts)
            out += QStringLiteral("  %1 %2\n").arg(table + QLatin1Char(' '), -14, QLatin1Char(' ')).arg(rows);
        out += QStringLiteral("  time           %1 s\n").arg(s.seconds, 0, 'f', 2);
        if (!s.demoPatients.isEmpty()) {
            out += QStringLiteral("\nDemo patients:\n");
            // Name and description go into one arg() call, which fills both marks in a single
            // pass, so a percent sign followed by a digit in a name is not mistaken for a mark.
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

const char kSqlUsage[] =
    "usage: quillmarks-host sql DIR \"QUERY\"\n"
    "\n"
    "Runs one host query through the host's provider NelOLEDB, exactly as the letters run theirs\n"
    "(the host's SQL dialect and dbo. functions), on the host in DIR (its registry.reg is used),\n"
    "and prints the fields, each as name and ADO type, then one line per row; values are\n"
    "separated by tabs, Null shows as Null, and tabs and line breaks inside a value as \\t, \\r, \\n.\n";

// Gives one value as text that stays inside its cell: columns are separated by tabs and rows by
// line breaks, so those characters are escaped at the end, whatever the type.
QString CellText(const QVariant& v) {
    if (v.isNull()) return QStringLiteral("Null");
    QString text;
    switch (v.typeId()) {
        case QMetaType::QDate: text = v.toDate().toString(Qt::ISODate); break;
        case QMetaType::QDateTime: text = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")); break;
        // Fifteen significant digits hide the rounding noise of binary fractions:
        // 0.30000000000000004 prints as 0.3.
        case QMetaType::Double: text = QString::number(v.toDouble(), 'g', 15); break;
        case QMetaType::Bool: text = v.toBool() ? QStringLiteral("True") : QStringLiteral("False"); break;
        default: text = v.toString();
    }
    return text.replace(QLatin1Char('\t'), QLatin1String("\\t"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

// A connection through the host's provider to the host in dir, as a letter run makes one.
std::shared_ptr<ado::Connection> ConnectTo(const QString& dir) {
    // Has to come before Open(), since this variable is how the host is found. It replaces a value
    // the user exported and stays set for the rest of the process.
    qputenv("QUILLMARKS_REGISTRY", QDir(dir).filePath(QLatin1String(host::kRegistryFile)).toLocal8Bit());
    auto connection = std::make_shared<ado::Connection>();
    connection->SetConnectionString(QStringLiteral("Provider=NelOLEDB; Data Source=''; Location=''; User ID=''; Password=''"));
    connection->Open(QString(), QString(), -1);
    return connection;
}

// Only a patient the host has can be selected.
QString PatientProblem(const QString& dirIn, std::int32_t patient) {
    const QString dir = QDir(dirIn).absolutePath();
    // Tested before connecting, so that a wrong directory gets a plain message and the environment
    // is left unchanged. An empty return value means that the patient can be selected; other text
    // is the reason why not.
    if (!QFileInfo::exists(QDir(dir).filePath(QLatin1String(host::kRegistryFile))))
        return QStringLiteral("%1 holds no host (no %2)").arg(dir, QLatin1String(host::kRegistryFile));
    try {
        auto connection = ConnectTo(dir);
        ado::Command command;
        command.SetActiveConnection(connection);
        command.SetCommandText(QStringLiteral("SELECT entity_id FROM patient WHERE entity_id = %1").arg(patient));
        ado::RecordsetPtr rs = command.Execute();
        // The state is tested first because a closed recordset has no Eof to ask for. One row is
        // enough to prove that the patient exists.
        const bool found = rs->State() == ado::adStateOpen && !rs->Eof();
        if (rs->State() == ado::adStateOpen) rs->Close();
        connection->Close();
        return found ? QString() : QStringLiteral("the host in %1 has no patient %2").arg(dir).arg(patient);
    } catch (const platform::Error& e) {
        // A host that cannot be read also counts as a problem, so the error becomes the returned
        // text and does not reach the caller as an exception.
        return QStringLiteral("cannot read the host's patients: %1").arg(e.description());
    }
}

int Sql(const QStringList& argsIn) {
    platform::CommandLine cli(QStringLiteral("quillmarks-host sql"), QString::fromLatin1(kSqlUsage));
    if (const auto done = cli.Parse(argsIn)) return *done;
    const QStringList args = cli.Positional();
    // The query must arrive as a single argument. Without quotes, DIR SELECT name FROM patient
    // would be five arguments and is refused.
    if (args.size() != 2) return cli.Refuse(QStringLiteral("sql needs a host directory and one query"));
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
        // The whole answer is collected here and printed after the connection is closed, so an
        // error halfway through the rows leaves no partial table on standard output. A large
        // result is therefore held in memory.
        QString out;
        // A statement that yields no rowset leaves the recordset closed, with no fields to read or
        // rows to step through, so the count of affected records is reported instead.
        if (rs->State() != ado::adStateOpen) {
            out = QStringLiteral("(no rows returned; %1 records affected)\n").arg(affected);
        } else {
            const int n = rs->Fields().Count();
            QStringList header;
            for (int i = 0; i < n; ++i) {
                const ado::Field f = rs->Fields(i);
                // The type is printed as its ADO number: an adInteger column n shows as \"n (3)\".
                header << QStringLiteral("%1 (%2)").arg(f.Name()).arg(f.Type());
            }
            out += header.join(QLatin1Char('\t')) + QLatin1Char('\n');
            long rows = 0;
            // The row is counted together with MoveNext(), so a query that matches nothing still
            // prints its header, then \"(0 rows)\".
            for (; !rs->Eof(); rs->MoveNext(), ++rows) {
                QStringList cells;
                for (int i = 0; i < n; ++i) cells << CellText(rs->Fields(i).Value());
                out += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
            }
            out += QStringLiteral("(%1 rows)\n").arg(rows);
            rs->Close();
        }
        connection->Close();
        Print(stdout, out);
        return 0;
    } catch (const platform::Error& e) {
        // ADO error numbers are negative as signed values. The cast to 32 unsigned bits gives the
        // usual eight hex digits: -2147217900 prints as 0x80040e14.
        return Fail(QStringLiteral("%1 (error 0x%2)").arg(e.description()).arg(static_cast<quint32>(e.number()), 8, 16, QLatin1Char('0')));
    }
}

// The list is built from the table itself, so a new row shows up in the help without a change
// here. Names are padded to 10 characters; a longer one would push its summary out of line.
QString Usage(const std::vector<Command>& commands) {
    QString text = QStringLiteral("usage: quillmarks-host COMMAND [ARGS]\n"
                                  "       quillmarks-host help COMMAND\n\nThe stand-in clinical host.\n\nCommands:\n");
    for (const auto& c : commands) text += QStringLiteral("  %1 %2\n").arg(QLatin1String(c.name), -10).arg(QLatin1String(c.summary));
    text += QStringLiteral("\n'quillmarks-host COMMAND --help' (or 'quillmarks-host help COMMAND') describes one command;\n"
                           "'quillmarks-host --version' tells the version.\n");
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationVersion(QStringLiteral(QM_VERSION));
    QCoreApplication app(argc, argv);

    // The order of the rows is the order in the help. The search below takes the first match, so
    // names must differ. PatientProblem is handed to the select command as its check of the
    // patient.
    const std::vector<Command> commands = {
        {"create", "make a host data directory with a demo practice", kCreateUsage, Create},
        {"sql", "run one host query through the host's provider and print the answer", kSqlUsage, Sql},
        {"select", "select a patient in a Consultation Manager window", hostcom::kSelectUsage,
         [](const QStringList& a) { return hostcom::SelectCommand(a, PatientProblem); }},
        {"close-all", "close every Consultation Manager window", hostcom::kCloseAllUsage, hostcom::CloseAllCommand},
        {"filer", "say how the host's filer answers filings", hostcom::kFilerUsage, hostcom::FilerCommand},
        {"login", "show the host's windows, as when someone is logged in", hostcom::kLoginUsage, hostcom::LoginCommand},
        {"logout", "close the host's windows", hostcom::kLogoutUsage, hostcom::LogoutCommand},
    };

    platform::CommandLine cli(QStringLiteral("quillmarks-host"), Usage(commands));
    // Must precede Parse(): options after the subcommand's name, such as --force in \"create DIR
    // --force\", belong to the subcommand, which parses them itself.
    cli.CommandsFollow();
    if (const auto done = cli.Parse(app.arguments().mid(1))) return *done;
    QStringList args = cli.Positional();
    if (args.isEmpty()) return cli.PrintUsage(stderr);
    QString name = args.takeFirst();
    // Runs before the table is searched, because \"help\" is not a row in it and would end as an
    // unknown command.
    if (const auto done = cli.ResolveHelp(name, args)) return *done;
    for (const auto& c : commands)
        if (name == QLatin1String(c.name)) return c.run(args);
    return cli.Refuse(QStringLiteral("unknown command '%1'").arg(name));
}
