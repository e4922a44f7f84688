#pragma once
// PatientDetails: the patient's demographic, registration, address and contact details,
// read once per run into the text store PatientDetail (entries below) and a one-patient
// in-memory recordset (first row: every detail; further rows: further contact numbers).
//
// PatientDetail entries: 1 house name, 2 house number + " ", 3 house number and road,
// 4 locality, 5 town, 6 county, 7 postcode, 8 whole address, 9 home telephone, 10 mobile,
// 11 relative's telephone, 14 e-mail, 15 title, 16 forename, 17 middle name, 18 surname,
// 19 date of birth, 20 age, 21 sex, 22 CHI number, 23 NHS number, 24 preferred pharmacy,
// 25 registered GP, 26 usual GP, 27 most-seen GP, 28 date accepted.
#include "server/details/details_context.h"

#include <QString>
#include <QVariant>
#include <array>

namespace qm {

// The recordset's fields in order, with their sizes.
struct DetailField {
    const char* name;
    int size;
};
extern const std::array<DetailField, 31> kPatientDetailFields;

// Where each host telephone category is filed: recordset field and store entry (-1: none).
struct ContactKind {
    const char* category;
    const char* field;
    int entry;
};
extern const std::array<ContactKind, 9> kContactKinds;

// Age in completed years on `at` (a birthday not yet reached this year does not count).
int CompletedYears(const QDate& birth, const QDate& at);

// Fills ctx.PatientDetail for ctx.PatId and builds the details recordset in `recordset`.
// Failures go to the run's reporter under "PatientDetails".
void PatientDetails(DetailsContext& ctx, ado::RecordsetPtr& recordset);

// The patient's forename and surname as a run found them ("" before any run).
QString PatientName(const DetailStore& detail);

// Files one contact number: the store entry keeps the first (newest) number of its kind; the
// recordset keeps every distinct number of the kind, one per row, adding rows as needed.
void StoreContact(DetailsContext& ctx, int entry, const QString& number, const QString& field, ado::Recordset& recordset);

// The display text of a coded host value through the provider's naming function `function`
// (PICK, STAFF, ...): proper case; Null when unknown and noFallback; otherwise "" when
// unknown, or " " when only the code's category is known. Failures go to the reporter under
// "GetDBOentry".
QVariant GetDBOentry(DetailsContext& ctx, const QString& code, const QString& function, bool noFallback);

}  // namespace qm
