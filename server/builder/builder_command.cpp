/*
 * Opens a letter template in the tag builder window and runs the application's event loop until
 * that window is unloaded. BuilderCommand reads the options and refuses early on a bad template or
 * host; ShowBuilder skips those checks for callers inside the program, and both end in
 * ShowBuilderComposing. That function opens the document, gives a Quillmarks3 object handlers that
 * create and close the window, and starts it with ShowHelper. The document, settings, clock and
 * window are locals there and have to last until the event loop returns.
 */
#include "server/builder/builder_command.h"

#include "platform/core/terminal_text.h"
#include "platform/wordproc/wordproc.h"
#include "server/automation/command_options.h"
#include "server/automation/quillmarks3.h"
#include "server/builder/builder_ui.h"
#include "server/builder/helper_window.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace qm {

namespace {

// The options are declared again in BuilderCommand, so a change to one place needs the same change
// in the other.
const char kBuilderUsage[] =
    "usage: quillmarks3 builder TEMPLATE [--patient ID] [--today YYYY-MM-DD] [--compose]\n"
    "\n"
    "Opens the tag builder window beside a view of the letter template TEMPLATE (.docx, .docm,\n"
    ".dotx, .dotm). Build a Quillmark with live checks against the Nelvia host named by the\n"
    "registry (QUILLMARKS_REGISTRY), Insert it at the template's selection (click in the view to\n"
    "move it), Test the template on a patient, Undo or Keep the result. Save writes the template\n"
    "in place; Exit asks first when there are changes that are not saved. While a Test's fill is\n"
    "shown, Save refuses (Undo the test first) and Exit saves only the template as it was before\n"
    "the Test; Abort during a Test takes the fill back and keeps the template open. The window\n"
    "shows whom Test fills the template for; pick another patient there.\n"
    "\n"
    "  --patient ID   whom Test fills the template for; without it the host is asked which\n"
    "                 patient is selected in its Consultation Manager\n"
    "  --today DATE   the date a Test counts as today (default the system date)\n"
    "  --compose      Insert prints the Quillmark on standard output and closes the window,\n"
    "                 leaving TEMPLATE as it is (the Writer extension inserts it at its cursor);\n"
    "                 closed without Insert, nothing is printed\n";

void Print(FILE* out, const QString& text) { std::fputs(text.toLocal8Bit().constData(), out); }

// A refusal goes to standard error, and on a desktop also into a box: opened from a file
// manager's "Open with" the builder has no terminal where anyone would read it.
int Fail(const QString& message, int status = 1) {
    Print(stderr, QStringLiteral("quillmarks3 builder: %1\n").arg(platform::ForTerminal(message)));
    // A message box needs a QApplication, so the cast comes first; without one the message goes to
    // standard error only. On the offscreen platform nobody could close the box, and the command
    // would hang.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) &&
        QGuiApplication::platformName() != QLatin1String("offscreen"))
        QMessageBox::critical(nullptr, QStringLiteral("Quillmarks Tag Builder"),
                              QStringLiteral("The tag builder cannot start: %1").arg(message));
    return status;
}

}  // namespace

std::unique_ptr<builder::Helper> MakeHelperBesideDocument(RunState& state, std::int32_t patient) {
    auto helper = std::make_unique<builder::Helper>(state, patient);
    // The template's view on the left, the window beside it.
    // The template's view on the left, the window beside it; on a narrow screen (or at a large
    // resolution) the view gives up width first, and the window stays whole on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    builder::DocumentPane* pane = helper->documentPane();
    // The width left for the view after the window and a gap of 8. On a screen 1200 wide with a
    // window of 700 this is 492. A view whose frame is 600 wide around 590 of content is then
    // resized to 492 - 10 = 482, as resize does not count the frame. It does not go below 240.
    const int room = screen.width() - helper->frameGeometry().width() - 8;
    if (room < pane->frameGeometry().width()) pane->resize(std::max(240, room - (pane->frameGeometry().width() - pane->width())), pane->height());
    pane->move(screen.left(), screen.top());
    // The window goes 8 to the right of the view, but no further than keeps it whole on the
    // screen: with the numbers above both limits give 500. When the view is held at 240 the second
    // limit wins, and the window covers part of the view. QRect's right() is the last column
    // inside, hence the 1 added.
    helper->move(std::min(screen.left() + pane->frameGeometry().width() + 8, screen.right() + 1 - helper->frameGeometry().width()),
                 screen.top());
    pane->show();
    return helper;
}

int BuilderCommand(const QStringList& args) {
    platform::CommandLine cli(QStringLiteral("quillmarks3 builder"), QString::fromLatin1(kBuilderUsage));
    AddPatientOption(cli);
    cli.Option({QStringLiteral("today")}, QStringLiteral("DATE"), platform::IsoDate());
    cli.Switch({QStringLiteral("compose")});
    // A value here means the parser has already settled the matter, and it is the exit status.
    // Otherwise the command goes on.
    if (const auto done = cli.Parse(args)) return *done;
    const std::optional<QString> templatePath = cli.OnePositional(QStringLiteral("template"));
    if (!templatePath) return platform::kBadUsage;
    const std::int32_t patient = PatientOption(cli);
    // The template is checked before the host, so a wrong path is reported without asking the host
    // anything.
    if (const QString problem = TemplateProblem(*templatePath); !problem.isEmpty()) return Fail(problem);
    // The host's own status becomes the exit status, unlike a template problem, which gives 1.
    if (const HostProblem host = CheckHost(patient); host.status != 0) return Fail(host.message, host.status);
    return ShowBuilderComposing(*templatePath, patient, cli.Date(QStringLiteral("today")), cli.IsSet(QStringLiteral("compose")));
}

int ShowBuilder(const QString& templatePath, std::int32_t patient, const std::optional<QDate>& today) {
    return ShowBuilderComposing(templatePath, patient, today, false);
}

int ShowBuilderComposing(const QString& templatePath, std::int32_t patient, const std::optional<QDate>& today,
                         bool compose) {
    const QFileInfo info(templatePath);
    // Checked before the document is opened, since creating a window without a QApplication would
    // end the program.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return Fail(QStringLiteral("the builder window needs a display"));

    wordproc::Application word;
    // Points to a document held by the word object above, which therefore has to stay in scope as
    // long as the window uses it.
    wordproc::Document* doc = nullptr;
    try {
        doc = &word.Documents().Open(info.absoluteFilePath());
    } catch (const platform::Error& e) {
        return Fail(QStringLiteral("cannot open the template %1: %2").arg(templatePath, e.description()));
    }

    const RunSettings settings = SettingsFromEnvironment();
    builder::BuilderUI ui;
    const CommandClock commandClock(today);
    const Clock& clock = commandClock.clock();

    std::unique_ptr<builder::Helper> helper;
    Quillmarks3::Handlers handlers;
    // The window is made on the first call only; later calls bring the same one to the front. The
    // handler captures the locals by reference, which holds because exec runs inside this
    // function. A patient of 0 means none was given, and the one on the run state is used.
    handlers.showHelper = [&](RunState& state) {
        if (!helper) {
            helper = MakeHelperBesideDocument(state, patient ? patient : state.PatId);
            // Queued so that quit runs from the event loop, after the window has finished
            // unloading. A direct quit before exec had started would have no effect.
            QObject::connect(helper.get(), &builder::Helper::unloaded, qApp, &QApplication::quit, Qt::QueuedConnection);
            if (compose) {
                // The word processor shows the template itself: the window stands alone at the
                // screen's right, over the document's margin.
                helper->documentPane()->hide();
                const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
                helper->move(screen.right() + 1 - helper->frameGeometry().width(), screen.top());
            }
            if (compose)
                helper->SetComposeHandler([&helper](const QString& quillmark) {
                    // The flush sends the text out before the window closes, so a program reading
                    // the pipe has it at once. Nothing else in this function writes to standard
                    // output, which keeps the Quillmark the only text there.
                    Print(stdout, quillmark + u'\n');
                    std::fflush(stdout);
                    helper->Unload();
                });
        }
        helper->show();
        helper->raise();
        helper->activateWindow();
    };
    handlers.closeHelper = [&](RunState&) {
        // Without a window there is nothing to unload, so a close that comes before the first show
        // does nothing.
        if (helper) helper->Unload();
    };
    Quillmarks3 object(ui, clock, settings, handlers);
    object.ShowHelper(doc);
    // Blocks until the quit that follows the window's unloading; its value is the command's exit
    // status.
    return QApplication::exec();
}

}  // namespace qm
