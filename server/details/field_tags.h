#pragma once
// The Patient. and Practice. field Quillmarks: one detail of the patient or the practice in
// place of the tag, or (inside an If condition) a patient value to compare.
#include "server/details/details_context.h"

#include <functional>

namespace qm {

// Writes text in place of the selected Quillmark (the document layer's ReplaceSelectionText).
using WriteText = std::function<void(const QString&)>;

// In a condition: the value to compare ("age": the age; "sex": 2 female, 1 male, 0 other;
// an entry number 0-28: "1" when that entry is set, else "0"; any other word "False").
// Otherwise writes the field named by `word` from the details recordset's first row (tel,
// house, road and local are aliases) and returns "False"; an unknown field writes nothing.
QString PatientField(const DetailStore& PatientDetail, const QString& word, bool inCondition,
                     const ado::RecordsetPtr& recordset, const WriteText& write);

// Writes the practice detail named by the word after the first point (name, house, road,
// local, town, county, postcode, address, tel, fax; lower case only); otherwise nothing.
void PracticeField(const DetailStore& PracticeDetail, const QString& word, const WriteText& write);

}  // namespace qm
