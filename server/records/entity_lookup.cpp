/*
 * Finds the host entity that a typed name stands for, together with the field list of its format.
 * FindEntity builds a search by mnemonic and a wider one by name, and TryQuery walks the rows of
 * each until GetEntity reads a format for one of them. The answer travels back through the
 * reference parameters, and a title that is already set is kept.
 */
#include "server/records/entity_lookup.h"

#include "server/records/field_list.h"

namespace qm {

namespace {

const QString kEntitySelect = QStringLiteral("Select mnemonic, name, dbf, is_clinical from entity ");
const QString kPfCurr = QStringLiteral("PF_CURR");

void Status(EntityLookupContext& ctx, const QString& text) {
    if (ctx.ShowStatus) ctx.ShowStatus(text);
}
void Sql(EntityLookupContext& ctx, const QString& text) {
    if (ctx.ShowSql) ctx.ShowSql(text);
}

// "blood PRESSURE" -> "Blood Pressure"
QString EachWordCapitalised(const QString& text) {
    // Only white space opens a new word, so "type-2 check" gives "Type-2 Check".
    QString out = text.toLower();
    bool start = true;
    for (QChar& c : out) {
        if (start && c.isLetter()) c = c.toUpper();
        start = c.isSpace();
    }
    return out;
}

// The part of a LIKE pattern that comes from the typed name: quotes doubled, nothing else.
QString Escaped(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('\''), QLatin1String("''"));
    return out;
}

// Accepts the first row that has both a file and a readable format. `sql` is taken by value
// because it may be rewritten below.
bool TryQuery(EntityLookupContext& ctx, QString sql, const QString& typedName, QString& name, QString& title,
              QString& dbfName, QString& fieldList, bool& isClinical) {
    Status(ctx, name + QStringLiteral(": ") + title);
    Sql(ctx, QStringLiteral("GetEntity: ") + sql);
    const QString upper = typedName.toUpper();
    // Only the mnemonic search is affected: 'PF_CURREN%' becomes 'PF_CURR%', while the patterns of
    // the name search have a % right after the opening quote and do not match the text to be
    // replaced.
    if (upper == QLatin1String("PF_CURRENT") || upper == QLatin1String("PF_CURRE") ||
        upper == QLatin1String("PF_CURREN")) {
        // The host keeps the current-problem area under a seven-letter mnemonic.
        sql.replace(QLatin1Char('\'') + Escaped(typedName) + QStringLiteral("%'"), QStringLiteral("'PF_CURR%'"),
                    Qt::CaseInsensitive);
    }
    ado::Command command;
    command.SetActiveConnection(ctx.HostConnection);
    command.SetCommandText(sql);
    ado::RecordsetPtr rows = command.Execute();
    Status(ctx, name + QStringLiteral(": ") + title + QStringLiteral(" Retrieved"));
    if (!rows || rows->State() != ado::adStateOpen) return false;
    for (; !rows->Eof(); rows->MoveNext()) {
        const QVariant dbf = rows->Fields(QStringLiteral("dbf")).Value();
        if (dbf.isNull()) continue;
        const QString mnemonic = rows->Fields(QStringLiteral("mnemonic")).Value().toString();
        // The format of this entity is looked up under PF_CURRENT: the seven characters plus ENT
        // make exactly ten.
        const QString formatMnemonic = mnemonic == kPfCurr ? (mnemonic + QStringLiteral("ENT")).left(10) : mnemonic;
        const QString dbfText = dbf.toString();
        const QString baseName = dbfText.section(QLatin1Char('.'), 0, 0);
        QString formatName;
        const QString formatSql = QStringLiteral("Select mnemonic, format_str from format where auditflag=1 and ") +
                                  QStringLiteral("mnemonic=") + SqlLiteral(formatMnemonic) +
                                  QStringLiteral(" and category='FMT001'");
        // An entity without a format is passed over and the next row gets its turn.
        if (!GetEntity(ctx, formatSql, formatName, fieldList, baseName)) continue;
        name = mnemonic.toLower();
        if (name == QLatin1String("pf_curr")) name = QStringLiteral("pf_current");
        if (title.isEmpty()) title = rows->Fields(QStringLiteral("name")).Value().toString();
        isClinical = rows->Fields(QStringLiteral("is_clinical")).Value().toBool();
        dbfName = dbfText;
        return true;
    }
    return false;
}

}  // namespace

QString SqlLiteral(const QString& text) { return QLatin1Char('\'') + Escaped(text) + QLatin1Char('\''); }

bool FindEntity(EntityLookupContext& ctx, QString& name, QString& title, QString& dbfName, QString& fieldList,
                bool& isClinical, bool firstSearchOnly) {
    const QString typed = name;
    // Cut to ten characters before the quotes are doubled; the other way round, the cut could
    // split a doubled quote and end the literal early.
    const QString upper = Escaped(typed.toUpper().left(10));
    const QString proper = Escaped(EachWordCapitalised(typed));
    const QString lower = Escaped(typed.toLower());
    const QString byMnemonic = kEntitySelect + QStringLiteral("where auditflag=1 and mnemonic like '") + upper +
                               QStringLiteral("%' order by mnemonic");
    // For "blood pressure" this looks for names with "Blood Pressure" anywhere or "blood pressure"
    // after a space.
    const QString byName = kEntitySelect + QStringLiteral("where auditflag=1 and (name like '%") + proper +
                           QStringLiteral("%' or name like '% ") + lower + QStringLiteral("%') ") +
                           QStringLiteral("order by mnemonic");
    if (TryQuery(ctx, byMnemonic, typed, name, title, dbfName, fieldList, isClinical)) return true;
    if (firstSearchOnly) return false;
    return TryQuery(ctx, byName, typed, name, title, dbfName, fieldList, isClinical);
}

// Runs one format query and reads its first row. Returns false, with `name` left alone, when there
// is no row or the provider reports its general failure.
bool GetEntity(EntityLookupContext& ctx, const QString& sql, QString& name, QString& fieldList,
               const QString& dbfBaseName) {
    bool found = false;
    bool skipped = false;
    ado::RecordsetPtr rows;
    // The provider's general failure means the candidate cannot be read: skip it quietly.
    auto guarded = [&](const std::function<void()>& step) {
        // After a general failure the later steps do nothing, so `found` stays false.
        if (skipped) return;
        RunStep(ctx.reporter, QStringLiteral("GetEntity"), [&] {
            try {
                step();
            } catch (const platform::Error& e) {
                // Other errors pass on to RunStep; the general failure is caught inside the step
                // and never reaches it.
                if (e.number() != platform::kGeneralFailure) throw;
                skipped = true;
            }
        });
    };
    guarded([&] {
        Sql(ctx, QStringLiteral("GetEntity: ") + sql);
        ado::Command command;
        command.SetActiveConnection(ctx.HostConnection);
        command.SetCommandText(sql);
        rows = command.Execute();
    });
    guarded([&] {
        if (rows && rows->State() == ado::adStateOpen && !rows->Eof()) {
            fieldList = ConvertFieldList(rows->Fields(QStringLiteral("format_str")).Value().toString(), dbfBaseName,
                                         false, true);
            name = rows->Fields(QStringLiteral("mnemonic")).Value().toString();
            // Set last, so a read that fails part way does not count as found.
            found = true;
        }
    });
    Status(ctx, QStringLiteral("GetEntity - completed"));
    // `rows` may still be null, or not open, after a step that failed.
    if (rows && rows->State() == ado::adStateOpen) rows->Close();
    return found;
}

}  // namespace qm
