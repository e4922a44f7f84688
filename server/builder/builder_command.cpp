#include "server/builder/builder_command.h"

#include "platform/registry/registry.h"
#include "platform/wordproc/wordproc.h"
#include "server/automation/quillmarks3.h"
#include "server/builder/builder_ui.h"
#include "server/builder/helper_window.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QScreen>
#include <cstdio>
#include <memory>

namespace qm {

namespace {

const char kBuilderUsage[] =
    "usage: quillmarks3 builder TEMPLATE [--patient ID] [--today YYYY-MM-DD]\n"
    "\n"
    "Opens the tag builder window beside a view of the letter template TEMPLATE (.docx, .docm,\n"
    ".dotx, .dotm). Build a Quillmark with live checks against the Nelvia host named by the\n"
    "registry (QUILLMARKS_REGISTRY), Insert it at the template's selection (click in the view to\n"
    "move it), Test the template on a patient, Undo or Keep the result. Save writes the template\n"
    "in place; Exit asks first when there are changes that are not saved.\n"
    "\n"
    "  --patient ID   whom Test fills the template for; without it the host is asked which\n"
    "                 patient is selected in its Consultation Manager\n"
    "  --today DATE   the date a Test counts as today (default the system date)\n";

void Print(FILE* out, const QString& text) { std::fputs(text.toLocal8Bit().constData(), out); }

int Fail(const QString& message) {
    Print(stderr, QStringLiteral("quillmarks3 builder: %1\n").arg(message));
    return 1;
}

}  // namespace

int BuilderCommand(const QStringList& argsIn) {
    if (argsIn.contains(QLatin1String("--help")) || argsIn.contains(QLatin1String("-h"))) {
        Print(stdout, QString::fromLatin1(kBuilderUsage));
        return 0;
    }
    QStringList args = argsIn;
    QString templatePath;
    std::int32_t patient = 0;
    std::optional<QDate> today;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--patient")) {
            bool ok = false;
            const qlonglong id = args.isEmpty() ? 0 : args.takeFirst().toLongLong(&ok);
            if (!ok || id < 1 || id > INT32_MAX) return Fail(QStringLiteral("--patient needs a patient id (a whole number from 1)"));
            patient = static_cast<std::int32_t>(id);
        } else if (a == QLatin1String("--today")) {
            const QDate d = args.isEmpty() ? QDate() : QDate::fromString(args.takeFirst(), Qt::ISODate);
            if (!d.isValid()) return Fail(QStringLiteral("--today needs a date YYYY-MM-DD"));
            today = d;
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            return Fail(QStringLiteral("unknown option %1 (see 'quillmarks3 builder --help')").arg(a));
        } else if (templatePath.isEmpty()) {
            templatePath = a;
        } else {
            return Fail(QStringLiteral("only one template may be given"));
        }
    }
    if (templatePath.isEmpty()) return Fail(QStringLiteral("no template given (see 'quillmarks3 builder --help')"));
    const QFileInfo info(templatePath);
    static const QStringList kinds = {QStringLiteral("docx"), QStringLiteral("docm"), QStringLiteral("dotx"), QStringLiteral("dotm")};
    if (!info.isFile() || !info.isReadable()) return Fail(QStringLiteral("cannot read the template %1").arg(templatePath));
    if (!kinds.contains(info.suffix().toLower()))
        return Fail(QStringLiteral("%1 is not a word-processor document (.docx, .docm, .dotx, .dotm)").arg(templatePath));
    if (HostDataDirectory().isEmpty())
        return Fail(QStringLiteral("no Nelvia host is configured: the registry (%1) has no SystemInformationPath; "
                                   "make one with 'quillmarks3 demo' and set QUILLMARKS_REGISTRY")
                        .arg(registry::RegistryFilePath()));
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return Fail(QStringLiteral("the builder window needs a display"));

    wordproc::Application word;
    wordproc::Document* doc = nullptr;
    try {
        doc = &word.Documents().Open(info.absoluteFilePath());
    } catch (const platform::Error& e) {
        return Fail(QStringLiteral("cannot open the template %1: %2").arg(templatePath, e.description()));
    }

    const auto env = QProcessEnvironment::systemEnvironment();
    RunSettings settings;
    if (env.contains(QStringLiteral("QUILLMARKS_TEMPLATE_PASSWORD")))
        settings.protectionPassword = env.value(QStringLiteral("QUILLMARKS_TEMPLATE_PASSWORD"));
    settings.developerDomain = env.value(QStringLiteral("QUILLMARKS_DEVELOPER_DOMAIN"));
    settings.developerUser = env.value(QStringLiteral("QUILLMARKS_DEVELOPER_USER"));
    builder::BuilderUI ui;
    SystemClock systemClock;
    std::optional<FixedClock> fixedClock;
    if (today) fixedClock.emplace(*today);
    const Clock& clock = fixedClock ? static_cast<const Clock&>(*fixedClock) : systemClock;

    std::unique_ptr<builder::Helper> helper;
    Quillmarks3::Handlers handlers;
    handlers.showHelper = [&](RunState& state) {
        if (!helper) {
            helper = std::make_unique<builder::Helper>(state, patient ? patient : state.PatId);
            QObject::connect(helper.get(), &builder::Helper::unloaded, qApp, &QApplication::quit, Qt::QueuedConnection);
            // The template's view on the left, the window beside it.
            const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
            builder::DocumentPane* pane = helper->documentPane();
            pane->move(screen.left(), screen.top());
            helper->move(screen.left() + pane->frameGeometry().width() + 8, screen.top());
            pane->show();
        }
        helper->show();
        helper->raise();
        helper->activateWindow();
    };
    handlers.closeHelper = [&](RunState&) {
        if (helper) helper->Unload();
    };
    Quillmarks3 object(ui, clock, settings, handlers);
    object.ShowHelper(doc);
    return QApplication::exec();
}

}  // namespace qm
