/*
 * Picks the answer for a box nobody can answer, which the scripted boxes fall back on once their
 * queue is empty.
 */
#include "platform/ui/message_box.h"

namespace ui {

Answer UnansweredResult(int style) {
    switch (ButtonsOf(style)) {
    case OKOnly:
        return OK;
    case AbortRetryIgnore:
        return Abort;
    case YesNo:
        return No;
    // RetryCancel lands here too, so it gives up instead of retrying.
    default:
        return Cancel;
    }
}

int ScriptedMessageBoxes::MessageBox(const QString& text, const QString& title, int style) {
    shown.push_back({text, title, style});
    if (answers.empty()) return UnansweredResult(style);
    int a = answers.front();
    answers.pop_front();
    return a;
}

}  // namespace ui
