/*
 * Joins and parses the arguments first and touches the spreadsheet only when a path came out; a
 * spreadsheet::Error from any step after that ends in one box and status 1.
 */
#include "launcher/activity_stub.h"

#include "launcher/command_line.h"
#include "platform/spreadsheet/application.h"

namespace qm {

int RunActivityStub(const QStringList& arguments, ui::MessageBoxes& boxes) {
    const QString title = QString::fromLatin1(kActivityStubTitle);
    StubCommand command = ParseStubCommandLine(JoinArguments(arguments));
    if (command.path.isEmpty()) {
        boxes.MessageBox(QStringLiteral("File not found"), title, int{ui::OKOnly} | ui::Critical);
        return 1;
    }
    try {
        spreadsheet::Application excel;
        // Set before Open, because the workbook's macros go by the caption.
        excel.SetCaption(command.print ? QStringLiteral("Qprint") : QStringLiteral("Questionnaire"));
        excel.Workbooks().Open(command.path, false);
        excel.SetVisible(true);
    } catch (const spreadsheet::Error&) {
        boxes.MessageBox(QStringLiteral("Could not open Excel"), title, int{ui::OKOnly} | ui::Critical);
        return 1;
    }
    return 0;
}

}  // namespace qm
