// quillmarks3: the command line over the engine. Each command lives with the layer it
// exercises; this file only dispatches. The commands that are windows or the session bus
// (builder, serve, a run's Help Quillmark) are plugins, loaded when they are called, so that
// every other command starts with the fill path's libraries alone.
#include "server/automation/batch_run.h"
#include "server/automation/file_command.h"
#include "server/automation/run_command.h"
#include "server/automation/demo_command.h"
#include "server/check/check_command.h"
#include "server/check/template_check.h"
#include "server/document/list_command.h"
#include "server/tags/explain_command.h"
#include "server/updater/upgrade_command.h"

#include "platform/core/command_line.h"
#include "platform/core/error.h"
#include "platform/core/heap.h"
#include "platform/core/plugin.h"
#include "platform/ui/window_choice.h"

#include <QCoreApplication>
#include <QDate>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace {

struct Command {
    const char* name;
    const char* summary;
    std::function<int(const QStringList&)> run;
};

QString Usage(const std::vector<Command>& commands) {
    QString text = QStringLiteral("usage: quillmarks3 COMMAND [ARGS]\n"
                                  "       quillmarks3 help COMMAND\n\n"
                                  "Fills general-practice letter templates with a patient's record from the Nelvia host\n"
                                  "named by the registry (QUILLMARKS_REGISTRY).\n\nCommands:\n");
    for (const auto& c : commands)
        text += QStringLiteral("  %1 %2\n").arg(QLatin1String(c.name), -10).arg(QLatin1String(c.summary));
    text += QStringLiteral("\n'quillmarks3 COMMAND --help' (or 'quillmarks3 help COMMAND') describes one command;\n"
                           "'quillmarks3 --version' tells the version.\n");
    return text;
}

// A command that lives in plugin quillmarks-NAME.so as `symbol`.
std::function<int(const QStringList&)> PluginCommand(const char* name, const char* symbol) {
    return [name, symbol](const QStringList& args) {
        return platform::PluginFunction<int(const QStringList*)>(name, symbol)(&args);
    };
}

// The builder window a run opens after its letter when the template asked for Help.
int ShowBuilder(const QString& templatePath, std::int32_t patient, const std::optional<QDate>& today) {
    using Show = int(const QString*, std::int32_t, const std::optional<QDate>*);
    return platform::PluginFunction<Show>("builder", "qm_show_builder")(&templatePath, patient, &today);
}

// Whether argv asks for one of these options before any "--".
bool Asks(int argc, char** argv, std::initializer_list<const char*> options) {
    for (int i = 2; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        for (const char* o : options)
            if (std::strcmp(argv[i], o) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Commands that do work, not the ones that only say how to call them.
    if (argc > 1 && argv[1][0] != '-' && std::strcmp(argv[1], "help") != 0 && !Asks(argc, argv, {"--help", "-h", "--version"}))
        platform::PrepareHeapForLetters();
    // A run warns of what the template check finds in its template.
    qm::InstallTemplateJudge(&qm::JudgeTemplateFile);
    // With TZ unset the C library reads /etc/localtime again at every local-time conversion, and
    // a letter makes thousands (one per host date); naming that same file keeps the zone and
    // reads it once.
    if (!qEnvironmentVariableIsSet("TZ")) qputenv("TZ", ":/etc/localtime");
    QCoreApplication::setApplicationVersion(QStringLiteral(QM_VERSION));
    // Commands that may show windows need a QApplication, and that needs a window system.
    const QStringList windowedCommands = {QStringLiteral("run"), QStringLiteral("file"), QStringLiteral("serve"),
                                          QStringLiteral("run-worker")};
    const ui::WindowNeed need = ui::CommandWindowNeed(argc, argv, windowedCommands);
    if (need == ui::WindowNeed::Unreachable) {
        std::fprintf(stderr, "quillmarks3: --gui needs a display (DISPLAY or WAYLAND_DISPLAY is not set)\n");
        return 1;
    }
    // The builder is a window whatever the display says; its --help and --version are not.
    // Without any window system it still reads its command line, then says it needs a display.
    const bool builder = argc > 1 && std::strcmp(argv[1], "builder") == 0 &&
                         !Asks(argc, argv, {"--help", "-h", "--version"}) && ui::WindowSystemReachable();
    // The updater is a window unless it converts without one (--save-to).
    const bool updater = qm::UpgradeShowsWindow(argc, argv) && ui::WindowSystemReachable();
    // The service shows the builder and updater windows when asked, wherever it can.
    const bool service = argc > 1 && std::strcmp(argv[1], "serve") == 0 &&
                         !Asks(argc, argv, {"--help", "-h", "--version"}) && ui::WindowSystemReachable();
    const bool windows = need == ui::WindowNeed::Windows || builder || updater || service;
    std::unique_ptr<QCoreApplication> app;
    try {
        app = ui::MakeApplication(argc, argv, windows);
    } catch (const platform::Error& e) {
        std::fprintf(stderr, "quillmarks3: %s\n", e.description().toLocal8Bit().constData());
        return 1;
    }

    const std::vector<Command> commands = {
        {"run", "fill a copy of a template for a patient",
         [](const QStringList& args) { return qm::RunCommand(args, ShowBuilder); }},
        {"file", "file a coded entry into the patient's open consultation", qm::FileCommand},
        {"demo", "make the demo practice and say how to use it", qm::DemoCommand},
        {"list", "print every Quillmark of a template", qm::ListCommand},
        {"check", "every problem of every Quillmark of a template, without filling it", qm::CheckCommand},
        {"explain", "show what a Quillmark means", [](const QStringList& a) { return qm::ExplainCommandWith(a, &qm::ExplainNameProblem); }},
        {"eval", "print the value of a condition or Count expression", qm::EvalCommand},
        {"builder", "the tag builder window beside a view of a template", PluginCommand("builder", "qm_builder_command")},
        {"upgrade", "turn a practice's letters into Quillmarks templates (the updater)", qm::UpgradeCommand},
        {"serve", "offer the Quillmarks3 object on the session bus", PluginCommand("bus", "qm_serve_command")},
    };

    platform::CommandLine cli(QStringLiteral("quillmarks3"), Usage(commands));
    cli.CommandsFollow();
    if (const auto done = cli.Parse(app->arguments().mid(1))) return *done;
    QStringList args = cli.Positional();
    if (args.isEmpty()) return cli.PrintUsage(stderr);
    QString name = args.takeFirst();
    if (const auto done = cli.ResolveHelp(name, args)) return *done;
    try {
        for (const auto& c : commands)
            if (name == QLatin1String(c.name)) return c.run(args);
        // The letter filler a many-patient run starts; not listed, not for use by hand.
        if (name == QLatin1String("run-worker")) return qm::BatchWorkerCommand(args);
    } catch (const platform::Error& e) {
        // A plugin the command needs is missing or of another build.
        std::fprintf(stderr, "quillmarks3 %s: %s\n", name.toLocal8Bit().constData(),
                     e.description().toLocal8Bit().constData());
        return 1;
    }
    return cli.Refuse(QStringLiteral("unknown command '%1'").arg(name));
}
