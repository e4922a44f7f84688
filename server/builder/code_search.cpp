/*
 * Runs the read-code browse and the drug-name search as state machines that the caller advances
 * one Tick at a time. A browse tick does one lookup and appends at most one line to the caller's
 * text. A change of the typed drug name starts a waiting phase; ticks count it down, run the
 * search once, then step through the fetched rows until a generic drug still made, or the end of
 * the list, stops them. Interval is both the timer's delay and the phase, so the phase values must
 * stay distinct. After a tick the caller reads Interval, Running and the box texts.
 */
#include "server/builder/code_search.h"

#include "server/common/query.h"
#include "server/tags/number_text.h"

namespace qm::builder {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The columns every drug-name search reads; only the name condition differs.
const QString kDrugSearchSelect = QStringLiteral("Select name as description, read_code, nameorder, generic, discontinu from drug ");
// Begins with " and", so it must follow a complete where clause; the conditions given to Query
// therefore start with "where".
const QString kDrugSearchRest = QStringLiteral(" and formulary='0' and read_code<>'' and main=1 and suppress=0 order by nameorder");

// The values fill the question marks in list order. Errors pass through to the caller; both
// callers here catch platform::Error.
ado::RecordsetPtr RunQuery(std::shared_ptr<ado::Connection>& connection, const QString& sql, const QList<QVariant>& values) {
    ado::Command command;
    command.SetActiveConnection(connection);
    command.SetCommandText(sql);
    for (const QVariant& v : values) command.Parameters().Append(v);
    return command.Execute();
}

}  // namespace

// ---------------------------------------------------------------- read-code browse

const QString& ReadCodeBrowse::Characters() {
    // Tick indexes this with BrowseStep - 1, so its length must equal kSteps: 10 digits, 26
    // capitals and 26 small letters make 62.
    static const QString list = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return list;
}

bool ReadCodeBrowse::Tick(std::shared_ptr<ado::Connection>& connection, bool drugBoxes, QString& columnDetail,
                          QString& rdsch) {
    ++BrowseStep;
    // A tick with an empty code sets the count back to 0, whereas a browse halted by stopping its
    // timer keeps the step it reached.
    if (BrowseCode.isEmpty() || BrowseStep > kSteps) {
        BrowseStep = 0;
        return false;
    }
    const QChar c = Characters()[BrowseStep - 1];
    // With BrowseCode "G3" the fourth tick takes the character "3" and looks for "G33%".
    const QString pattern = BrowseCode + c + QLatin1Char('%');
    ado::RecordsetPtr rows;
    try {
        if (connection) {
            // Small letters come after 'Z' in character order ('b' is 98, 'Z' is 90), so this
            // picks out codes that start with a small letter.
            if (drugBoxes && BrowseCode[0] > u'Z')
                rows = RunQuery(connection,
                                QStringLiteral("Select name as description, read_code from drug where read_code like ? and "
                                               "formulary='0' and generic=1 and suppress=0 and main=1 order by read_code"),
                                {pattern});
            else
                rows = RunQuery(connection,
                                QStringLiteral("Select read_code, read_term as description from newread where auditflag=1 and "
                                               "master_id=0 and read_code like ? order by read_code"),
                                {pattern});
        }
    } catch (const platform::Error&) {
        // A failed lookup counts as no row, and the browse moves on to the next character.
        rows.reset();
    }
    rdsch = c;
    if (HasRows(rows)) {
        // Only the first row is used. The test for a code already listed searches the whole text
        // and minds case, so codes that differ only in case are both listed.
        const QString code = rows->Fields(QStringLiteral("read_code")).Value().toString().left(5);
        if (!columnDetail.contains(code))
            columnDetail += kCrLf + code + QStringLiteral("  ") + rows->Fields(QStringLiteral("description")).Value().toString();
    }
    if (BrowseStep >= kSteps) {
        BrowseStep = 0;
        rdsch = QStringLiteral(" . ");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- drug-name search

bool DrugSearch::KeyTaken(QChar c, int caret) {
    if (c.isLetter()) return true;
    const bool later = c.isDigit() || c == u' ' || c == u'\b' || c == u'(' || c == u')' || c == u'&' || c == u'-';
    // A "5" at caret 0 is refused, while at caret 3 it is taken.
    return later && caret > 0;
}

void DrugSearch::Show(const QString& text, Rgb colour) {
    DrugName = text;
    DrugNameColour = colour;
    if (Shown) Shown();
}

void DrugSearch::TextChanged(const QString& typed) {
    typed_ = typed;
    NameAtStart = typed.isEmpty();
    DrugName.clear();
    Show(QStringLiteral(" <-  <= Drug Readcode Search"), kPromptColour);
    // Five waiting ticks bring 550 down to 500 and the sixth searches. Used as milliseconds, the
    // delays 550, 540, 530, 520, 510 and 500 add up to about 3.2 seconds after the last keystroke.
    Interval = kWait;
    Running = true;
}

void DrugSearch::Tick() {
    // An emptied box ends the search whatever phase Interval stands at.
    if (typed_.isEmpty()) {
        DrugCode.clear();
        NameAtStart = true;
        Running = false;
        Show(QStringLiteral("Drug Readcode Search"), kEmptyBoxColour);
        return;
    }
    if (Interval > kSearch) {
        // Waiting for the typing to pause: every keystroke starts the wait again.
        Interval -= 10;
        DrugCode.clear();
        Show(QStringLiteral(" <=  Enter Drug - Searching soon"), kPromptColour);
        return;
    }
    if (Interval == kSearch) {
        Search();
        Interval = kStep;
    } else if (Interval == kBack) {
        // With row 3 shown, this shows row 2 and leaves row 3 as the next one for Down; from row 0
        // it shows row 0 again.
        const int target = std::max(0, shown_ - 1);
        Running = false;
        Interval = kStep;
        if (target < static_cast<int>(rows_.size())) {
            ShowRow(target);
            current_ = target + 1 < static_cast<int>(rows_.size()) ? target + 1 : 0;
        }
    } else {
        StepForward();
    }
    if (!searched_) Running = false;
}

std::vector<DrugSearch::Row> DrugSearch::Query(const QString& where, const QList<QVariant>& values) {
    std::vector<Row> out;
    if (!connection_) return out;
    try {
        ado::RecordsetPtr rows = RunQuery(connection_, kDrugSearchSelect + where + kDrugSearchRest, values);
        if (!HasRows(rows)) return out;
        for (; !rows->Eof(); rows->MoveNext())
            out.push_back({rows->Fields(QStringLiteral("description")).Value().toString(),
                           rows->Fields(QStringLiteral("read_code")).Value().toString(),
                           rows->Fields(QStringLiteral("generic")).Value().toInt() == 1,
                           rows->Fields(QStringLiteral("discontinu")).Value().toInt() == 1});
    } catch (const platform::Error&) {
        out.clear();  // a failing search finds nothing
    }
    return out;
}

void DrugSearch::Search() {
    rows_.clear();
    searched_ = false;
    current_ = 0;
    shown_ = -1;
    DrugCode.clear();
    DrugCodeBold = DrugCodeItalic = false;
    DrugName.clear();
    Show(QStringLiteral("  .  .  .  Initialise .  .  . "), kPromptColour);
    Show(QStringLiteral("  .  .  .  Searching on Name  .  .  . "), kPromptColour);
    rows_ = Query(QStringLiteral("where nameorder like ?"), {typed_.toUpper() + QLatin1Char('%')});
    // Splitting at the last space keeps names of several words whole: "co amoxiclav 250" gives the
    // name "co amoxiclav" and the rest "250".
    const int space = typed_.lastIndexOf(QLatin1Char(' '));
    if (rows_.empty() && space >= 0) {
        // "atenolol 50": the name with that strength; "atenolol tab": the name in that form.
        const QString name = typed_.left(space), rest = typed_.mid(space + 1);
        const double strength = LeadingValue(rest);
        if (strength != 0) {
            Show(QStringLiteral("  .  .  Trying Name:Strength  .  . please be patient  .  ."), kPromptColour);
            rows_ = Query(QStringLiteral("where nameorder like ? and strength=?"), {name.toUpper() + QLatin1Char('%'), strength});
        } else {
            Show(QStringLiteral("  .  .  Trying Name:Form  .  . please be patient  .  ."), kPromptColour);
            rows_ = Query(QStringLiteral("where nameorder like ? and form like ?"),
                          {name.toUpper() + QLatin1Char('%'), rest + QLatin1Char('%')});
        }
    }
    searched_ = true;
}

void DrugSearch::ShowRow(int index) {
    const Row& row = rows_[static_cast<size_t>(index)];
    shown_ = index;
    // The overlay continues the typed text: "aten" typed and the row "Atenolol" give "olol". A
    // name without the typed text is shown whole after five spaces.
    const QString text = row.name.contains(typed_, Qt::CaseInsensitive) ? row.name.mid(typed_.size()).toLower()
                                                                         : QStringLiteral("     ") + row.name;
    DrugCodeBold = DrugCodeItalic = false;
    Rgb colour = DrugNameColour;
    DrugCode = row.code.left(5);
    if (!DrugCode.isEmpty()) colour = kFoundColour;
    // A generic drug still made ends the automatic stepping; Down goes on from the row after it.
    if (row.generic && !row.discontinued) {
        Running = false;
        DrugCodeBold = true;
        colour = kGenericColour;
    }
    Show(text, colour);
}

void DrugSearch::StepForward() {
    if (current_ >= static_cast<int>(rows_.size())) {
        Running = false;
        Show(QStringLiteral("  .  .  .  Not Found .  .  ."), kNotFoundColour);
        return;
    }
    Show(QStringLiteral(" . . . Almost there  "), DrugNameColour);
    ShowRow(current_);
    if (++current_ >= static_cast<int>(rows_.size())) {
        // Past the last row: back to the first, and the stepping rests there (Down goes on).
        current_ = 0;
        // Running is still set only when ShowRow did not stop on this last row, so bold italic
        // marks a list that ran out.
        if (Running) {
            Running = false;
            DrugCodeBold = DrugCodeItalic = true;
            if (DrugCode.isEmpty()) DrugCode = QStringLiteral("absent");
        }
    }
}

void DrugSearch::DownReleased() {
    if (!searched_) return;
    Interval = kStep;
    Running = true;
}

void DrugSearch::UpReleased() {
    if (Running || !searched_) return;
    Interval = kBack;
    Running = true;
}

}  // namespace qm::builder
