#pragma once
// Message boxes with the classic style and answer numbers, so engine code can say
// exactly what the original dialogs said and asked.
#include <QString>
#include <deque>
#include <vector>

namespace ui {

// Style = buttons + icon.
enum Buttons : int { OKOnly = 0, OKCancel = 1, AbortRetryIgnore = 2, YesNoCancel = 3, YesNo = 4, RetryCancel = 5 };
enum Icon : int { NoIcon = 0, Critical = 16, Question = 32, Exclamation = 48, Information = 64 };
enum Answer : int { OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

inline int ButtonsOf(int style) { return style & 0x0F; }
inline int IconOf(int style) { return style & 0x70; }

// What a box answers when nobody can answer it: never a choice that goes on or loops.
Answer UnansweredResult(int style);

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual int MessageBox(const QString& text, const QString& title, int style) = 0;
};

// Answers from a queue and records every box shown; an empty queue answers as nobody can.
class ScriptedMessageBoxes : public MessageBoxes {
public:
    struct Shown {
        QString text;
        QString title;
        int style;
    };
    std::deque<int> answers;
    std::vector<Shown> shown;
    int MessageBox(const QString& text, const QString& title, int style) override;
};

}  // namespace ui
