/*
 * Steps through the coloured Quillmarks of the current story and writes patient or practice values
 * over those it knows. MoveToColour is first called with its flag true, then once for each turn of
 * the loop until it returns false; position and tag carry over between the calls.
 */
#include "server/automation/field_tag_pass.h"

#include "platform/wordproc/wordproc.h"
#include "server/details/field_tags.h"
#include "server/details/patient_details.h"
#include "server/document/move_to_colour.h"
#include "server/tags/tag_parser.h"

namespace qm {

void FieldTagPass(RunState& s, ado::RecordsetPtr& recordset) {
    if (!s.Quilly) return;
    wordproc::Application& app = s.Quilly->Application();
    TagPosition position;
    QString tag;
    MoveToColour(app, position, tag, true, kQuillmarkColour, s.reporter);
    // Text that does not fit the pattern, such as an empty field, gives an invalid QDate and no
    // error.
    const QDate dob = QDate::fromString(s.PatientDetail[19], QStringLiteral("dd/MM/yyyy"));
    const TagParseContext context{s.clock.Today(), dob, s.reporter};
    auto write = [&app](const QString& text) { ReplaceSelectionText(app, text); };
    while (MoveToColour(app, position, tag, false, 0, s.reporter)) {
        s.ShowCurrentQuillmark(tag);
        ParsedTag parsed;
        parsed.ResetParsedFields();
        GetEntityETC(tag.trimmed(), parsed, context);
        const QString name = parsed.EntityName.toLower();
        if (name == QLatin1String("patient")) PatientField(s.PatientDetail, parsed.SortWord, false, recordset, write);
        else if (name == QLatin1String("practice")) PracticeField(s.PracticeDetail, parsed.SortWord, write);
        app.Selection().Collapse(wordproc::wdCollapseEnd);
    }
}

}  // namespace qm
