/*
 * Reads the practice's name, address and telephone numbers from the host into the practice store,
 * then passes name and address to the run windows as one block. The first query finds the main
 * site and its id, and the second uses that id to fetch the address joined with the telephones. As
 * with the patient, each piece is a reported step, and the address lines are appended in step
 * order.
 */
#include "server/details/practice_details.h"

namespace qm {

namespace {
const QString kLabel = QStringLiteral("PracticeDetails");
}

// Address and telephone entries are written only when the host has a value, so the store has to be
// empty beforehand, as it is at the start of a run.
void PracticeDetails(DetailsContext& ctx) {
    DetailStore& entry = ctx.PracticeDetail;
    auto step = [&](const std::function<void()>& s) { RunStep(ctx.reporter, kLabel, s); };
    ado::RecordsetPtr practice, address;

    step([&] { ctx.windows.ShowStatus(QStringLiteral("Get Practice Name")); });
    step([&] {
        practice = RunQuery(ctx, QStringLiteral("Select entity_id , PracticeTitle = dbo.PRACTICE(entity_id) FROM practice ") +
                                     QStringLiteral("WHERE category = 'PRA001' AND auditflag = 1"));
        if (HasRows(practice)) {
            const QVariant title = practice->Fields(QStringLiteral("PracticeTitle")).Value();
            if (!title.isNull()) entry[0] = ProperCase(title.toString());
        }
    });
    step([&] { ctx.windows.ShowStatus(QStringLiteral("Get Practice Details")); });
    step([&] {
        // The pointer is still empty when the first query failed and was ignored; raising an error
        // here sends that to the reporter instead of dereferencing null.
        if (!practice) throw ado::Error(ado::kErrObjectClosed, QStringLiteral("Operation is not allowed when the object is closed."));
        // With no main-site row there is no current record to read the id from; that is reported.
        const QVariant id = practice->Fields(QStringLiteral("Entity_Id")).Value();
        bool numeric = false;
        const qlonglong entityId = id.toLongLong(&numeric);
        // The id goes into the SQL as text, so only a value that converts to a whole number gets
        // that far.
        if (!numeric) throw platform::Error(13, QStringLiteral("Type mismatch"));
        // The left join keeps the address row even when the practice has no telephone; its ptype
        // is then Null and matches neither kind below.
        const QString sql =
            QStringLiteral("Select ") + QStringLiteral("number, telephone.category as ptype ") +
            QStringLiteral(", house_name, house_no, road_name, local_name, town_name, county_nam, postcode") +
            QStringLiteral(" FROM newadd LEFT JOIN telephone ") +
            QStringLiteral("ON telephone.auditflag=1 and newadd.auditflag = 1 and telephone.master_ty=61 and "
                           "newadd.master_id = telephone.master_id") +
            QStringLiteral(" WHERE newadd.master_ty = 61 And newadd.master_id = ") + QString::number(entityId) +
            QStringLiteral(" AND newadd.category = 'ADD001' AND newadd.auditflag = 1 ");
        practice->Close();
        address = RunQuery(ctx, sql, QStringLiteral("PracticeDetails: "));
        ctx.windows.ShowStatus(QStringLiteral("Practice Details obtained"));
    });

    if (HasRows(address)) {
        auto value = [&](const char* column) { return address->Fields(QLatin1String(column)).Value(); };
        // Every line ends with a break, the postcode's too; a value that is empty or only spaces
        // gives no line (a mend: only a Null was left out, so an empty text left a gap).
        entry[8].clear();
        struct Line {
            const char* column;
            int entry;
        } lines[] = {{"house_name", 1}, {"road_name", 3}, {"local_name", 4}, {"town_name", 5}, {"county_nam", 6}};
        step([&] {
            const QVariant v = value(lines[0].column);
            if (v.isNull()) return;
            entry[1] = ProperCase(v.toString());
            AddAddressLine(entry[8], entry[1], false);
        });
        step([&] {
            const QVariant v = value("House_No");
            // Has to run before the road step, which puts this entry in front of the road name:
            // "12 " and "High Street" give "12 High Street". With a Null number the road stands
            // alone.
            if (!v.isNull()) entry[2] = v.toString() + QStringLiteral(" ");
        });
        step([&] {
            const QVariant v = value("road_name");
            if (v.isNull()) return;
            entry[3] = (entry[2] + ProperCase(v.toString())).trimmed();
            AddAddressLine(entry[8], entry[3], false);
        });
        // Starts at the locality, because the house name and the road, indexes 0 and 1, have their
        // own steps above.
        for (int i = 2; i < 5; ++i)
            step([&] {
                const QVariant v = value(lines[i].column);
                if (v.isNull()) return;
                entry[lines[i].entry] = ProperCase(v.toString());
                AddAddressLine(entry[8], entry[lines[i].entry], false);
            });
        step([&] {
            const QVariant v = value("PostCode");
            if (v.isNull()) return;
            entry[7] = v.toString();
            AddAddressLine(entry[8], entry[7], false);
        });
        // One row per practice telephone, each repeating the address; a later one of a kind wins.
        for (; !address->Eof(); address->MoveNext())
            step([&] {
                // The loop begins on the row the address was read from, so that row's telephone is
                // counted too.
                const QString kind = NullToText(value("ptype"));
                if (kind == QLatin1String("COM003")) entry[13] = NullToText(value("Number"));
                else if (kind == QLatin1String("COM002")) entry[9] = NullToText(value("Number"));
            });
    }

    step([&] {
        ctx.windows.SetCompanyProduct(QString());
        // When the practice title equals the house name, the address already begins with it, so
        // the title is left off to avoid showing it twice. Both went through ProperCase, so a
        // difference in case alone does not make them differ.
        ctx.windows.SetCompanyProduct(entry[0] == entry[1] ? entry[8] : entry[0] + kLineBreak + entry[8]);
    });
}

}  // namespace qm
