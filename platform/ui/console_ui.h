#pragma once
// The run UI of the command line: status lines on stderr when asked (--verbose), the error
// window printed with its label, Quillmark, error and SQL, and questions prompted on a
// terminal. Without a terminal nobody can answer: the error window takes the --on-error
// policy and a question takes Cancel or No, so an unattended run never waits or loops.
#include "platform/ui/run_windows.h"

#include <QHash>
#include <QString>
#include <cstdio>
#include <optional>

namespace ui {

enum class ErrorPolicy { Abort, Retry, Ignore };

// "abort", "retry" or "ignore" (any case); nothing for anything else.
std::optional<ErrorPolicy> ParseErrorPolicy(const QString& text);

// True when both standard input and standard error are terminals.
bool ConsoleIsInteractive();

struct ConsoleOptions {
    bool verbose = false;
    // What the error window answers when nobody can; Ignore is the window's default button.
    ErrorPolicy onError = ErrorPolicy::Ignore;
    bool interactive = false;
    std::FILE* in = stdin;
    std::FILE* out = stderr;
    // A Retry policy gives up on a step after this many retries in a row and ignores it.
    int maxPolicyRetries = 3;
};

class ConsoleUI : public RunUI {
public:
    explicit ConsoleUI(ConsoleOptions options);

    int MessageBox(const QString& text, const QString& title, int style) override;
    void ProgressChanged(const ProgressWindow& window, ProgressChange change) override;
    int ShowErrorWindow(const ErrorWindow& window) override;

    int errorsShown() const { return errorsShown_; }
    int errorsIgnored() const { return errorsIgnored_; }

private:
    void Print(const QString& text);
    // One line from the terminal, trimmed; nothing at end of input.
    std::optional<QString> ReadAnswer();
    int PolicyAnswer(const ErrorWindow& window);

    ConsoleOptions options_;
    int errorsShown_ = 0;
    int errorsIgnored_ = 0;
    QHash<QString, int> retries_;  // failures retried by the policy and not yet given up
};

}  // namespace ui
