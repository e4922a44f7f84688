/*
 * Turns the current row of a recordset into one line of output. ShowThisRecord feeds the field
 * list token by token to a Record, which files each token's text under a numbered slot, and then
 * builds the line from those slots and a few fixed columns, in the order of the column letters.
 * Slot numbers follow from the position in the field list, so a token without a value must still
 * move the count on; an omitted event date is the exception. Values inside a group wait in a
 * second array until the group closes, and then go out together or not at all. The lookup
 * functions at the end each run one query against the host and answer empty text when nothing
 * comes back.
 */
#include "server/records/show_this_record.h"

#include "server/details/patient_details.h"
#include "server/records/field_list.h"

#include <QCoreApplication>
#include <QLocale>

namespace qm {

namespace {

// Upper bound of the slots that are kept: Store still counts a token beyond it but drops its
// value, and Committed answers empty text for it.
constexpr int kSlots = 26;

// Takes off blanks only; QString::trimmed would also remove tabs and line breaks. For text made of
// spaces alone b meets e and the result is empty.
QString TrimSpaces(const QString& text) {
    int b = 0, e = text.size();
    while (b < e && text[b] == QLatin1Char(' ')) ++b;
    while (e > b && text[e - 1] == QLatin1Char(' ')) --e;
    return text.mid(b, e - b);
}

// Leaves the front alone, so a space that opens the text is lost only when nothing else follows
// it. A tab stops the cut, which keeps empty table columns in place.
QString TrimTrailingSpaces(const QString& text) {
    int e = text.size();
    while (e > 0 && text[e - 1] == QLatin1Char(' ')) --e;
    return text.left(e);
}

// Accepts a date, a date with time, or their text. Text is cut to 19 characters first, so
// "2024-05-01 09:30:00.000" still parses; failing that, its first 10 are read as a date at
// midnight. Callers must check isValid, because other text gives an invalid result.
QDateTime AsDateTime(const QVariant& v) {
    if (v.typeId() == QMetaType::QDate) return v.toDate().startOfDay();
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
    const QString t = v.toString().trimmed();
    QDateTime dt = QDateTime::fromString(t.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid()) dt = QDate::fromString(t.left(10), Qt::ISODate).startOfDay();
    return dt;
}

QString ValueText(const QVariant& v) {
    if (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime) return RecordDateText(v);
    if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

// The line-by-line state of one record.
class Record {
public:
    // The mask is kept unsigned so that shifting it right brings in zeros and not copies of the
    // sign bit; a mask of -1 selects every slot.
    Record(RecordsContext& ctx, ado::Recordset& rs, std::int32_t mask, const QString& letters, bool ifMode,
           bool omitEventDate)
        : ctx_(ctx), rs_(rs), mask_(static_cast<std::uint32_t>(mask)), letters_(letters), ifMode_(ifMode),
          omitEventDate_(omitEventDate) {}

    // The order matters: the group marks are read first, because Store picks its array by state_,
    // and the group is closed last, so that the closing token's own value still belongs to it.
    void Token(QString token, bool med3) {
        GroupMarks(state_, token);
        const int slotBefore = slot_;
        const bool ok = RunStep(ctx_.Reporter(), QStringLiteral("ShowThisRecord"), [&] { StoreToken(token, med3); });
        // A column that could not be read still takes its slot, and its group has a value missing.
        if (!ok) {
            // The failure may have come before or after the slot moved on. The comparison keeps it
            // at one step per token; otherwise later values would land under the wrong letters.
            if (slot_ == slotBefore) ++slot_;
            MarkMissing();
        }
        EndGroup();
    }

    QString Committed(int slot) const { return slot >= 0 && slot < kSlots ? committed_[slot] : QString(); }

private:
    // Files a value under the current slot if the mask selects it, and moves on in every case.
    // With mask 11 (binary 1011) slots 0, 1 and 3 are kept and slot 2 stays empty. The range tests
    // come before the shift, since shifting a 32-bit value by 32 or more is undefined.
    void Store(const QVariant& value) {
        if (slot_ < kSlots && slot_ < 32 && (mask_ >> slot_) & 1u && !value.isNull()) {
            (state_ & kInGroup ? pending_ : committed_)[slot_] = TrimSpaces(ValueText(value));
        }
        // A null value spoils its group even when the mask does not select the slot.
        if (value.isNull() && state_ != 0) state_ |= kGroupMissing;
        ++slot_;
    }
    void MarkMissing() {
        if (state_ != 0) state_ |= kGroupMissing;
    }
    void Skip() { ++slot_; }

    // Acts only once the group has closed. In (" until "+ENDDATE) the word waits in pending_; with
    // an end date both are committed, with a null one both are dropped, so no stray "until" is
    // printed.
    void EndGroup() {
        if (state_ == (kInGroup | kGroupCloses)) {
            // Only filled entries are copied, because an empty one would wipe out a value
            // committed earlier under the same slot.
            for (int i = 0; i < kSlots; ++i)
                if (!pending_[i].isEmpty()) committed_[i] = pending_[i];
        }
        if (state_ == (kInGroup | kGroupCloses) || state_ == (kInGroup | kGroupCloses | kGroupMissing)) {
            for (QString& p : pending_) p.clear();
            state_ = 0;
        }
    }

    QVariant Column(const QString& name) const { return rs_.Fields(name).Value(); }

    // Chooses the rule for one token. Literals and the two derived columns are dealt with first,
    // as they must not reach the plain column read further down; the rest goes by the column's
    // data type.
    void StoreToken(const QString& token, bool med3) {
        if (token.startsWith(QLatin1Char('"'))) {
            QString literal = token;
            // The quotes go here and the outer spaces go in Store, so " until " is filed as
            // "until"; the spacing comes from ShowThisRecord's separators.
            literal.remove(QLatin1Char('"'));
            Store(literal);
            return;
        }
        if (token.compare(QLatin1String("EVENT_TIME"), Qt::CaseInsensitive) == 0) {
            const QVariant v = Column(token);
            if (v.isNull()) Store(QVariant());
            else {
                const QDateTime dt = AsDateTime(v);
                // A value holding just a time, such as "09:15:00", has no date to parse, so its
                // last eight characters are used.
                Store(dt.isValid() ? dt.time().toString(QStringLiteral("HH:mm:ss")) : v.toString().right(8));
            }
            return;
        }
        if (token.compare(QLatin1String("ISSUE_SEQ"), Qt::CaseInsensitive) == 0 && !rs_.Fields().Contains(token) &&
            rs_.Fields().Contains(QStringLiteral("NUM_ISSUES"))) {
            // The issue count is derived in the query only for repeat masters; issued items carry
            // the same two columns, so the count is put together here in the same form.
            const QVariant num = Column(QStringLiteral("NUM_ISSUES"));
            const QVariant max = rs_.Fields().Contains(QStringLiteral("MAX_ISSUES")) ? Column(QStringLiteral("MAX_ISSUES")) : QVariant();
            // Three issues out of six give "3/6". Without a NUM_ISSUES value there is no count,
            // and a group around it is dropped.
            Store(num.isNull() ? QVariant() : QVariant(num.toString() + QStringLiteral("/") + max.toString()));
            return;
        }
        const ado::Field field = rs_.Fields(token);
        const int type = field.Type();
        const QVariant value = field.Value();
        const QString name = token.toUpper();
        switch (type) {
        case ado::adInteger: StoreInteger(name, value); return;
        case ado::adDouble: Store(value); return;
        case ado::adBoolean: StoreBoolean(name, value); return;
        case ado::adDBTimeStamp: StoreDate(token, name, value); return;
        default:
            if (ado::IsTextType(type)) {
                StoreText(name, value, med3);
                // StoreText has already moved on, so the slot it filled is one back. Both arrays
                // are treated because the value may sit in either, depending on the group state.
                const int written = slot_ - 1;
                if (written >= 0 && written < kSlots) {
                    for (QString* s : {&committed_[written], &pending_[written]}) {
                        // A tab inside a value would be taken for a column boundary in table
                        // output.
                        s->replace(QLatin1Char('\t'), QLatin1Char(' '));
                        if (letters_.contains(QLatin1Char('0'))) {
                            // The pair is replaced before the single characters; the other way
                            // round one line break would leave two spaces.
                            s->replace(QLatin1String("\r\n"), QLatin1String(" "));
                            s->replace(QLatin1Char('\r'), QLatin1Char(' '));
                            s->replace(QLatin1Char('\n'), QLatin1Char(' '));
                        }
                    }
                }
                return;
            }
            // The value is still filed, so the line comes out complete although the user is told
            // about the type.
            Store(value);
            ctx_.Boxes().MessageBox(ValueText(value) + QStringLiteral("\r\nUnknown Field Type:") + QString::number(type),
                                    QStringLiteral("FieldName: ") + token, int(ui::OKOnly) | int(ui::Exclamation));
        }
    }

    void StoreInteger(const QString& name, const QVariant& value) {
        // A zero counts as missing, except for a fit note's months: there a zero hands over to
        // the days column, which would otherwise never show inside the note's "for:" group.
        if (!value.isNull() && value.toLongLong() == 0 && name != QLatin1String("OFF_FOR")) MarkMissing();
        if (name == QLatin1String("RECALL_ID")) {
            if (value.isNull() || value.toLongLong() == 0) {
                MarkMissing();
                Skip();
                return;
            }
            // The recall's date is printed in place of its id. An empty answer counts as missing.
            const QString t = ReCallID(ctx_, value.toInt());
            if (t.isEmpty()) {
                MarkMissing();
                Skip();
            } else {
                Store(t);
            }
            return;
        }
        // These columns hold numbers, and the host function named beside each turns the number
        // into text.
        static const std::pair<const char*, const char*> kCoded[] = {
            {"ORGANISA", "ORGANISATION"}, {"DEPARTMNT", "DEPARTMENT"}, {"PERSON_REF", "PERSON"}, {"ACTIONSTAF", "STAFF"}};
        for (const auto& [field, function] : kCoded) {
            if (name == QLatin1String(field)) {
                const QVariant text = value.isNull() ? QVariant() : GetDBOentry(ctx_.details, value.toString(),
                                                                                  QLatin1String(function), false);
                // An empty answer is turned into null so that Store marks the group as missing.
                Store(text.isNull() || text.toString().isEmpty() ? QVariant() : text);
                return;
            }
        }
        if (name == QLatin1String("OFF_FOR")) {
            if (value.toLongLong() > 0) {
                Store(value.toString() + QStringLiteral(" months "));
                return;
            }
            // Zero months with 14 in _OFF_FOR gives "14 days". An absent column leaves a null,
            // which reads as 0 and ends in the skip below.
            const QVariant days = rs_.Fields().Contains(QStringLiteral("_OFF_FOR")) ? Column(QStringLiteral("_OFF_FOR")) : QVariant();
            if (days.toLongLong() > 0) {
                Store(days.toString() + QStringLiteral(" days "));
                return;
            }
            state_ |= kGroupMissing;
            Skip();
            return;
        }
        // Outside a group a zero is printed as "0", because MarkMissing has an effect only inside
        // one.
        Store(value);
    }

    void StoreBoolean(const QString& name, const QVariant& value) {
        const QString lower = name.toLower();
        if (name == QLatin1String("REFRAIN")) {
            if (value.isNull()) {
                MarkMissing();
                Skip();
            } else {
                Store(value.toBool() ? QStringLiteral(" is to refrain from work ") : QStringLiteral(" may be able to work "));
            }
            return;
        }
        if (name == QLatin1String("SMOKER") || name == QLatin1String("DRINKER")) {
            // Here null is an answer of its own: true gives "smoker", false "non-smoker" and null
            // "ex-smoker".
            if (value.isNull()) Store(QStringLiteral("ex-") + lower);
            else Store(value.toBool() ? lower : QStringLiteral("non-") + lower);
            return;
        }
        // Any other flag prints its own column name when set; false and null both count as
        // missing.
        if (!value.isNull() && value.toBool()) {
            Store(lower);
        } else {
            MarkMissing();
            Skip();
        }
    }

    // Prints a date only as exactly as its precision column allows. That column has the date's
    // name with an underscore in front, as _EVENTDATE for EVENTDATE.
    void StoreDate(const QString& token, const QString& name, const QVariant& value) {
        if (value.isNull()) MarkMissing();
        if (name == QLatin1String("EVENTDATE") && omitEventDate_) {
            state_ |= kGroupMissing;
            return;  // the token takes no slot
        }
        if (value.isNull() || name == QLatin1String("SLOTDATE")) {
            Store(value);
            return;
        }
        const QString precisionColumn = QLatin1Char('_') + token;
        // A date without a precision column is a full date.
        const QVariant precision =
            rs_.Fields().Contains(precisionColumn) ? Column(precisionColumn) : QVariant(1);
        // A null precision becomes 0 and so falls through to the year alone.
        const long long p = precision.isNull() ? 0 : precision.toLongLong();
        const QDate date = AsDateTime(value).date();
        // For 1 May 2022, precision 1 prints the full date, 30 prints "May 2022", and 0 or 365
        // prints "2022". The C locale keeps the month names English on every machine.
        if (p >= 1 && p <= 26) Store(value);
        else if (p >= 27 && p <= 364) Store(QLocale::c().toString(date, QStringLiteral("MMM yyyy")));
        else Store(date.isValid() ? QString::number(date.year()) : value.toString());
    }

    void StoreText(const QString& name, const QVariant& value, bool med3) {
        if (!value.isNull() && value.toString().isEmpty()) MarkMissing();
        const QString text = value.toString();
        if (name == QLatin1String("NAME") || name == QLatin1String("DRUGNAME")) {
            // In a recordset of more than 300 columns the printed name comes from Drug_Term and
            // not from NAME.
            if (name == QLatin1String("NAME") && rs_.Fields().Count() > 300) {
                const QVariant term = Column(QStringLiteral("Drug_Term"));
                Store(term.isNull() ? QVariant() : QVariant(ProperCase(term.toString())));
            } else {
                Store(value.isNull() ? QVariant() : QVariant(ProperCase(text)));
            }
            return;
        }
        if (name == QLatin1String("ISSUE_SEQ")) return Store(value);
        if (name == QLatin1String("DOSAGE")) return Store(value.isNull() ? QVariant() : QVariant(text.toLower()));
        if (name == QLatin1String("DRUG_CODE")) return Store(value.isNull() ? QVariant() : QVariant(DrugCode(ctx_, text).toLower()));
        if (name == QLatin1String("READ_CODE2")) return Store(ReadTermFromCode(ctx_, text).toLower());
        if (name == QLatin1String("UBRN")) return Store(text.isEmpty() ? QVariant() : value);
        if (name == QLatin1String("TEXT")) {
            // Cuts eight characters from the front and one from the end: of 20 characters, 11
            // remain. qMax stops the length from going negative for text shorter than nine.
            if (med3 && !value.isNull()) return Store(text.mid(8, qMax(0, text.size() - 9)));
            return Store(value);
        }
        if (name == QLatin1String("FILENAME"))
            return Store(QStringLiteral("<[{") + Column(QStringLiteral("FileName")).toString() + QStringLiteral("}]>"));
        // Six characters are the only sign of a pick list code, so ordinary six-letter words come
        // this way too; StorePickList hands them back unchanged when the host has no entry.
        if (!value.isNull() && text.size() == 6) return StorePickList(text);
        Store(value);
    }

    // Files the entry's text, or in ifMode "-1" for a normal result and "0" for another, for the
    // code heads listed below. Other heads give the text in both modes.
    void StorePickList(const QString& code) {
        const QString p = GetDBOentry(ctx_.details, code, QStringLiteral("PICK"), false).toString();
        if (p.isEmpty()) return Store(code);
        if (ifMode_) {
            const QString head = code.left(3).toUpper();
            const QString term = rs_.Fields().Contains(QStringLiteral("read_term"))
                                     ? Column(QStringLiteral("read_term")).toString() : QString();
            // The leading space keeps "abnormal" from matching. The pick text below is compared
            // with case, so "Abnormal" does not contain "Normal" either.
            const bool normalTerm = term.contains(QLatin1String(" normal"), Qt::CaseInsensitive);
            static const QStringList kResultHeads{"N/A", "PTH", "TST", "BMO", "PRE"};
            if (kResultHeads.contains(head))
                return Store(p.contains(QLatin1String("Normal")) || normalTerm ? QStringLiteral("-1") : QStringLiteral("0"));
            if (head == QLatin1String("DIS")) {
                const bool negative = p.contains(QLatin1String("Normal")) || p.contains(QLatin1String("Negative")) ||
                                      p.contains(QLatin1String("Nil")) || p.contains(QLatin1String("Absent"));
                return Store(negative || normalTerm ? QStringLiteral("-1") : QStringLiteral("0"));
            }
        }
        Store(p);
    }

    RecordsContext& ctx_;
    ado::Recordset& rs_;
    std::uint32_t mask_;
    // A reference like ctx_ and rs_, so a Record must not outlive the call that made it.
    const QString& letters_;
    bool ifMode_;
    bool omitEventDate_;
    int slot_ = 0;
    // Group bits, carried from one token to the next until EndGroup clears them.
    int state_ = 0;
    QString committed_[kSlots];
    QString pending_[kSlots];
};

// Lets a letter ask for a column the query did not select; it then prints nothing and raises no
// error.
QVariant FieldOrNull(ado::Recordset& rs, const QString& name) {
    return rs.Fields().Contains(name) ? rs.Fields(name).Value() : QVariant();
}

}  // namespace

QString RecordDateText(const QVariant& value) {
    if (value.isNull()) return {};
    const QDateTime dt = AsDateTime(value);
    return dt.isValid() ? dt.date().toString(QStringLiteral("dd/MM/yyyy")) : value.toString();
}

QString ShowThisRecord(RecordsContext& ctx, ado::Recordset& recordset, const QString& fieldList,
                       std::int32_t columnMask, const QString& columnLetters, bool tableOutput, bool ifMode,
                       bool omitEventDate) {
    // Keeps the progress window responsive over long record lists.
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
    const bool med3 = fieldList.startsWith(QLatin1String("MED3+"));
    // The part before the first plus names the data area and is not a token. Without a plus no
    // slots are filled, though letters for fixed columns still print.
    const int plus = fieldList.indexOf(QLatin1Char('+'));
    QString list = plus < 0 ? QString() : fieldList.mid(plus + 1);
    // Must be worked out before the loop below, which uses up the list.
    const bool bpMode = list.contains(QLatin1String("+BP_READING"));
    const QString separator = tableOutput ? QStringLiteral("\t") : QStringLiteral(" ");

    // Every token is filed before the first letter is read, because letters may name the slots in
    // any order.
    Record record(ctx, recordset, columnMask, columnLetters, ifMode, omitEventDate);
    while (!list.isEmpty()) record.Token(NextFieldToken(list), med3);

    QString line;
    for (const QChar c : columnLetters) {
        // Trimming before the separator stops an empty column from leaving two spaces: "a", "" and
        // "b" give " a b". Tabs are not trimmed, so in a table the empty column keeps its cell.
        // The letter "0" adds no separator.
        if (c != QLatin1Char('0')) line = TrimTrailingSpaces(line) + separator;
        const ColumnLetter column = ColumnOf(c);
        switch (column.kind) {
        case ColumnKind::Token: line += record.Committed(column.token); break;
        // This letter gives the full date whatever the precision, and does so even when
        // omitEventDate keeps EVENTDATE out of the slots.
        case ColumnKind::EventDate: line += RecordDateText(FieldOrNull(recordset, QStringLiteral("EVENTDATE"))); break;
        case ColumnKind::SysDate: {
            const QVariant v = FieldOrNull(recordset, QStringLiteral("SYSDATE"));
            if (!v.isNull()) line += AsDateTime(v).toString(QStringLiteral("dd/MM/yy"));
            break;
        }
        case ColumnKind::SysTime: {
            const QVariant v = FieldOrNull(recordset, QStringLiteral("SYSDATE"));
            if (!v.isNull()) line += AsDateTime(v).toString(QStringLiteral("hh:mm"));
            break;
        }
        case ColumnKind::Systolic:
            if (bpMode) line += ValueText(FieldOrNull(recordset, QStringLiteral("SYSTOLIC")));
            break;
        case ColumnKind::Diastolic:
            if (bpMode) line += ValueText(FieldOrNull(recordset, QStringLiteral("DIASTOLIC")));
            break;
        case ColumnKind::Clinician: {
            const QVariant id = FieldOrNull(recordset, QStringLiteral("Clinician"));
            if (!id.isNull()) line += GetClinician(ctx, id.toInt());
            break;
        }
        case ColumnKind::OneLine:
        case ColumnKind::Empty: break;
        }
    }
    // Removes the tab that opens a table line; the space that opens a text line is code 32 and
    // stays.
    if (!line.isEmpty() && line[0].unicode() < 32) line.remove(0, 1);
    // The separators also fall around literal slashes and brackets, so "120 / 80" is closed up to
    // "120/80" and "( mild )" to "(mild)".
    line.replace(QLatin1String(" / "), QLatin1String("/"));
    line.replace(QLatin1String("( "), QLatin1String("("));
    line.replace(QLatin1String(" )"), QLatin1String(")"));
    return line;
}

namespace {

// Doubles each quote, so O'Brien becomes 'O''Brien'; a single one would end the SQL string early.
QString Literal(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

// Takes one column from the first row. The query and the read are separate steps under the same
// label, and a failure in either leaves the result null, which the callers turn into empty text.
QVariant FirstValue(RecordsContext& ctx, const QString& label, const QString& sql, const QString& column) {
    QVariant result;
    ado::RecordsetPtr rs;
    RunStep(ctx.Reporter(), label, [&] { rs = RunQuery(ctx.details, sql); });
    RunStep(ctx.Reporter(), label, [&] {
        if (HasRows(rs)) result = rs->Fields(column).Value();
    });
    // Closed only after the value has been taken into result.
    if (rs && rs->State() == ado::adStateOpen) rs->Close();
    return result;
}

}  // namespace

QString DrugCode(RecordsContext& ctx, const QString& code) {
    return FirstValue(ctx, QStringLiteral("DrugCode"),
                      QStringLiteral("Select * from drug where drug_code=") + Literal(code) + QStringLiteral(" and formulary=0"),
                      QStringLiteral("Name")).toString();
}

QString GetClinician(RecordsContext& ctx, std::int32_t staffId) {
    return FirstValue(ctx, QStringLiteral("GetClinician"),
                      QStringLiteral("Select dbo.STAFF(") + QString::number(staffId) + QStringLiteral(") as clinician"),
                      QStringLiteral("Clinician")).toString();
}

// Empty when there is no such recall; StoreInteger relies on that to drop the group.
QString ReCallID(RecordsContext& ctx, std::int32_t recallId) {
    return RecordDateText(FirstValue(ctx, QStringLiteral("ReCallID Error:"),
                                     QStringLiteral("Select recalldate,_recalldate from recall where auditflag=1 and entity_id=") +
                                         QString::number(recallId),
                                     QStringLiteral("recalldate")));
}

QString ReadTermFromCode(RecordsContext& ctx, const QString& code) {
    return FirstValue(ctx, QStringLiteral("ReadTermFromCode"),
                      QStringLiteral("Select * from newread where auditflag=1 and master_id=0 and read_code=") + Literal(code),
                      QStringLiteral("read_term")).toString();
}

}  // namespace qm
