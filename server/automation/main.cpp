// quillmarks3: the command line over the engine. Each command lives with the layer it
// exercises; this file only dispatches.
#include "server/automation/run_command.h"
#include "server/automation/demo_command.h"
#include "server/builder/builder_command.h"
#include "server/document/list_command.h"
#include "server/tags/explain_command.h"

#include <QApplication>
#include <QCoreApplication>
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

int Usage(const std::vector<Command>& commands, FILE* out) {
    std::fprintf(out, "usage: quillmarks3 COMMAND [ARGS]\n\nCommands:\n");
    for (const auto& c : commands) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
    std::fprintf(out, "\n'quillmarks3 COMMAND --help' describes one command.\n");
    return out == stdout ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The builder's windows need a GUI application; the other commands run without a display.
    bool windows = argc > 1 && std::strcmp(argv[1], "builder") == 0;
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) windows = false;
    std::unique_ptr<QCoreApplication> app(windows ? new QApplication(argc, argv) : new QCoreApplication(argc, argv));
    QStringList args = app->arguments().mid(1);

    const std::vector<Command> commands = {
        {"run", "fill a copy of a template for a patient", qm::RunCommand},
        {"demo", "make the demo practice and say how to use it", qm::DemoCommand},
        {"list", "print every Quillmark of a template", qm::ListCommand},
        {"explain", "show what a Quillmark means", qm::ExplainCommand},
        {"eval", "print the value of a condition or Count expression", qm::EvalCommand},
        {"builder", "the tag builder window beside a view of a template", qm::BuilderCommand},
    };

    if (args.isEmpty()) return Usage(commands, stderr);
    const QString name = args.takeFirst();
    if (name == "--help" || name == "-h" || name == "help") return Usage(commands, stdout);
    for (const auto& c : commands)
        if (name == QLatin1String(c.name)) return c.run(args);
    std::fprintf(stderr, "quillmarks3: unknown command '%s'\n", qPrintable(name));
    return Usage(commands, stderr);
}
