// moodquest: the Hospital Anxiety and Depression Scale, one statement at a time; the result is
// shown, printed and left on the clipboard to be pasted into a letter.
#include "platform/core/command_line.h"
#include "questionnaire/clipboard_keeper.h"
#include "questionnaire/form1.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "usage: moodquest [--help | --version]\n"
    "\n"
    "Asks the fourteen statements of the Hospital Anxiety and Depression Scale in a window, then\n"
    "shows the anxiety and depression scores with their grading, prints the result line on\n"
    "standard output and leaves it on the clipboard (after the program ends, too).\n"
    "Keys 1 to 4 pick an answer, Enter goes on.\n"
    "\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 with a result, 1 when the window was closed before the end or the command\n"
    "line was wrong, 2 without a display.\n";

// Message boxes as windows. Lines of a message may be split by a carriage return alone.
class WindowBoxes : public ui::MessageBoxes {
public:
    int MessageBox(const QString& text, const QString& title, int style) override {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        switch (ui::IconOf(style)) {
        case ui::Critical: icon = QMessageBox::Critical; break;
        case ui::Question: icon = QMessageBox::Question; break;
        case ui::Exclamation: icon = QMessageBox::Warning; break;
        case ui::Information: icon = QMessageBox::Information; break;
        default: break;
        }
        QString shown = text;
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        QMessageBox box(icon, title, shown, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return ui::OK;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], qm::kHoldClipboardArgument) == 0) return qm::RunClipboardHolder();
    QCoreApplication::setApplicationVersion(QStringLiteral(QM_VERSION));
    // Read before any window-system connection, so that --help and --version work anywhere.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    platform::CommandLine cli(QStringLiteral("moodquest"), QString::fromLatin1(kUsage));
    if (const auto done = cli.Parse(arguments)) return *done;
    if (!cli.Positional().isEmpty())
        return cli.Refuse(QStringLiteral("unexpected argument %1").arg(cli.Positional().front()));

    // Without this check the window system's plug-in would abort with a less helpful message.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs("moodquest: no display to show the questionnaire on (DISPLAY is not set)\n", stderr);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(qm::kMoodquestTitle));
    WindowBoxes boxes;
    qm::Form1 form(boxes);
    form.Load();
    form.exec();
    if (form.Result().isEmpty()) return 1;

    std::printf("%s\n", form.Result().toUtf8().constData());
    std::fflush(stdout);
    if (qm::KeepClipboardAfterExit(form.Result(), QCoreApplication::applicationFilePath()) ==
        qm::ClipboardKeeping::Failed)
        std::fprintf(stderr, "moodquest: the result could not be kept on the clipboard after exit\n");
    return 0;
}
