#include "platform/ui/console_ui.h"

#include "platform/core/terminal_text.h"

#include <QStringList>

#include <unistd.h>

#include <vector>

namespace ui {

namespace {

struct Button {
    QChar key;
    const char* label;
    Answer answer;
};

std::vector<Button> ButtonsFor(int style) {
    switch (ButtonsOf(style)) {
    case OKCancel:
        return {{'o', "[O]K", OK}, {'c', "[C]ancel", Cancel}};
    case AbortRetryIgnore:
        return {{'a', "[A]bort", Abort}, {'r', "[R]etry", Retry}, {'i', "[I]gnore", Ignore}};
    case YesNoCancel:
        return {{'y', "[Y]es", Yes}, {'n', "[N]o", No}, {'c', "[C]ancel", Cancel}};
    case YesNo:
        return {{'y', "[Y]es", Yes}, {'n', "[N]o", No}};
    case RetryCancel:
        return {{'r', "[R]etry", Retry}, {'c', "[C]ancel", Cancel}};
    default:
        return {{'o', "[O]K", OK}};
    }
}

const char* AnswerName(int answer) {
    switch (answer) {
    case OK: return "OK";
    case Cancel: return "Cancel";
    case Abort: return "Abort";
    case Retry: return "Retry";
    case Ignore: return "Ignore";
    case Yes: return "Yes";
    case No: return "No";
    default: return "?";
    }
}

// Multi-line captions read better indented under their heading.
QString Indented(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return QStringLiteral("  ") + t.replace(QLatin1Char('\n'), QStringLiteral("\n  "));
}

}  // namespace

std::optional<ErrorPolicy> ParseErrorPolicy(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("abort")) return ErrorPolicy::Abort;
    if (t == QLatin1String("retry")) return ErrorPolicy::Retry;
    if (t == QLatin1String("ignore")) return ErrorPolicy::Ignore;
    return std::nullopt;
}

bool ConsoleIsInteractive() { return isatty(STDIN_FILENO) && isatty(STDERR_FILENO); }

ConsoleUI::ConsoleUI(ConsoleOptions options) : options_(options) {}

void ConsoleUI::Print(const QString& text) {
    // Quillmark text, SQL and host data reach these windows; only our own line breaks and tabs
    // reach the terminal as they are.
    std::fputs(platform::ForTerminal(text, QStringLiteral("\n\t")).toLocal8Bit().constData(), options_.out);
    std::fflush(options_.out);
}

std::optional<QString> ConsoleUI::ReadAnswer() {
    char buf[256];
    if (!std::fgets(buf, sizeof buf, options_.in)) return std::nullopt;
    return QString::fromLocal8Bit(buf).trimmed();
}

int ConsoleUI::MessageBox(const QString& text, const QString& title, int style) {
    Print(QStringLiteral("\n[%1]\n%2\n").arg(title, Indented(text)));
    const auto buttons = ButtonsFor(style);
    if (!options_.interactive) {
        const int answer = UnansweredResult(style);
        Print(QStringLiteral("  (nobody to answer: %1)\n").arg(QLatin1String(AnswerName(answer))));
        return answer;
    }
    // The classic default-button bits pick which button Enter presses.
    const std::size_t defaultIndex = std::min<std::size_t>((style >> 8) & 3, buttons.size() - 1);
    QStringList labels;
    for (const auto& b : buttons) labels << QLatin1String(b.label);
    for (;;) {
        Print(labels.join(QLatin1Char('/')) + QStringLiteral("? "));
        auto line = ReadAnswer();
        if (!line) return UnansweredResult(style);
        if (line->isEmpty()) return buttons[defaultIndex].answer;
        const QChar c = line->at(0).toLower();
        for (const auto& b : buttons)
            if (b.key == c) return b.answer;
    }
}

void ConsoleUI::ProgressChanged(const ProgressWindow& window, ProgressChange change) {
    if (!options_.verbose) return;
    switch (change) {
    case ProgressChange::Message:
        Print(QStringLiteral("status: %1\n").arg(window.lblMessage));
        break;
    case ProgressChange::Sql:
        Print(QStringLiteral("sql: %1\n").arg(window.lblSQL));
        break;
    case ProgressChange::Quillmark:
        Print(QStringLiteral("quillmark: %1\n").arg(window.lblQuillmark));
        break;
    default:
        break;
    }
}

int ConsoleUI::PolicyAnswer(const ErrorWindow& window) {
    switch (options_.onError) {
    case ErrorPolicy::Abort:
        return Abort;
    case ErrorPolicy::Ignore:
        return Ignore;
    case ErrorPolicy::Retry:
        break;
    }
    // The same failure shown again is the same step failing again, even when other failures come
    // between: retrying a step runs the steps inside it again, and their own failures are shown
    // (and given up on) before the outer step fails once more. Counting only failures in a row
    // would retry such a step for ever.
    const QString failure = window.ErrTitle + QLatin1Char('\n') + window.ErrDetails + QLatin1Char('\n') + window.errSQL;
    if (retries_.size() > 1000) retries_.clear();  // a long run of distinct failures: start afresh
    if (++retries_[failure] > options_.maxPolicyRetries) {
        Print(QStringLiteral("  (still failing after %1 retries: ignoring this step)\n").arg(options_.maxPolicyRetries));
        retries_.remove(failure);
        return Ignore;
    }
    return Retry;
}

int ConsoleUI::ShowErrorWindow(const ErrorWindow& window) {
    ++errorsShown_;
    QString text = QStringLiteral("\n[%1]\n%2\n%3\n").arg(window.caption, Indented(window.ErrTitle), Indented(window.ErrDetails));
    if (!window.errSQL.isEmpty()) text += QStringLiteral("  SQL: %1\n").arg(window.errSQL);
    // The window's foot: where to send the details, the system information and the version.
    for (const QString& line : {window.lblHelp, window.SysINfo, window.lblQuillmarks})
        if (!line.isEmpty()) text += Indented(line) + QLatin1Char('\n');
    Print(text);

    int answer = Ignore;
    if (options_.interactive) {
        answer = 0;
        while (answer == 0) {
            Print(QStringLiteral("[A]bort/[R]etry/[I]gnore? "));
            auto line = ReadAnswer();
            if (!line) {
                answer = PolicyAnswer(window);
                break;
            }
            if (line->isEmpty()) answer = Ignore;  // the window's default button
            else if (line->at(0).toLower() == QLatin1Char('a')) answer = Abort;
            else if (line->at(0).toLower() == QLatin1Char('r')) answer = Retry;
            else if (line->at(0).toLower() == QLatin1Char('i')) answer = Ignore;
        }
    } else {
        answer = PolicyAnswer(window);
        Print(QStringLiteral("  (on error: %1)\n").arg(QLatin1String(AnswerName(answer))));
    }
    if (answer == Ignore) ++errorsIgnored_;
    return answer;
}

}  // namespace ui
