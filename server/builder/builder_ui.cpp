/*
 * Shows a run's messages and errors as modal Qt dialogs and answers in the run's own codes, not
 * Qt's. One style number carries both the icon and the button set, which ui::IconOf and
 * ui::ButtonsOf take out of it. Error windows go through MessageBox too, so the buttons are
 * handled in one place.
 */
#include "server/builder/builder_ui.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace qm::builder {

int BuilderUI::MessageBox(const QString& text, const QString& title, int style) {
    QMessageBox box;
    box.setWindowTitle(title);
    box.setText(text);
    switch (ui::IconOf(style)) {
    case ui::Critical: box.setIcon(QMessageBox::Critical); break;
    case ui::Question: box.setIcon(QMessageBox::Question); break;
    case ui::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case ui::Information: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    struct Choice {
        QMessageBox::StandardButton button;
        int answer;
    };
    // One table serves both ways: it fills the dialog's buttons and later turns the pressed button
    // back into the run's answer.
    std::vector<Choice> choices;
    switch (ui::ButtonsOf(style)) {
    case ui::OKCancel: choices = {{QMessageBox::Ok, ui::OK}, {QMessageBox::Cancel, ui::Cancel}}; break;
    case ui::AbortRetryIgnore:
        choices = {{QMessageBox::Abort, ui::Abort}, {QMessageBox::Retry, ui::Retry}, {QMessageBox::Ignore, ui::Ignore}};
        break;
    case ui::YesNoCancel:
        choices = {{QMessageBox::Yes, ui::Yes}, {QMessageBox::No, ui::No}, {QMessageBox::Cancel, ui::Cancel}};
        break;
    case ui::YesNo: choices = {{QMessageBox::Yes, ui::Yes}, {QMessageBox::No, ui::No}}; break;
    case ui::RetryCancel: choices = {{QMessageBox::Retry, ui::Retry}, {QMessageBox::Cancel, ui::Cancel}}; break;
    default: choices = {{QMessageBox::Ok, ui::OK}}; break;
    }
    QMessageBox::StandardButtons buttons;
    for (const Choice& c : choices) buttons |= c.button;
    box.setStandardButtons(buttons);
    const int pressed = box.exec();
    for (const Choice& c : choices)
        if (pressed == c.button) return c.answer;
    // Reached when the result matches no offered button; the answer then depends on the style
    // alone.
    return ui::UnansweredResult(style);
}

void BuilderUI::ProgressChanged(const ui::ProgressWindow&, ui::ProgressChange) {
    // User input is held back so that a click or key cannot start another action in the middle of
    // the run; painting still goes on.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

int BuilderUI::ShowErrorWindow(const ui::ErrorWindow& window) {
    const QString text = window.ErrTitle + QStringLiteral("\n") + window.ErrDetails +
                         (window.errSQL.isEmpty() ? QString() : QStringLiteral("\n\n") + window.errSQL);
    const int answer = MessageBox(text, window.caption, int(ui::AbortRetryIgnore) | int(ui::Critical));
    // Whatever is not Abort or Retry counts as Ignore, so the caller gets one of three answers.
    return answer == ui::Abort || answer == ui::Retry ? answer : ui::Ignore;
}

}  // namespace qm::builder
