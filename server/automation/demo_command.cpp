/*
 * Makes sure a demo practice exists in the chosen directory and prints the shell lines that fill a
 * first letter from it. The report is gathered in one string and printed at the end, so a failed
 * creation leaves standard output empty and gives its reason on standard error. A practice already
 * there is kept and the same instructions follow, so the command can be run again just to see
 * them.
 */
#include "server/automation/demo_command.h"

#include "host/host.h"
#include "platform/core/command_line.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace qm {

namespace {

const char kUsage[] =
    "usage: quillmarks3 demo [DIR]\n"
    "\n"
    "Makes a demo practice (a stand-in Nelvia host with about 200 patients) in DIR, default\n"
    "./quillmarks-demo, unless DIR already holds one, and prints how to fill a letter from it.\n";

void Print(FILE* out, const QString& text) { std::fputs(text.toLocal8Bit().constData(), out); }

}  // namespace

int DemoCommand(const QStringList& args) {
    platform::CommandLine cli(QStringLiteral("quillmarks3 demo"), QString::fromLatin1(kUsage));
    if (const auto done = cli.Parse(args)) return *done;
    if (cli.Positional().size() > 1) return cli.Refuse(QStringLiteral("only one directory may be given"));
    QString dir = cli.Positional().value(0);
    if (dir.isEmpty()) dir = QStringLiteral("quillmarks-demo");
    // Made absolute so that the registry path printed for export still holds after the user
    // changes directory.
    dir = QFileInfo(dir).absoluteFilePath();

    QString out;
    if (host::HostExists(dir)) {
        out += QStringLiteral("The demo practice is already in %1\n").arg(dir);
    } else {
        try {
            const host::PracticeSummary s = host::CreatePractice(dir, host::PracticeOptions{});
            out += QStringLiteral("Made a demo practice of %1 patients in %2\n").arg(s.patients).arg(s.dataDir);
            if (!s.demoPatients.isEmpty()) {
                out += QStringLiteral("\nPatients with the fullest records:\n");
                // Ids are padded to three columns to line up. Name and description go in with one
                // call, so a %3 inside a name is not taken for a placeholder.
                for (const auto& p : s.demoPatients)
                    out += QStringLiteral("  %1  %2: %3\n").arg(p.id, 3).arg(p.name, p.description);
            }
        } catch (const platform::Error& e) {
            Print(stderr, QStringLiteral("quillmarks3 demo: %1\n").arg(e.description()));
            return 1;
        }
    }
    const QString registry = QDir(dir).filePath(QLatin1String(host::kRegistryFile));
    // From a source tree the examples are at hand; an installed program has them in its data folder.
    QString examples = QStringLiteral("examples");
    const QString installed =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/quillmarks/examples"));
    // The first test is relative to the current directory. A program in /usr/bin yields
    // /usr/share/quillmarks/examples once cleanPath folds the "..". When neither place exists, the
    // relative path is printed all the same.
    if (!QFileInfo::exists(QStringLiteral("examples/referral.docx")) && QFileInfo::exists(installed))
        examples = QDir::cleanPath(installed);
    out += QStringLiteral("\nTo fill a letter for patient 1:\n"
                          "  export QUILLMARKS_REGISTRY=%1\n"
                          "  quillmarks3 run %2/referral.docx --patient 1\n")
               .arg(registry, examples);
    Print(stdout, out);
    return 0;
}

}  // namespace qm
