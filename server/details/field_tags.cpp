/*
 * Answers the patient and practice field tags from what the details procedures gathered.
 * PatientField returns a value for an If condition from the text store, or else writes a field of
 * the details recordset; PracticeField only writes, from the practice store. Text reaches the
 * document through the write callback, which a condition does not call.
 */
#include "server/details/field_tags.h"

namespace qm {

QString PatientField(const DetailStore& PatientDetail, const QString& word, bool inCondition,
                     const ado::RecordsetPtr& recordset, const WriteText& write) {
    if (inCondition) {
        const QString w = word.toLower();
        if (w == QLatin1String("age")) return PatientDetail[20];
        if (w == QLatin1String("sex")) {
            const QString sex = PatientDetail[21].toLower();
            // Compares the display text that PatientDetails stored, so the result depends on the
            // host's wording; an empty or different text gives "0".
            return sex == QLatin1String("female") ? QStringLiteral("2") : sex == QLatin1String("male") ? QStringLiteral("1") : QStringLiteral("0");
        }
        bool whole = false;
        const int n = word.toInt(&whole);
        // The range matches the 29 entries of DetailStore; "29" falls through to "False" instead
        // of reading past the end.
        if (whole && n >= 0 && n <= 28) return PatientDetail[n].isEmpty() ? QStringLiteral("0") : QStringLiteral("1");
        return QStringLiteral("False");
    }
    // Outside a condition nothing here may stop the run: an error just leaves the tag as it is.
    try {
        if (!recordset) return QStringLiteral("False");
        // StoreContact can leave the recordset on a later row that holds only further contact
        // numbers, so the first row is selected again before reading.
        recordset->MoveFirst();
        const QString w = word.toLower();
        QString field = word;
        if (w == QLatin1String("tel")) field = QStringLiteral("HomeTel");
        else if (w == QLatin1String("house")) field = QStringLiteral("HouseName");
        else if (w == QLatin1String("road")) field = QStringLiteral("RoadName");
        else if (w == QLatin1String("local")) field = QStringLiteral("Locality");
        if (!recordset->Fields().Contains(field)) return QStringLiteral("False");
        write(NullToText(recordset->Fields(field).Value()));
    } catch (const std::exception&) {
    }
    return QStringLiteral("False");
}

void PracticeField(const DetailStore& PracticeDetail, const QString& word, const WriteText& write) {
    const int point = word.indexOf(QLatin1Char('.'));
    // Only the first point splits the word: "Practice.tel" looks up "tel", a word without a point
    // is looked up whole, and "a.b.tel" becomes "b.tel", which matches nothing.
    const QString w = point < 0 ? word : word.mid(point + 1);
    static const struct {
        const char* word;
        int entry;
    } table[] = {{"name", 0}, {"house", 1},    {"road", 3},     {"local", 4}, {"town", 5},
                 {"county", 6}, {"postcode", 7}, {"address", 8}, {"tel", 9},   {"fax", 13}};
    for (const auto& t : table)
        if (w == QLatin1String(t.word)) {
            write(PracticeDetail[t.entry]);
            return;
        }
}

}  // namespace qm
