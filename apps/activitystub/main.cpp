// activitystub WORKBOOK [/print]: opens a questionnaire workbook in the spreadsheet.
#include "launcher/activity_stub.h"
#include "platform/core/command_line.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <memory>

namespace {

const char kUsage[] =
    "usage: activitystub [--] \"WORKBOOK\" [/print]\n"
    "\n"
    "Opens the questionnaire workbook in the spreadsheet program, whose window caption reads\n"
    "\"Qprint\" with /print and \"Questionnaire\" otherwise (handed to the workbook's macros in\n"
    "QUILLMARKS_SPREADSHEET_CAPTION).\n"
    "\n"
    "The spreadsheet program is the command line in QUILLMARKS_SPREADSHEET (default:\n"
    "soffice --calc); the workbook's path is added as its last argument.\n"
    "Problems are shown in a message box on a display, on standard error without one.\n"
    "A workbook path that begins with '-' goes after '--'.\n"
    "\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 the workbook was handed over, 1 it was not.\n";

// The offscreen and minimal platforms count as no display even when DISPLAY is set, because a
// message box there could be neither seen nor closed and exec() would go on waiting.
// QT_QPA_PLATFORM=offscreen with DISPLAY=:0 therefore gives false. Other platforms still need one
// of the two display variables, and an empty one counts as unset.
bool HasDisplay() {
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal")) return false;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

class WindowBoxes : public ui::MessageBoxes {
public:
    int MessageBox(const QString& text, const QString& title, int style) override {
        // Of the style only the icon counts here: whatever is not Critical shows as Information.
        // The single OK button makes OK the answer however the box is closed.
        QMessageBox::Icon icon = ui::IconOf(style) == ui::Critical ? QMessageBox::Critical : QMessageBox::Information;
        QMessageBox box(icon, title, text, QMessageBox::Ok);
        box.exec();
        return ui::OK;
    }
};

class ConsoleBoxes : public ui::MessageBoxes {
public:
    int MessageBox(const QString& text, const QString& title, int style) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
        // Nobody can answer on standard error, so the result is derived from the style without
        // waiting for input.
        return ui::UnansweredResult(style);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationVersion(QStringLiteral(QM_VERSION));
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    // The standard options come out first; what is left is read by the launcher's own rules
    // (quoted path, /print), which a workbook's caller relies on.
    platform::CommandLine cli(QStringLiteral("activitystub"), QString::fromLatin1(kUsage));
    if (const auto done = cli.Parse(arguments)) return *done;
    arguments = cli.Positional();

    // Declared before boxes, so the application object is destroyed after them.
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<ui::MessageBoxes> boxes;
    if (HasDisplay()) {
        // QApplication aborts the process when it cannot reach a window system, hence the
        // HasDisplay() test first; QCoreApplication needs none.
        app = std::make_unique<QApplication>(argc, argv);
        boxes = std::make_unique<WindowBoxes>();
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
        boxes = std::make_unique<ConsoleBoxes>();
    }
    return qm::RunActivityStub(arguments, *boxes);
}
