#include "server/automation/batch_run.h"

#include "platform/core/command_line.h"
#include "server/automation/command_options.h"
#include "server/automation/letter_fill.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <iostream>
#include <string>

namespace qm {

namespace {

// The console UI without a terminal, with the first error kept for the report: nobody reads a
// worker's error output.
class WorkerUI : public ui::ConsoleUI {
public:
    using ConsoleUI::ConsoleUI;
    int ShowErrorWindow(const ui::ErrorWindow& window) override {
        if (firstError.isEmpty())
            firstError = QStringList{window.ErrTitle.simplified(), window.ErrDetails.simplified()}.join(QStringLiteral(": "));
        return ConsoleUI::ShowErrorWindow(window);
    }
    QString firstError;
};

const char* EndedName(LetterResult::Ended ended) {
    switch (ended) {
    case LetterResult::Ended::Saved: return "saved";
    case LetterResult::Ended::Aborted: return "aborted";
    default: return "failed";
    }
}

}  // namespace

int BatchWorkerCommand(const QStringList& args) {
    platform::CommandLine cli(QStringLiteral("quillmarks3 run-worker"),
                              QStringLiteral("usage: quillmarks3 run-worker TEMPLATE [--on-error WHAT] [--today DATE]\n\n"
                                             "The letter filler of 'quillmarks3 run --patients'; not for use by hand.\n"));
    cli.Option({QStringLiteral("on-error")}, QStringLiteral("WHAT"),
               [](const QString& v) { return ui::ParseErrorPolicy(v) ? QString() : QStringLiteral("needs abort, retry or ignore"); });
    cli.Option({QStringLiteral("today")}, QStringLiteral("DATE"), platform::IsoDate());
    if (const auto done = cli.Parse(args)) return *done;
    const std::optional<QString> templatePath = cli.OnePositional(QStringLiteral("template"));
    if (!templatePath) return platform::kBadUsage;
    ui::ConsoleOptions console;
    if (const auto policy = cli.OptionalValue(QStringLiteral("on-error"))) console.onError = *ui::ParseErrorPolicy(*policy);
    console.interactive = false;
    console.in = nullptr;
    console.out = std::fopen("/dev/null", "w");
    if (!console.out) return 1;
    const CommandClock commandClock(cli.Date(QStringLiteral("today")));
    const RunSettings settings = SettingsFromEnvironment();

    std::string line;
    while (std::getline(std::cin, line)) {
        const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        const auto patient = static_cast<std::int32_t>(request.value(QStringLiteral("patient")).toInteger());
        const QString out = request.value(QStringLiteral("out")).toString();
        WorkerUI ui(console);
        LetterResult result;
        if (patient <= 0 || out.isEmpty()) result.message = QStringLiteral("a request without a patient or a letter name");
        else result = FillLetter(*templatePath, patient, out, ui, commandClock.clock(), settings);
        QString message = result.message;
        if (message.isEmpty() && !ui.firstError.isEmpty()) message = ui.firstError;
        const QJsonObject answer{{QStringLiteral("patient"), patient},
                                 {QStringLiteral("ended"), QLatin1String(EndedName(result.ended))},
                                 {QStringLiteral("errors"), result.errorsIgnored},
                                 {QStringLiteral("unanswered"), static_cast<int>(result.unanswered.size())},
                                 {QStringLiteral("name"), result.patientName},
                                 {QStringLiteral("message"), message}};
        std::cout << QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString() << '\n' << std::flush;
    }
    std::fclose(console.out);
    return 0;
}

}  // namespace qm
