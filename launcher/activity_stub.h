#pragma once
// The launcher itself: parse the command line, start the spreadsheet with its caption set for
// the workbook's macros ("Qprint" or "Questionnaire"), open the workbook and show it.
#include "platform/ui/message_box.h"

#include <QStringList>

namespace qm {

inline constexpr const char* kActivityStubTitle = "activitystub";

// Runs the launcher on the program's arguments (without the program name). Problems are told in
// an error box; returns the exit status: 0 when the workbook was handed to the spreadsheet,
// 1 when the path was missing or the spreadsheet could not open it.
int RunActivityStub(const QStringList& arguments, ui::MessageBoxes& boxes);

}  // namespace qm
