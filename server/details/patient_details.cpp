/*
 * Gathers one patient's details from the host into the text store and a new in-memory recordset
 * that mirrors it. PatientDetails works through the registration row, the most-seen GP, the
 * address and the telephone rows in that order, because later steps build on entries set by
 * earlier ones. Each piece of work is a separate reported step, so ignoring one failure loses that
 * piece and the rest carries on. Coded values go through GetDBOentry, and contact numbers through
 * StoreContact, which adds rows for further numbers of a kind.
 */
#include "server/details/patient_details.h"

#include <QRegularExpression>
#include <QStringList>

namespace qm {

// The steps below and the aliases in PatientField find fields by these names, so a rename has to
// reach them as well.
const std::array<DetailField, 31> kPatientDetailFields = {{
    {"Title", 40},     {"ForeName", 40},  {"MidName", 40},  {"SurName", 40},    {"DoB", 20},
    {"Age", 4},        {"Sex", 16},       {"RegGP", 40},    {"UsualGP", 40},    {"MostSeenGP", 40},
    {"RxSend", 100},   {"Accepted", 20},  {"chi", 16},      {"nhs", 20},        {"HouseName", 40},
    {"HouseNo", 15},   {"RoadName", 40},  {"Locality", 40}, {"Town", 40},       {"County", 40},
    {"PostCode", 10},  {"Address", 250},  {"HomeTel", 60},  {"Mobile", 60},     {"Email", 60},
    {"Emergency", 60}, {"ExDir", 60},     {"Relative", 60}, {"Carer", 60},      {"HomeTel2", 60},
    {"Email2", 60},
}};

// Kinds with entry -1 are filed in the recordset only, so they have no entry number to test in an
// If condition.
const std::array<ContactKind, 9> kContactKinds = {{
    {"COM001", "HomeTel", 9},
    {"COM004", "Mobile", 10},
    {"COM007", "Email", 14},
    {"COM012", "Emergency", -1},
    {"COM013", "ExDir", -1},
    {"COM014", "Relative", 11},
    {"COM015", "Carer", -1},
    {"COM017", "HomeTel2", -1},
    {"COM018", "Email2", -1},
}};

namespace {

const QString kLabel = QStringLiteral("PatientDetails");
const QString kSqlPrefix = QStringLiteral("GetPatientDetails: ");
// Must stay equal to the size kPatientDetailFields gives the contact fields, because StoreContact
// cuts numbers to it before comparing them.
constexpr int kContactSize = 60;

// Doubles single quotes, so O'Neil becomes 'O''Neil'. It serves only the query text shown in the
// window; the query that runs takes the code as a parameter.
QString Quoted(const QString& value) {
    QString v = value;
    return QStringLiteral("'") + v.replace(QLatin1Char('\''), QStringLiteral("''")) + QStringLiteral("'");
}

// A step of PatientDetails: Retry repeats it, Ignore goes on with the next.
void Step(DetailsContext& ctx, const std::function<void()>& step) { RunStep(ctx.reporter, kLabel, step); }

// Text is tried as an ISO date on its first ten characters, so a time after the date does no harm,
// and then as dd/mm/yyyy. Text that fits neither gives an invalid date, not an error; RequireDate
// makes the error.
QDate AsDate(const QVariant& value) {
    if (value.typeId() == QMetaType::QDate) return value.toDate();
    if (value.typeId() == QMetaType::QDateTime) return value.toDateTime().date();
    const QString s = value.toString().trimmed();
    QDate d = QDate::fromString(s.left(10), Qt::ISODate);
    if (!d.isValid()) d = QDate::fromString(s, QStringLiteral("dd/MM/yyyy"));
    return d;
}

// Null is tested first because AsDate gives an invalid date for it too, and the two cases are
// reported as different errors.
void RequireDate(const QVariant& value, const QDate& date) {
    if (value.isNull()) throw platform::Error(94, QStringLiteral("Invalid use of Null"));
    if (!date.isValid()) throw platform::Error(13, QStringLiteral("Type mismatch"));
}

}  // namespace

// Born 15 June 1980, someone is 39 on 14 June 2020 and 40 the day after. A birthday on 29 February
// counts from 1 March in other years. Both dates must be valid.
int CompletedYears(const QDate& birth, const QDate& at) {
    int years = at.year() - birth.year();
    if (at.month() < birth.month() || (at.month() == birth.month() && at.day() < birth.day())) --years;
    return years;
}

// Each kind fills its own column from the first row down, whatever the other kinds have used. With
// home numbers A and B and mobile C, row 1 holds A and C and row 2 holds B. The recordset must be
// open and already have its first row. Filing the same number again changes nothing, so a retried
// step adds no duplicate.
void StoreContact(DetailsContext& ctx, int entry, const QString& number, const QString& field, ado::Recordset& recordset) {
    // The store entry takes the number uncut; only the recordset's copy is limited in length.
    if (entry != -1 && ctx.PatientDetail[entry].isEmpty()) ctx.PatientDetail[entry] = number;
    // Numbers are kept to the field's size; compare what is kept, so a long number is filed once.
    const QString kept = number.left(kContactSize);
    recordset.MoveFirst();
    for (;;) {
        ado::Field f = recordset.Fields(field);
        if (f.IsNull()) {
            f.SetValue(kept);
            return;
        }
        if (f.Value().toString() == kept) return;
        recordset.MoveNext();
        // The field is still Null in the added row, so the next pass stores the number there and
        // ends the loop.
        if (recordset.Eof()) recordset.AddNew();
    }
}

namespace {

// A naming function's answer for one code. The query is shown with the code written in, as it
// always was, and run with the code as its parameter: one prepared statement then serves every
// code of a letter rather than one statement prepared for each.
ado::RecordsetPtr DboItem(DetailsContext& ctx, const QString& function, const QString& code) {
    const QString call = QStringLiteral("Select dbo.") + function + QStringLiteral("(");
    ctx.windows.ShowSql(call + Quoted(code) + QStringLiteral(") as dboItem"));
    ado::Command command;
    command.SetActiveConnection(ctx.HostConnection);
    command.SetCommandText(call + QStringLiteral("?) as dboItem"));
    command.Parameters().Append(code);
    return command.Execute();
}

}  // namespace

QVariant GetDBOentry(DetailsContext& ctx, const QString& code, const QString& function, bool noFallback) {
    // The function name is written into the SQL text, where a parameter cannot stand, so it has to
    // look like a plain identifier before a query is built from it.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    QVariant result;
    RunStep(ctx.reporter, QStringLiteral("GetDBOentry"), [&] {
        if (!identifier.match(function).hasMatch())
            throw platform::Error(platform::kGeneralFailure, QStringLiteral("Unknown host function ") + function);
        // A Retry runs this whole block again, so the result goes back to Null and nothing from
        // the failed attempt remains.
        result = QVariant();
        auto rs = DboItem(ctx, function, code);
        if (HasRows(rs)) {
            const QVariant item = rs->Fields(QStringLiteral("dboItem")).Value();
            if (!item.isNull()) result = ProperCase(item.toString());
        }
        if (result.isNull() && !noFallback) {
            result = QString();
            bool numeric = false;
            // The category is looked up by replacing the last three digits with 001: an unknown
            // "COM099" is tried as "COM001". Codes of another length, or without a number at the
            // end, skip this and give "".
            if (code.size() == 6) code.mid(3).toInt(&numeric);
            if (numeric) {
                auto category = DboItem(ctx, function, code.left(3) + QStringLiteral("001"));
                if (HasRows(category) && !category->Fields(QStringLiteral("dboItem")).IsNull())
                    result = QStringLiteral(" ");
            }
        }
    });
    return result;
}

// The text store is expected to be empty on entry: most values are written only when the host has
// one, so text from an earlier patient would stay.
void PatientDetails(DetailsContext& ctx, ado::RecordsetPtr& recordset) {
    DetailStore& entry = ctx.PatientDetail;
    // The id is a 32-bit integer, so its text can be joined into the queries without quoting.
    const QString patId = QString::number(ctx.PatId);
    // The caller's pointer is set before any query runs, so it holds a recordset even when steps
    // fail. The details reference points into that object, so recordset must not be reassigned
    // further down.
    recordset = std::make_shared<ado::Recordset>();
    ado::Recordset& details = *recordset;
    ado::RecordsetPtr rs;

    Step(ctx, [&] { ctx.windows.ShowStatus(QStringLiteral("Get Patient Details")); });
    Step(ctx, [&] {
        rs = RunQuery(ctx,
                      QStringLiteral("Select *,dbo.STAFF(reg_gp) as reggp, dbo.STAFF(usual_gp) as usualgp, ") +
                          QStringLiteral("dbo.ORGANISATION(pref_pharm) as rxsend from patient ") +
                          QStringLiteral("WHERE patient.entity_id = ") + patId + QStringLiteral(" AND auditflag = 1 "),
                      kSqlPrefix);
    });

    if (HasRows(rs)) {
        Step(ctx, [&] {
            // A Retry may come here with some fields already added or the recordset already open,
            // so both are checked first. AddNew comes last, so an earlier failure leaves no extra
            // row behind.
            for (const auto& f : kPatientDetailFields)
                if (!details.Fields().Contains(QLatin1String(f.name)))
                    details.Fields().Append(QLatin1String(f.name), ado::adVarChar, f.size);
            if (details.State() != ado::adStateOpen) details.Open();
            details.AddNew();
        });
        auto value = [&](const char* name) { return rs->Fields(QLatin1String(name)).Value(); };
        // Writes the entry before the field, so the two agree, and the entry keeps its text if the
        // field write fails and is ignored.
        auto set = [&](int e, const char* field, const QString& text) {
            entry[e] = text;
            details.Fields(QLatin1String(field)).SetValue(entry[e]);
        };
        // Each value: a Null leaves both the entry and the field empty.
        struct Plain {
            const char* column;
            int entry;
            const char* field;
            bool properCase;
        } plain[] = {
            {"Title", 15, "Title", true},       {"forename1", 16, "ForeName", true},
            {"Forename2", 17, "MidName", true}, {"SurName", 18, "SurName", true},
        };
        for (const auto& p : plain)
            Step(ctx, [&] {
                const QVariant v = value(p.column);
                if (!v.isNull()) set(p.entry, p.field, p.properCase ? ProperCase(v.toString()) : v.toString());
            });
        Step(ctx, [&] {
            const QVariant v = value("DoB");
            if (!v.isNull()) set(19, "DoB", DateText(v));
        });
        Step(ctx, [&] {
            // The age in completed years, at the date the patient left when there is one.
            const QVariant dob = value("DoB");
            const QDate birth = AsDate(dob);
            // A missing or unreadable birth date raises an error here and goes to the reporter,
            // while the other steps just skip a Null. A Null Out_Date is normal and means the age
            // is taken today.
            RequireDate(dob, birth);
            const QVariant out = value("Out_Date");
            QDate at = ctx.clock.Today();
            if (!out.isNull()) {
                at = AsDate(out);
                RequireDate(out, at);
            }
            set(20, "Age", QString::number(CompletedYears(birth, at)));
        });
        Step(ctx, [&] {
            const QVariant v = value("rxsend");
            if (!v.isNull()) set(24, "RxSend", v.toString());
        });
        Step(ctx, [&] {
            const QVariant v = value("Sex");
            // The lookup reports its own failures under "GetDBOentry"; when one is ignored, the
            // text stored here may be empty. PatientField compares this entry with "male" and
            // "female".
            if (!v.isNull()) set(21, "Sex", GetDBOentry(ctx, v.toString(), QStringLiteral("PICK"), false).toString());
        });
        Step(ctx, [&] {
            const QVariant v = value("reggp");
            if (!v.isNull()) set(25, "RegGP", ProperCase(v.toString()));
        });
        Step(ctx, [&] {
            const QVariant v = value("usualgp");
            if (!v.isNull()) set(26, "UsualGP", ProperCase(v.toString()));
        });
        Step(ctx, [&] {
            const QVariant v = value("Accept");
            if (!v.isNull()) set(28, "Accepted", DateText(v));
        });
        Step(ctx, [&] {
            const QVariant v = value("CHI_No");
            // The mask pads with zeros on the left, so a number that lost its leading zero is
            // restored: "101701234" becomes "010170  1234".
            if (!v.isNull() && !v.toString().trimmed().isEmpty())
                set(22, "chi", FormatDigits(v.toString().trimmed(), QStringLiteral("000000  0000")));
        });
        Step(ctx, [&] {
            const QString oldNumber = NullToText(value("nhs_no"));
            const QString newNumber = NullToText(value("newNHSno"));
            // The newer number wins whenever it is not blank, and is laid out in groups; the old
            // one is used only without it and is kept just as stored. With both blank the entry is
            // left alone.
            if (!oldNumber.trimmed().isEmpty() && newNumber.trimmed().isEmpty()) entry[23] = oldNumber;
            else if (!newNumber.trimmed().isEmpty())
                entry[23] = FormatDigits(newNumber.trimmed(), QStringLiteral("### ### ####"));
            details.Fields(QStringLiteral("nhs")).SetValue(entry[23]);
        });
    }

    Step(ctx, [&] {
        // Counts the last two years' visit, surgery and telephone consultations with partners and
        // registrars, largest count first. Rows are grouped by the doctor's display name, so two
        // clinicians with the same name are counted together.
        auto gp = RunQuery(
            ctx,
            QStringLiteral("Select count(auditflag) as consults, doctor from ( ") +
                QStringLiteral("Select staff.auditflag,  clinician, dbo.STAFF(clinician) as doctor, dbo.ROL(staff.role) as role, "
                               "dbo.PICK(category) as consultation ") +
                QStringLiteral("from consult left join staff on clinician=staff.entity_id ") +
                QStringLiteral("where consult.auditflag=1 and staff.auditflag=1 and master_id=") + patId + QStringLiteral(" ") +
                QStringLiteral("and (dbo.ROL(staff.role) like '%Partner%' or dbo.ROL(staff.role) like '%Registrar%') and "
                               "eventdate >=DATEADD(Year,-2,GETDATE())  ") +
                QStringLiteral("and (dbo.PICK(category) like '%Visit%' or dbo.PICK(category) like'%Surgery%' or "
                               "dbo.PICK(category) like '%Telephone%') ") +
                QStringLiteral("order by doctor desc ) as GPAppts ") + QStringLiteral("group by doctor ") +
                QStringLiteral("order by consults desc"),
            kSqlPrefix);
        // The current row is the first, which has the highest count. Without any row the usual GP
        // stands in, so this step has to follow the one that sets entry 26.
        if (HasRows(gp)) entry[27] = NullToText(gp->Fields(QStringLiteral("Doctor")).Value());
        else entry[27] = entry[26];
        details.Fields(QStringLiteral("MostSeenGP")).SetValue(entry[27]);
    });

    Step(ctx, [&] { ctx.windows.ShowStatus(QStringLiteral("Patient Address")); });
    ado::RecordsetPtr address;
    Step(ctx, [&] {
        address = RunQuery(ctx,
                           QStringLiteral("Select * from newadd where auditflag=1 and master_ty=1 and master_id=") + patId +
                               QStringLiteral(" and category='ADD001' "),
                           kSqlPrefix);
        ctx.windows.ShowStatus(QStringLiteral("Patient Address retrieved"));
    });
    if (HasRows(address)) {
        auto text = [&](const char* column) { return NullToText(address->Fields(QLatin1String(column)).Value()); };
        auto field = [&](const char* name, const QString& value) { details.Fields(QLatin1String(name)).SetValue(value); };
        // Lines join with a break between them (none after the postcode); an empty locality,
        // town, county or postcode gives no line (a mend: an empty line was kept).
        entry[8].clear();
        // Each step below appends its own line to entry 8, so the order of the steps is the order
        // of the lines in the address.
        Step(ctx, [&] {
            entry[1] = ProperCase(text("house_name"));
            AddAddressLine(entry[8], entry[1], true);
            field("HouseName", entry[1]);
        });
        Step(ctx, [&] {
            // The space separates the number from the road in the next step. A missing number
            // leaves a lone space here, which the trim there removes: " High Street" becomes "High
            // Street".
            entry[2] = text("House_No") + QStringLiteral(" ");
            field("HouseNo", entry[2]);
        });
        Step(ctx, [&] {
            entry[3] = (entry[2] + ProperCase(text("road_name"))).trimmed();
            AddAddressLine(entry[8], entry[3], true);
            field("RoadName", entry[3]);
        });
        struct Line {
            const char* column;
            int entry;
            const char* field;
        } lines[] = {{"local_name", 4, "Locality"}, {"town_name", 5, "Town"}, {"county_nam", 6, "County"}};
        for (const auto& l : lines)
            Step(ctx, [&] {
                entry[l.entry] = ProperCase(text(l.column));
                AddAddressLine(entry[8], entry[l.entry], true);
                field(l.field, entry[l.entry]);
            });
        Step(ctx, [&] {
            // The postcode is not put through ProperCase, which would turn "AB1 2CD" into "Ab1
            // 2cd".
            entry[7] = text("PostCode");
            AddAddressLine(entry[8], entry[7], true);
            field("PostCode", entry[7]);
        });
        // Comes after every line has been joined, since the field takes a copy of entry 8 as it
        // stands.
        Step(ctx, [&] { field("Address", entry[8]); });
    }

    Step(ctx, [&] { ctx.windows.ShowStatus(QStringLiteral("Get Telephone")); });
    ado::RecordsetPtr phones;
    Step(ctx, [&] {
        // Newest first matters: StoreContact keeps the first number of each kind in the store, so
        // another order would change which number letters show.
        phones = RunQuery(ctx,
                          QStringLiteral("Select * from telephone where auditflag=1 and master_ty=1 and master_id=") + patId +
                              QStringLiteral(" order by sysdate desc, source_ty desc"),
                          kSqlPrefix);
        ctx.windows.ShowStatus(QStringLiteral("Telephone retrieved"));
    });
    if (HasRows(phones)) {
        // Moving on happens outside the step, so a row whose failure is ignored is passed over and
        // the loop still ends.
        for (; !phones->Eof(); phones->MoveNext()) {
            Step(ctx, [&] {
                const QString category = NullToText(phones->Fields(QStringLiteral("Category")).Value());
                const QVariant number = phones->Fields(QStringLiteral("Number")).Value();
                // Leaves only this row's step; the loop goes on with the next number.
                if (number.isNull()) return;
                // Case does not matter in the category, and a category that is not in the table is
                // dropped without a report.
                for (const auto& kind : kContactKinds)
                    if (category.compare(QLatin1String(kind.category), Qt::CaseInsensitive) == 0)
                        StoreContact(ctx, kind.entry, number.toString(), QLatin1String(kind.field), details);
            });
        }
    }
    Step(ctx, [&] { details.Update(); });
}

QString PatientName(const DetailStore& detail) {
    // The trim removes the joining space when either name is missing, so a surname alone comes
    // back without a leading space.
    return QStringList{detail[16], detail[18]}.join(QLatin1Char(' ')).trimmed();
}

}  // namespace qm
