/*
 * Builds an in-memory list of the people linked to a patient. Each link row carries a small piece
 * of markup that holds the carer and next-of-kin flags and a free-text relationship; the include
 * and exclude lists are matched against it before a contact is created. The link's target type and
 * id then drive separate lookups for name, telephone numbers and address. Exceptions are not
 * caught here, so a query that throws ends the whole list and reaches the caller.
 */
#include "server/common/query.h"
#include "server/sources/host_files.h"
#include "server/sources/sources.h"

namespace qm {

// Apart from the leading CarersForPat, the names must match the fields that GetCarersForPatient
// puts in its recordset, so a field renamed there has to be renamed here. The brackets tie a label
// to the field it introduces.
const QString kCarersFieldList = QStringLiteral(
    "CarersForPat+Title+Surname+Forename+Carer+NextOfKin+Relationship+(\"TelNo: \"+Telephone)+(\"Mobile: \"+MobileTel)"
    "+(\"Email: \"+Email)+HouseName+NumRoad+Locality+Town+County+PostCode+Address");

namespace {

// Values of to_ty that choose the table a contact's name is read from. A link of another type
// still becomes a contact, but with no name.
constexpr int kPatientTy = 1;
constexpr int kPersonTy = 58;
const QString kCrLf = QStringLiteral("\r\n");

QString Text(const ado::Recordset& rs, const char* name) { return NullToText(rs.Fields(QString::fromLatin1(name)).Value()); }

// Only the items are lowered here, so matchText must arrive in lower case. Empty items are skipped
// because every string contains the empty string, and one blank entry would match everything.
bool AnyItemIn(const QStringList& items, const QString& matchText) {
    for (const QString& item : items)
        if (!item.isEmpty() && matchText.contains(item.toLower())) return true;
    return false;
}

}  // namespace

// Only the first entry of each list decides whether that list counts as given. With neither given,
// every link passes. An include match wins over any exclusion. Failing that, an include list on
// its own refuses the link, while an exclude list lets through whatever it does not name:
// excluding "son" refuses "Son" and keeps "Daughter".
bool RelationshipMatches(const QStringList& includeCodes, const QStringList& excludeCodes, const QString& relationshipText) {
    const QString firstInclude = includeCodes.value(0), firstExclude = excludeCodes.value(0);
    if (firstInclude.isEmpty() && firstExclude.isEmpty()) return true;
    QString match = relationshipText;
    // Strips the markup and the flags set to false, so that a search for "carer" finds only links
    // where that flag is true. Carer="true" NextOfKin="false" with the text Son is reduced to
    // "carer son" once lowered.
    for (const char* piece : {"<Contact><Relationship ", "]]></Relationship></Contact>", "Carer=\"false\" ",
                              "NextOfKin=\"false\"", "><![CDATA[", "=\"true\""})
        match.remove(QString::fromLatin1(piece));
    match = match.toLower();
    if (AnyItemIn(includeCodes, match)) return true;
    if (firstExclude.isEmpty()) return false;
    return !AnyItemIn(excludeCodes, match);
}

// Joins the parts with line breaks and skips empty ones: with only "12 High Street" as p2, "Leeds"
// as p4 and a postcode as p6, the result is three lines. If the last part is empty, the text ends
// with a break.
QString JoinAddressLines(const QString& p1, const QString& p2, const QString& p3, const QString& p4, const QString& p5,
                         const QString& p6) {
    QString out = p1;
    if (!out.isEmpty()) out += kCrLf;
    out += p2;
    for (const QString* part : {&p3, &p4, &p5, &p6}) {
        // No break in front of the first line either, so missing leading parts leave no blank line.
        if (!out.isEmpty() && !out.endsWith(kCrLf)) out += kCrLf;
        out += *part;
    }
    return out;
}

bool GetCarersForPatient(DetailsContext& ctx, const QStringList& includeCodes, const QStringList& excludeCodes,
                         ado::Recordset& contacts, QString& fieldList) {
    const ado::RecordsetPtr links = RunQuery(
        ctx, QStringLiteral("Select sysdate,from_id,to_id,to_ty,dbo.PICK(link) as link,text as relationship ") +
                 QStringLiteral("from link where auditflag =1 and from_id = ") + QString::number(ctx.PatId) +
                 QStringLiteral(" and link = 'LNK001'"));
    // Without links, contacts keeps no fields and stays unopened, and fieldList is not changed.
    if (!HasRows(links)) return false;

    // The link's own columns go in first under their own names, which lets the loop below copy
    // them by name. Every field has to be in place before Open.
    for (int i = 0; i < links->Fields().Count(); ++i) sources::AppendFieldLike(contacts, links->Fields(i));
    ado::Fields& f = contacts.Fields();
    for (const char* name : {"Title", "Surname", "Forename"}) f.Append(QString::fromLatin1(name), ado::adVarChar, 30);
    f.Append(QStringLiteral("Carer"), ado::adBoolean);
    f.Append(QStringLiteral("NextOfKin"), ado::adBoolean);
    f.Append(QStringLiteral("Telephone"), ado::adVarChar, 20);
    f.Append(QStringLiteral("MobileTel"), ado::adVarChar, 20);
    f.Append(QStringLiteral("Email"), ado::adVarWChar, 50);
    for (const char* name : {"HouseName", "NumRoad", "Locality", "Town", "County", "PostCode"})
        f.Append(QString::fromLatin1(name), ado::adVarChar, 30);
    f.Append(QStringLiteral("Address"), ado::adVarChar, 180);
    fieldList = QStringLiteral("CarersForPat");
    contacts.Open();

    bool added = false;
    for (; !links->Eof(); links->MoveNext()) {
        const QString relationship = Text(*links, "relationship");
        // Tested before AddNew, so a refused link leaves no half-built row behind.
        if (!RelationshipMatches(includeCodes, excludeCodes, relationship)) continue;
        contacts.AddNew();
        for (int i = 0; i < links->Fields().Count(); ++i) {
            const ado::Field field = links->Fields(i);
            // The raw markup is not copied; the relationship field receives only the text inside
            // the CDATA section, further down, and stays unset when there is none.
            if (field.Name().compare(QLatin1String("relationship"), Qt::CaseInsensitive) != 0)
                contacts.Fields(field.Name()).SetValue(field.Value());
        }
        // The flags are written only when true, so a contact without the flag has an unset field,
        // not false.
        if (relationship.contains(QLatin1String("Carer=\"true\""))) contacts.Fields(QStringLiteral("Carer")).SetValue(true);
        if (relationship.contains(QLatin1String("NextOfKin=\"true\"")))
            contacts.Fields(QStringLiteral("NextOfKin")).SetValue(true);
        const int open = relationship.indexOf(QLatin1String("![CDATA["));
        if (open >= 0) {
            // 8 is the length of "![CDATA[". If the closing brackets are missing, a length of -1
            // takes the rest of the text.
            const int from = open + 8;
            const int close = relationship.indexOf(QLatin1String("]]"), from);
            contacts.Fields(QStringLiteral("relationship")).SetValue(relationship.mid(from, close < 0 ? -1 : close - from));
        }

        const int toTy = links->Fields(QStringLiteral("to_ty")).Value().toInt();
        const QString toId = QString::number(links->Fields(QStringLiteral("to_id")).Value().toLongLong());
        // Stays empty for other target types, which skips the lookup. Both queries name their
        // columns alike, forename1 being renamed for patients, so one loop can read either result.
        QString names;
        if (toTy == kPatientTy)
            names = QStringLiteral("Select sysdate,entity_id,title,surname,forename1 as forename from patient ") +
                    QStringLiteral("where auditflag = 1 and entity_id = ") + toId;
        else if (toTy == kPersonTy)
            names = QStringLiteral("Select sysdate,entity_id,dbo.PICK(title) as title,surname,forename from person ") +
                    QStringLiteral("where auditflag = 1 and entity_id = ") + toId;
        if (!names.isEmpty()) {
            const ado::RecordsetPtr who = RunQuery(ctx, names);
            if (HasRows(who))
                for (const char* name : {"Title", "Surname", "Forename"})
                    contacts.Fields(QString::fromLatin1(name)).SetValue(ProperCase(Text(*who, name)));
        }

        // The same type and id pair finds both the telephone and the address rows of the linked
        // record.
        const QString master = QStringLiteral(" and master_ty = ") + QString::number(toTy) +
                               QStringLiteral(" and master_id = ") + toId;
        const ado::RecordsetPtr phones = RunQuery(
            ctx, QStringLiteral("Select sysdate,category,number from telephone ") + QStringLiteral("where auditflag = 1") +
                     master + QStringLiteral(" order by category, sysdate asc"));
        // Within a category the rows run from oldest to newest and each overwrites the last, so
        // the newest number is the one that stays. Categories without a target field are passed
        // over.
        for (; HasRows(phones); phones->MoveNext()) {
            const QString category = Text(*phones, "category").toUpper();
            const char* target = category == QLatin1String("COM001")   ? "Telephone"
                                 : category == QLatin1String("COM004") ? "MobileTel"
                                 : category == QLatin1String("COM007") ? "Email"
                                                                       : nullptr;
            if (target) contacts.Fields(QString::fromLatin1(target)).SetValue(phones->Fields(QStringLiteral("number")).Value());
        }

        const ado::RecordsetPtr address = RunQuery(
            ctx, QStringLiteral("Select sysdate, house_name, house_no, road_name, local_name, town_name, county_nam, postcode ") +
                     QStringLiteral("from newadd where auditflag = 1") + master + QStringLiteral(" order by sysdate desc"));
        // Sorted newest first, the opposite of the telephones, because only the first row is read.
        if (HasRows(address)) {
            const QString houseNo = Text(*address, "house_no").trimmed();
            const QString road = ProperCase(Text(*address, "road_name"));
            // A house number is put in front of the road, as in "12 High Street"; without one the
            // road stands alone. The postcode is not passed through ProperCase, so its capitals
            // stay. The order must match names6 below and the arguments of JoinAddressLines.
            const QString parts[6] = {ProperCase(Text(*address, "house_name")),
                                      houseNo.isEmpty() ? road : houseNo + QLatin1Char(' ') + road,
                                      ProperCase(Text(*address, "local_name")), ProperCase(Text(*address, "town_name")),
                                      ProperCase(Text(*address, "county_nam")), Text(*address, "postcode")};
            const char* names6[6] = {"HouseName", "NumRoad", "Locality", "Town", "County", "PostCode"};
            for (int i = 0; i < 6; ++i) contacts.Fields(QString::fromLatin1(names6[i])).SetValue(parts[i]);
            contacts.Fields(QStringLiteral("Address"))
                .SetValue(JoinAddressLines(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]));
        }
        contacts.Update();
        added = true;
    }
    // MoveFirst fails on an empty recordset, which is what remains when the filter refused every
    // link.
    if (contacts.RecordCount() > 0) contacts.MoveFirst();
    return added;
}

}  // namespace qm
