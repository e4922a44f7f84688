// quillmarks3: the command line over the engine. Each command lives with the layer it
// exercises; this file only dispatches.
#include "server/automation/file_command.h"
#include "server/automation/run_command.h"
#include "server/automation/demo_command.h"
#include "server/builder/builder_command.h"
#include "server/document/list_command.h"
#include "server/tags/explain_command.h"

#include "platform/ui/qt_run_ui.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <memory>
#include <functional>
#include <memory>

namespace {

// One row of the command table. The arguments passed to `run` start after the command's name, and
// its return value becomes the exit code of the program.
struct Command {
    const char* name;
    const char* summary;
    std::function<int(const QStringList&)> run;
};

// The stream also decides the exit code: help that was asked for goes to stdout and gives 0, help
// shown after a mistake goes to stderr and gives 1.
int Usage(const std::vector<Command>& commands, FILE* out) {
    std::fprintf(out, "usage: quillmarks3 COMMAND [ARGS]\n\nCommands:\n");
    for (const auto& c : commands) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
    std::fprintf(out, "\n'quillmarks3 COMMAND --help' describes one command; 'quillmarks3 --version' tells the version.\n");
    return out == stdout ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Commands that may show windows need a QApplication, and that needs a window system.
    const QStringList windowedCommands = {QStringLiteral("run"), QStringLiteral("file")};
    // Judged from the raw argv, because the kind of application object has to be settled before
    // one is constructed.
    const ui::WindowNeed need = ui::CommandWindowNeed(argc, argv, windowedCommands);
    if (need == ui::WindowNeed::Unreachable) {
        std::fprintf(stderr, "quillmarks3: --gui needs a display (DISPLAY or WAYLAND_DISPLAY is not set)\n");
        return 1;
    }
    // The builder is a window whatever the display says; its --help is not.
    bool builder = argc > 1 && std::strcmp(argv[1], "builder") == 0;
    // Starts at 2, past the command's own name, so `builder --help` clears the flag and does not
    // by itself call for a QApplication.
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) builder = false;
    const bool windows = need == ui::WindowNeed::Windows || builder;
    std::unique_ptr<QCoreApplication> app =
        windows ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    // Read from the application object, since Qt takes out the options it handles itself.
    // `quillmarks3 list a.docx` gives "list" and "a.docx" here; takeFirst below then leaves only
    // "a.docx" for the command.
    QStringList args = app->arguments().mid(1);

    const std::vector<Command> commands = {
        {"run", "fill a copy of a template for a patient", qm::RunCommand},
        {"file", "file a coded entry into the patient's open consultation", qm::FileCommand},
        {"demo", "make the demo practice and say how to use it", qm::DemoCommand},
        {"list", "print every Quillmark of a template", qm::ListCommand},
        {"explain", "show what a Quillmark means", qm::ExplainCommand},
        {"eval", "print the value of a condition or Count expression", qm::EvalCommand},
        {"builder", "the tag builder window beside a view of a template", qm::BuilderCommand},
    };

    if (args.isEmpty()) return Usage(commands, stderr);
    const QString name = args.takeFirst();
    if (name == "--help" || name == "-h" || name == "help") return Usage(commands, stdout);
    if (name == "--version") {
        std::printf("quillmarks3 %s\n", QM_VERSION);
        return 0;
    }
    // Names must match exactly, case included. A --help after the command's name is still in
    // `args`, so the command answers it itself.
    for (const auto& c : commands)
        if (name == QLatin1String(c.name)) return c.run(args);
    std::fprintf(stderr, "quillmarks3: unknown command '%s'\n", qPrintable(name));
    return Usage(commands, stderr);
}
