/*
 * Stands in for the person at the windows; the log copies the window at each change, so Lines can
 * later read back a text as it stood then.
 */
#include "platform/ui/scripted_ui.h"

namespace ui {

void ScriptedUI::ProgressChanged(const ProgressWindow& window, ProgressChange change) {
    if (keepProgress) progressLog.push_back({change, window});
}

int ScriptedUI::ShowErrorWindow(const ErrorWindow& window) {
    errorsShown.push_back(window);
    if (errorAnswers.empty()) return Ignore;
    const int a = errorAnswers.front();
    errorAnswers.pop_front();
    // Passed on as queued; RunWindows::ShowErrorModal turns a value other than 3, 4 or 5 into
    // Ignore.
    return a;
}

std::vector<QString> ScriptedUI::Lines(ProgressChange which) const {
    std::vector<QString> out;
    for (const auto& c : progressLog) {
        if (c.change != which) continue;
        switch (which) {
        case ProgressChange::Message: out.push_back(c.window.lblMessage); break;
        case ProgressChange::Sql: out.push_back(c.window.lblSQL); break;
        case ProgressChange::Quillmark: out.push_back(c.window.lblQuillmark); break;
        case ProgressChange::Company: out.push_back(c.window.lblCompanyProduct); break;
        // SetPathName also reports Caption, so it adds the current caption here, not the path.
        default: out.push_back(c.window.caption); break;
        }
    }
    return out;
}

}  // namespace ui
