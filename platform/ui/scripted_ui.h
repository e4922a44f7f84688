#pragma once
// A run UI for tests: answers message boxes and the error window from queues and records
// everything a person would have seen.
#include "platform/ui/run_windows.h"

#include <deque>
#include <vector>

namespace ui {

class ScriptedUI : public RunUI {
public:
    // Message boxes: answers and what was shown (an empty queue answers as nobody can).
    ScriptedMessageBoxes boxes;
    // Error window: answers (an empty queue presses the default button, Ignore) and copies
    // of the window as it was shown.
    std::deque<int> errorAnswers;
    std::vector<ErrorWindow> errorsShown;
    // Every change of the progress window, with the window as it was then.
    struct Change {
        ProgressChange change;
        ProgressWindow window;
    };
    std::vector<Change> progressLog;
    // False: the progress window's changes are not kept (a long run's log would cost more than
    // the run itself; benchmarks measure the run).
    bool keepProgress = true;
    // What MakeTopmost answers.
    bool topmostWorks = true;

    int MessageBox(const QString& text, const QString& title, int style) override {
        return boxes.MessageBox(text, title, style);
    }
    void ProgressChanged(const ProgressWindow& window, ProgressChange change) override;
    bool MakeTopmost(WindowId) override { return topmostWorks; }
    int ShowErrorWindow(const ErrorWindow& window) override;

    // The texts written to one status line, in order.
    std::vector<QString> Lines(ProgressChange which) const;
};

}  // namespace ui
