/*
 * Judges the parts of a Quillmark after its name, fills the builder's help panes as it goes, and
 * turns clicks in the detail pane back into Quillmark text. CheckAllSegments runs the name check
 * first, because the later checks read the area, table name, column letters and label visibility
 * it leaves behind. The code list check hands its items, in order, to DescribeCode, which sends
 * them to the lookup that suits the area; an empty description means the item is refused. Graph
 * and test items also build up state from one item to the next. The two picking functions
 * recognise a pane by its opening words, so headings written by the checks are part of their
 * contract.
 */
#include "server/builder/segment_checks.h"

#include "server/builder/guidance.h"
#include "server/common/query.h"
#include "server/tags/number_text.h"
#include "server/tags/special_names.h"

#include <QDate>

#include <cmath>

namespace qm::builder {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
// The "!!:" opening matters: DescribeCode looks for it to tell a failed pick-item lookup from a
// real text. PickItemText gives its other failure texts the same opening.
const QString kNotFound = QStringLiteral("!!:  NOT found :!!");

// The comparison is exact and case-sensitive. Areas and tables are spelt differently for the same
// thing, for example area "GraphResults" but table "Graph Results", and area "IMMS" but table
// "Immunisations", so check which of the two is being compared.
bool Is(const QString& text, const char* word) { return text == QLatin1String(word); }

bool OneOf(const QString& text, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (text == QLatin1String(w)) return true;
    return false;
}

QString Field(const ado::RecordsetPtr& rows, const char* name) {
    return rows->Fields(QLatin1String(name)).Value().toString();
}

// Read-code and drug lines: the first five characters of the code, two spaces, the description.
QString CodeLine(const ado::RecordsetPtr& rows) {
    // Five characters and two spaces put the description in column 7, under the "Read Term" of the
    // heading "Code   Read Term". CodeOnLine later takes the code back as the text before the
    // first space.
    return Field(rows, "read_code").left(5) + QStringLiteral("  ") + Field(rows, "description");
}

// Test lines: the mnemonic in lower case padded or cut to 12, then the name.
QString TestLine(const ado::RecordsetPtr& rows) {
    // The last argument cuts longer mnemonics, so the name starts at column 12 whatever the
    // length. The option texts of DescribeGraphItem are padded to the same column.
    return Field(rows, "mnemonic").toLower().leftJustified(12, QLatin1Char(' '), true) + Field(rows, "name");
}

// A pick item's code takes the item as a number of at least three digits ("1" -> "001");
// text that is no number stays as typed.
QString ThreeDigits(const QString& item) {
    bool ok = false;
    const double value = item.toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::abs(value) > 1e9) return item;
    const long long n = std::llround(value);
    // The sign is left out of the padding and put back afterwards, so "-4" gives "-004". "2.5"
    // rounds to "003", and "1234" stays whole because padding does not cut.
    const QString digits = QString::number(std::llabs(n)).rightJustified(3, QLatin1Char('0'));
    return n < 0 ? QLatin1Char('-') + digits : digits;
}

// A date as the records bracket accepts one.
bool IsDateText(const QString& text) {
    // The formats are tried in turn and one valid reading is enough. None contains a colon, which
    // CheckRecords relies on when it splits the bracket at colons.
    for (const char* format : {"d/M/yyyy", "d/M/yy", "yyyy-MM-dd", "d-M-yyyy", "d.M.yyyy"})
        if (QDate::fromString(text, QLatin1String(format)).isValid()) return true;
    return false;
}

// A plain number: its printed value is the text itself ("3", "10"; not "03" or "3.").
bool IsPlainNumber(const QString& text) {
    if (text.isEmpty()) return false;
    const LeadingNumber n = ReadLeadingNumber(text);
    // The length test refuses trailing text such as "3a"; the printing test refuses a number
    // written in another form.
    return n.length == text.size() && PrintDouble(n.value) == text;
}

QString LinesText(std::initializer_list<const char*> lines) {
    QStringList out;
    for (const char* l : lines) out << QString::fromUtf8(l);
    return out.join(kCrLf);
}

}  // namespace

// Values are bound in list order to the question marks of the statement, so typed text stays out
// of the SQL. There is no test of the connection and no catch here: the lookups test the
// connection first and turn a platform::Error into a text or an empty result.
ado::RecordsetPtr SegmentChecks::Run(const QString& sql, const QList<QVariant>& values) {
    ado::Command command;
    command.SetActiveConnection(connection_);
    command.SetCommandText(sql);
    for (const QVariant& v : values) command.Parameters().Append(v);
    return command.Execute();
}

// ---------------------------------------------------------------- code list

bool SegmentChecks::CheckCodeList(const Segments& segments, bool show, int caret) {
    HelperPanes& p = panes();
    const QString& segment = segments[CodeListSegment];
    const QString table = p.SDATableName;
    const QString area = names_.CurrentArea;
    // Kept for DescribeCode, which in the LETTERS area chooses between attachment and letter types
    // by the first letter of the name.
    QuillmarkName = segments[NameSegment];
    const bool testsOrGraph = OneOf(table, {"Graph Results", "TableOfTests"});

    // Guidance follows the table name and is written just while the caret is in this segment, so
    // that a check of another segment does not overwrite its help.
    if (show) {
        if (Is(table, "TableOfTests")) p.Guidance = TableOfTestsGuidance();
        else if (Is(table, "Graph Results")) p.Guidance = GraphResultsGuidance();
        else if (Is(table, "LastConsultations")) p.Guidance = ConsultGuidance();
        else if (Is(table, "CarersForPat")) {
            p.Guidance = ContactsGuidance();
            p.ColumnDetail = CarerFilter();
        } else {
            p.Guidance = CodeListGuidance();
        }
    }
    // A missing list is fine except for graphs and test tables, which need at least one item to
    // show.
    if (segment.isEmpty()) return !OneOf(area, {"GraphResults", "TableOfTests"});
    const int close = segment.indexOf(QLatin1Char(')'));
    if (close < 0) return false;
    // The first character is taken to be the opening bracket and skipped. For "(C10,H33)" the
    // closing bracket is at 8, so seven characters from 1 give "C10,H33". Text after the first ")"
    // is not looked at.
    const QString inner = segment.mid(1, close - 1);
    if (inner.isEmpty()) {
        if (show && Is(area, "IMMS"))
            p.ColumnDetail = QStringLiteral("You may filter Immunisations for:") + kCrLf + kCrLf + LookupImmsCode(QString(), true);
        return false;
    }

    // The characters of the list: letters and digits counted per item.
    bool acceptable = true;
    // Tables whose items may run past five letters and digits; elsewhere a sixth one refuses the
    // list.
    const bool longItems = OneOf(table, {"Reminders", "Immunisations", "CarersForPat", "Graph Results", "TableOfTests"});
    int run = 0;
    for (const QChar c : inner) {
        // run counts letters and digits since the last comma. A dot needs one before it and a
        // minus needs none, so "C10.." and "-C10" pass while ".C10" and "C-10" do not. Dots are
        // not counted towards the limit of five. Once acceptable is false no later character
        // restores it.
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) ++run;
        else if (c == u'.') acceptable = acceptable && run > 0;
        else if (c == u'-') acceptable = acceptable && run == 0;
        else if (c == u'_' || c == u'=') acceptable = acceptable && testsOrGraph;
        else if (c == u',') run = 0;
        else acceptable = false;
        if (run > 5 && !longItems) acceptable = false;
    }
    const QStringList items = inner.split(QLatin1Char(','));
    // A trailing comma leaves an empty last item, so "(C10,)" is refused until something follows
    // the comma. inner is not empty here, and split returns at least one item, so last() has
    // something to return.
    if (items.last().isEmpty()) acceptable = false;

    QString heading;
    if (Is(table, "TableOfTests")) heading = QStringLiteral("Tests to be shown:-");
    else if (Is(table, "Graph Results")) heading = QStringLiteral("Graphs to be shown:-");
    else if (Is(table, "LastConsultations")) heading = QStringLiteral("Showing Consultation Types:-");
    else if (Is(table, "Reminders")) heading = QStringLiteral("Showing Reminder Types:-");
    else if (Is(table, "Immunisations")) heading = QStringLiteral("Searching by Imms Type for:-");
    else if (Is(table, "CarersForPat")) {
        heading = QStringLiteral("Searching Patient Contacts") + kCrLf + QStringLiteral("using filters on:=>");
        if (show) p.ColumnDetail = CarerFilter();
    } else {
        heading = QStringLiteral("Searching by Read Code for:-");
    }
    // Appended rather than assigned, so text already in the tags pane stays above the item
    // descriptions.
    p.SDATags += kCrLf + heading + kCrLf;

    // Each item described; the one under the caret (caret counts from before the "(") fills
    // the detail pane.
    int itemStart = 1;
    for (int i = 0; i < items.size(); ++i) {
        const QString& item = items[i];
        // The minus marks an excluded code. It is removed before the lookup, which knows the bare
        // code, and put back in front of the description; other items get a space so that the
        // descriptions line up.
        const bool excluded = item.startsWith(QLatin1Char('-'));
        const QString code = excluded ? item.mid(1) : item;
        const bool underCaret = show && caret >= itemStart && caret <= itemStart + item.size();
        // Items are described even after the list has been found unacceptable, so the tags stay
        // complete and the graph state sees them in order. The item number counts from 1, and
        // DescribeGraphItem resets that state on 1.
        const QString description = DescribeCode(code, underCaret, i + 1);
        p.SDATags += (excluded ? QStringLiteral("-") : QStringLiteral(" ")) + description + kCrLf;
        // An empty description refuses the whole list. The "!!:" texts of PickItemText are not
        // empty and so do not refuse it here.
        if (description.isEmpty()) acceptable = false;
        itemStart += item.size() + 1;
    }
    // After a trailing comma the consultation types are offered as soon as the segment is shown,
    // without needing the caret on the empty item.
    if (show && OneOf(area, {"CONSULT", "LastConsultation"}) && items.last().isEmpty())
        p.ColumnDetail = QStringLiteral("Consultation Filter Codes:") + kCrLf + names_.PickListText(QStringLiteral("COT"));
    return acceptable;
}

// Returns the one-line description for the tags pane, or an empty text to refuse the code. With
// show it also fills the detail pane. The area decides the lookup, so a new area that allows a
// code list needs its own branch here.
QString SegmentChecks::DescribeCode(const QString& code, bool show, int itemNumber) {
    HelperPanes& p = panes();
    const QString area = names_.CurrentArea;
    if (OneOf(area, {"TableOfTests", "GraphResults"})) {
        // The call with 30 rows lists candidates and leaves GraphList unchanged; the call with
        // limit 1 does the counting. The latter must stay at one call per item, or a test would be
        // counted twice.
        if (show)
            p.ColumnDetail = QStringLiteral("SDA Code    Description") + kCrLf + DescribeGraphItem(code, 30, itemNumber);
        return DescribeGraphItem(code, 1, itemNumber);
    }
    if (OneOf(area, {"LastConsultation", "CONSULT"})) {
        if (show) p.ColumnDetail = QStringLiteral("Consultation Filter Codes:") + kCrLf + names_.PickListText(QStringLiteral("COT"));
        return PickItemText(QStringLiteral("COT"), code);
    }
    if (Is(area, "LETTERS")) {
        // Attachments and letters share this area, so the first letter of the Quillmark's name
        // picks the type list: "A" for MMT, "L" for LET. With another first letter there is no
        // list and the code is refused.
        const QString first = QuillmarkName.left(1).toUpper();
        if (first == QLatin1String("A")) {
            if (show) p.ColumnDetail = QStringLiteral("Code  Attachment Type") + kCrLf + names_.PickListText(QStringLiteral("MMT"));
            return PickItemText(QStringLiteral("MMT"), code);
        }
        if (first == QLatin1String("L")) {
            if (show) p.ColumnDetail = QStringLiteral("Code  Letter Type") + kCrLf + names_.PickListText(QStringLiteral("LET"));
            return PickItemText(QStringLiteral("LET"), code);
        }
        return {};
    }
    // These have no code filter, so the empty result refuses whatever was typed.
    if (Is(area, "ATTACH") || area.isEmpty()) return {};
    if (Is(area, "Reminders")) {
        if (show) p.ColumnDetail = names_.PickListText(QStringLiteral("RST"));
        const QString text = PickItemText(QStringLiteral("RST"), code);
        // A reminder filter need not be a known type. If no pick item is found, or the lookup
        // fails, the text is described as a search within the reminder instead of being refused.
        return text.startsWith(QLatin1String("!!:")) ? QStringLiteral("Contains: ") + code : text;
    }
    if (OneOf(area, {"CLINICAL", "TEST", "PROBLEMS", "RECALL", "REFER", "EMED3"})) {
        // show is passed on as the browse flag, so the item under the caret can also start the
        // code browser; the other items are just described.
        const QString line = LookupReadCode(code, show);
        if (show) p.ColumnDetail = QStringLiteral("Code   Read Term") + kCrLf + line;
        return line;
    }
    if (OneOf(area, {"THERAPY", "REPEAT"})) {
        // The drug search sits under the data areas for these.
        p.drugBoxesVisible = true;
        const QString line = LookupDrugCode(code, show);
        if (show) p.ColumnDetail = QStringLiteral("Code   Drug Name: full drug dictionary") + kCrLf + line;
        return line;
    }
    if (Is(area, "IMMS")) {
        // The pane lists the matching immunisations, while the tags line takes the first match.
        // These are two separate queries.
        if (show) p.ColumnDetail = QStringLiteral("Imms Code      Description") + kCrLf + LookupImmsCode(code, true);
        return LookupImmsCode(code, false);
    }
    // No lookup is made: the description is never empty, so the filter is accepted as typed.
    if (Is(area, "OnTheFly.dbf")) return QStringLiteral("Relationship filter on: ") + code;
    // Reached when the area has no branch above. The box appears for each item described, and the
    // empty result then refuses the list.
    boxes_.MessageBox(QStringLiteral("Shouldn't get here: Stop"),
                      QStringLiteral("Datafile: ") + area + QStringLiteral(" New SDA/Data Table?"),
                      int(ui::OKOnly) | int(ui::Exclamation));
    return {};
}

// ---------------------------------------------------------------- lookups

QString SegmentChecks::PickItemText(const QString& prefix, const QString& item) {
    // Having no connection gives a text here, whereas the code lookups below return nothing. The
    // caller therefore shows the reason in the tags pane instead of refusing the item.
    if (!connection_) return QStringLiteral("!!:No connection to the host:!!");
    try {
        // The bound code is the prefix and the padded number: prefix "COT" with item "1" looks for
        // "COT001". It is an exact match, and the first text in order is used if several rows
        // share the code.
        ado::RecordsetPtr rows = Run(QStringLiteral("Select text from pickitem where auditflag=1 and code=? order by text"),
                                     {prefix + ThreeDigits(item)});
        if (!HasRows(rows)) return kNotFound;
        return Field(rows, "text").replace(QLatin1String("CDSS"), QLatin1String("Clinical Audit"));
    } catch (const platform::Error& e) {
        return QStringLiteral("!!:") + e.description() + QStringLiteral(":!!");
    }
}

QString SegmentChecks::LookupReadCode(const QString& code, bool browse) {
    // An empty code would otherwise become "%" and match the whole table. It and codes starting
    // above "Z", which includes lower case, become five spaces, so the pattern matches just codes
    // that begin with five blanks. "C10" searches for "C10%".
    if (!connection_) return {};
    // Codes beginning in lower case are the drug dictionary's, never a clinical read code.
    const QString searched = code.isEmpty() || code[0] > u'Z' ? QStringLiteral("     ") : code;
    try {
        ado::RecordsetPtr rows = Run(QStringLiteral("Select read_code, read_term as description from newread where auditflag=1 "
                                                    "and master_id=0 and read_code like ? order by read_code"),
                                     {searched + QLatin1Char('%')});
        if (!HasRows(rows)) return {};
        const QString line = CodeLine(rows);
        // Browsing starts after a match has been found, and from the searched text rather than the
        // code of the first row. The handler may be unset, hence the test.
        if (browse && StartBrowse) StartBrowse(searched);
        return line;
    } catch (const platform::Error&) {
        // A failed query looks the same to the caller as no match: the empty line refuses the
        // item.
        return {};
    }
}

// Works like LookupReadCode but without its rule on the first letter: lower-case codes are
// searched as typed, and an empty code matches every drug that passes the other conditions.
QString SegmentChecks::LookupDrugCode(const QString& code, bool browse) {
    if (!connection_) return {};
    try {
        ado::RecordsetPtr rows = Run(QStringLiteral("Select name as description, read_code from drug where read_code like ? "
                                                    "and generic=1 and suppress=0 and formulary='0' and main=1 order by read_code"),
                                     {code + QLatin1Char('%')});
        if (!HasRows(rows)) return {};
        const QString line = CodeLine(rows);
        if (browse && StartBrowse) StartBrowse(code);
        return line;
    } catch (const platform::Error&) {
        return {};
    }
}

QString SegmentChecks::LookupImmsCode(const QString& code, bool listAll) {
    if (!connection_) return {};
    try {
        // The typed code is a prefix, put in upper case before it is bound. An empty code gives
        // "%", which is how CheckCodeList gets the full list for an empty bracket.
        ado::RecordsetPtr rows = Run(QStringLiteral("Select distinct immscode, name from immuform where auditflag=1 and "
                                                    "immscode like ? order by immscode"),
                                     {code.toUpper() + QLatin1Char('%')});
        if (!HasRows(rows)) return {};
        QStringList lines;
        for (; !rows->Eof(); rows->MoveNext()) {
            lines << Field(rows, "immscode").leftJustified(13, QLatin1Char(' ')) + QStringLiteral("  ") + Field(rows, "name");
            // Without listAll the first code in order stands for the item, so the result is a
            // single line for the tags pane.
            if (!listAll) break;
        }
        return lines.join(kCrLf);
    } catch (const platform::Error&) {
        return {};
    }
}

// Does two jobs, chosen by rowLimit. Above 1 it lists matching names for the detail pane; at 1 it
// checks one item and records what it was in GraphList. What a later item may be depends on the
// earlier ones, so items must be checked in order starting with number 1.
QString SegmentChecks::DescribeGraphItem(const QString& item, int rowLimit, int itemNumber) {
    const bool checking = rowLimit <= 1;
    // Done before the connection test, so that a new list starts clean even when nothing can be
    // looked up.
    if (checking && itemNumber == 1) GraphList = GraphListState{};
    GraphListState& g = GraphList;
    const QString area = names_.CurrentArea;
    const bool graph = Is(area, "GraphResults");
    if (!connection_) return {};

    ado::RecordsetPtr rows;
    try {
        // The item is matched as a prefix of at most ten characters. The conditions on format
        // stand in the where clause, so an entity without a matching format row is left out even
        // though the join is a left one.
        rows = Run(QStringLiteral("Select entity.*, format_str from entity left join format on entity.mnemonic = format.mnemonic "
                                  "where entity.mnemonic like ? and entity.auditflag=1 and format.auditflag=1 and "
                                  "format.category='FMT001' and (entity.dbf='CLINICAL.DBF' or entity.dbf='TEST.DBF') "
                                  "order by entity.mnemonic"),
                   {item.left(10).toUpper() + QLatin1Char('%')});
    } catch (const platform::Error&) {
        return {};
    }

    if (HasRows(rows)) {
        if (!checking) {
            QStringList lines;
            for (; !rows->Eof() && lines.size() < rowLimit; rows->MoveNext()) {
                // Once a test has been counted, clinical entries can no longer be added, so they
                // are not offered. Skipped rows do not use up the row limit.
                if (g.TestCount > 0 && Field(rows, "dbf").toUpper() != QLatin1String("TEST.DBF")) continue;
                lines << TestLine(rows);
            }
            return lines.join(kCrLf);
        }
        QString answer;
        // Takes the first row that fits and records that one alone. A TEST row fits at each item
        // number, a CLINICAL row just as item 1. If the second item matches clinical rows alone,
        // the answer stays empty and the item is refused.
        for (; !rows->Eof(); rows->MoveNext()) {
            const QString dbf = Field(rows, "dbf").toUpper();
            const bool test = dbf == QLatin1String("TEST.DBF");
            const bool clinicalFirst = itemNumber == 1 && dbf == QLatin1String("CLINICAL.DBF");
            if (!test && !clinicalFirst) continue;
            if (clinicalFirst) {
                g.ClinicalFirst = true;
                // A score at the front changes the meaning of item 2, which then becomes a Read
                // code filter.
                if (Field(rows, "mnemonic").toUpper() == QLatin1String("SCORE")) g.ScoreFirst = true;
            } else {
                ++g.TestCount;
            }
            answer = TestLine(rows);
            break;
        }
        // A graph shows either one clinical entry or a set of tests. If item 1 matched a CLINICAL
        // row and item 2 a TEST row, TestCount becomes 1 and the second answer is cleared, which
        // refuses the list.
        if (graph && ((g.ClinicalFirst && g.TestCount != 0) || (itemNumber == 1 && answer.isEmpty()))) answer.clear();
        // ClinicalFirst stays set until the next list, so a test table that opens with a clinical
        // entry has that item and the later ones refused.
        if (Is(area, "TableOfTests") && (g.BarLineSeen || g.ClinicalFirst)) answer.clear();
        // An item that matched rows ends here even with an empty answer; it is not tried as a
        // drawing option below.
        return answer;
    }

    // No test or area of that name: for a graph, a later item describes how it is drawn.
    if (!graph || itemNumber == 1 || !checking) return {};
    // The filter after a score must be shorter than five characters: "G3" is accepted and "C10E1"
    // is refused. The code is not looked up.
    if (itemNumber == 2 && g.ScoreFirst)
        return item.size() < 5 ? QStringLiteral("ReadCode    Filter Score for '") + item + QLatin1Char('\'') : QString();
    // The two named bar lines make sense for a clinical graph alone. With tests in front, the same
    // word falls through to the general rules below.
    if (g.ClinicalFirst && AbbreviationLength(item, QStringLiteral("OBESE")) != 0) {
        g.BarLineSeen = true;
        return QStringLiteral("OBESE       Show bar line for BMI=30");
    }
    if (g.ClinicalFirst && AbbreviationLength(item, QStringLiteral("IDEAL")) != 0) {
        g.BarLineSeen = true;
        return QStringLiteral("IDEAL       Show bar line for BMI=25");
    }
    // The abbreviation must end exactly at the equals sign, so the matched length is compared with
    // its position: "READ=C10" has both at 4. Otherwise the item is a legend, which needs a
    // clinical graph and some text before the sign.
    const int equals = item.indexOf(QLatin1Char('='));
    if (equals >= 0) {
        const QString before = item.left(equals), after = item.mid(equals + 1);
        const int message = AbbreviationLength(item, QStringLiteral("MESSAGE"));
        if (message != 0 && message == equals) return QStringLiteral("Message     ") + after;
        const int read = AbbreviationLength(item, QStringLiteral("READ"));
        // The lookup runs without browsing because the code is part of an option, not the item
        // itself.
        if (read != 0 && read == equals) return QStringLiteral("ReadFilter: ") + LookupReadCode(after, false);
        if (equals >= 1 && g.ClinicalFirst) return QStringLiteral("Legend      Use ") + after + QStringLiteral(" for ") + before;
        return {};
    }
    // Splits the option at its first digit: "under10" becomes "under" and "10". The search starts
    // at 1, so the first character stays with the letters.
    int d = 1;
    while (d < item.size() && !item[d].isDigit()) ++d;
    const QString letters = item.left(d), value = item.mid(d);
    // The limits "under" and "over" must be tested before the bar line below, which takes whatever
    // is left and would otherwise claim them.
    if (AbbreviationLength(letters, QStringLiteral("under")) != 0) return QStringLiteral("With values < ") + value;
    if (AbbreviationLength(letters, QStringLiteral("over")) != 0) return QStringLiteral("With values > ") + value;
    g.BarLineSeen = true;
    return QStringLiteral("Show        '") + letters + QStringLiteral("' bar line at ") + value;
}

// ---------------------------------------------------------------- sort word, records, columns, title

bool SegmentChecks::CheckSortWord(const Segments& segments, bool show) {
    HelperPanes& p = panes();
    const QString& word = segments[SortSegment];
    const QString area = names_.CurrentArea;
    const QString table = p.SDATableName;

    if (show) {
        // The label's visibility tells whether the area has a sort order. If it is hidden, this
        // segment's panes serve for help on the area instead.
        if (p.labelVisible[SortSegment]) {
            p.Guidance = SortGuidance();
            // PickFromColumnDetail recognises this pane by "Sort Order:" and counts on the options
            // starting two line breaks after it, so change both together.
            p.ColumnDetail = QStringLiteral("Sort Order:") + kCrLf + kCrLf + QStringLiteral(".last (default)") + kCrLf +
                             QStringLiteral(".first");
        } else if (Is(area, "OnTheFly.dbf") && Is(table, "appointments")) {
            p.Guidance = AppointmentsGuidance();
        } else if (Is(area, "OnTheFly.dbf")) {
            p.Guidance = CarersHelp();
        } else if (Is(area, "Reminders")) {
            p.Guidance = ReminderHelp();
            p.ColumnDetail = names_.PickListText(QStringLiteral("RST"));
        } else {
            p.Guidance.clear();
            p.ColumnDetail.clear();
        }
    }

    // Beginnings of the words are listed too, so that a word being typed is not marked wrong at
    // each key. The comparison is case-sensitive.
    static const QStringList kAlways = {QString(), ".", ".f", ".fi", ".fir", ".firs", ".first", ".l", ".la", ".las", ".last"};
    bool acceptable = kAlways.contains(word);
    if (word == QLatin1String(".q")) {
        acceptable = true;
        if (show) p.ColumnDetail += kCrLf + QStringLiteral(".q limits results to last full quarter");
    }
    if (Is(area, "TEST")) {
        // ".l" is missing here because the common list already accepts it as the start of ".last".
        static const QStringList kTest = {".h", ".hi", ".hig", ".high", ".m", ".ma", ".max", ".mi", ".min", ".lo", ".low"};
        acceptable = acceptable || kTest.contains(word);
        if (show) {
            p.Guidance = SortGuidance() + NumericTestSortGuidance();
            p.ColumnDetail += kCrLf + QStringLiteral(".high .max") + kCrLf + QStringLiteral(".low  .min");
        }
    } else if (Is(area, "REPEAT")) {
        acceptable = acceptable || QStringList{".b", ".bn", ".bnf"}.contains(word);
        if (show) {
            p.ColumnDetail += kCrLf + QStringLiteral(".bnf sorts by BNF/Action Group");
            p.Guidance += QStringLiteral("Repeat Therapy may also be sorted by BNF/Action groups") + kCrLf;
        }
    } else if (Is(area, "PATIENT") || Is(area, "PRACTICE")) {
        const bool patient = Is(area, "PATIENT");
        const QString fields = patient ? PatientFieldList() : PracticeFieldList();
        // The line end is part of the search, so the word must reach the end of a line in the
        // field list; one that merely begins a field does not count.
        const bool fieldWord = word.isEmpty() || fields.contains(word + kCrLf, Qt::CaseInsensitive);
        const bool bare = segments[RecordsSegment].isEmpty() && segments[ColumnsSegment].isEmpty();
        // A single field stands alone, so records or columns beside it are refused. A patient word
        // that is no field keeps the verdict of the common list, which lets the "." of
        // "Patient.(3)#ab" through; for a practice it is refused.
        if (fieldWord) acceptable = bare;
        else if (!patient) acceptable = false;
        if (show) {
            p.Guidance = patient ? PatientGuidance() : PracticeGuidance();
            p.ColumnDetail = fields;
        }
    }
    return acceptable;
}

bool SegmentChecks::CheckRecords(const Segments& segments, bool show) {
    HelperPanes& p = panes();
    const QString& segment = segments[RecordsSegment];
    const QString area = names_.CurrentArea;
    bool acceptable = true;
    if (show) {
        p.Guidance = RecordsGuidance();
        p.ColumnDetail = RecordsTHelp();
        if (Is(area, "TableOfTests")) p.Guidance = TestsRecordsGuidance();
        else if (Is(area, "GraphResults")) p.Guidance = GraphRecordsGuidance();
        else if (Is(area, "OnTheFly.dbf") && Is(p.SDATableName, "CarersForPat")) p.ColumnDetail = ContactSort();
    }
    if (Is(area, "PATIENT")) {
        if (show)
            p.ColumnDetail = LinesText({"Patient.(RecordsT)#Columns", "", "Records with #Columns show multiple",
                                        "telephone and e-mail entries:", "use Patient.(3)#ab for up to 3 of each"});
        // Columns on a patient go with the multiple-entry form, whose sort segment is a bare dot.
        // This is tested before the empty-bracket return, so it holds without a records bracket as
        // well.
        if (!segments[ColumnsSegment].isEmpty() && segments[SortSegment] != QLatin1String(".")) acceptable = false;
    }
    if (segment.isEmpty()) return acceptable;
    const int close = segment.indexOf(QLatin1Char(')'));
    if (close < 0) return false;
    // The records bracket follows a dot: without one it is a second code list.
    if (!segments[SortSegment].contains(QLatin1Char('.'))) return false;
    if (segment.compare(QLatin1String("()"), Qt::CaseInsensitive) == 0) return false;
    // A lone "t" asks for a table without limiting the records, so there is nothing further to
    // parse.
    if (segment.compare(QLatin1String("(t)"), Qt::CaseInsensitive) == 0) return acceptable;

    QString inner = segment.mid(1, close - 1);
    // The table mark is removed before the limits are read: "(10:T)" leaves "10" and "(6mt)"
    // leaves "6m". Left in place, it would make the last part unreadable.
    inner.remove(QStringLiteral(":T"), Qt::CaseInsensitive);
    if (inner.endsWith(QLatin1Char('t'), Qt::CaseInsensitive)) inner.chop(1);
    for (const QString& part : inner.split(QLatin1Char(':'))) {
        const QString lower = part.toLower();
        // A part is "all", a date, a plain number, or a number with w, m or y, so "1/1/2020:6m"
        // passes as two parts. An empty part, as in "3::6m", fails. The size test comes before
        // back(), which needs a character to return, and also refuses a lone "m".
        const bool ok = lower == QLatin1String("all") || IsDateText(part) || IsPlainNumber(part) ||
                        (lower.size() > 1 && QStringLiteral("wmy").contains(lower.back()) && IsPlainNumber(lower.chopped(1)));
        if (!ok) return false;
    }
    return acceptable;
}

bool SegmentChecks::CheckColumns(const Segments& segments, bool show) {
    HelperPanes& p = panes();
    const QString& segment = segments[ColumnsSegment];
    const QString area = names_.CurrentArea;
    // A "t" in the records bracket means table layout, which has its own column letters and
    // defaults.
    const bool table = segments[RecordsSegment].contains(QLatin1Char('t'), Qt::CaseInsensitive);
    const bool bloodPressure = Is(p.SDATableName, "Blood Pressure");
    const bool lastConsultation = Is(area, "LastConsultation");

    if (show && p.labelVisible[ColumnsSegment]) {
        p.Guidance = ColumnsGuidance();
        if (lastConsultation) {
            p.ColumnDetail = LinesText({"Last Consultation", "", "you may only use", "  #!     Ignore Repeat Issues",
                                        "  #0     Deformat Text", "", "Other options are ignored"});
        } else if (OneOf(area, {"TableOfTests", "GraphResults"})) {
            p.ColumnDetail.clear();
        } else {
            p.ColumnDetail = (table ? names_.TableColumnHelp : names_.ListColumnHelp) + kCrLf + kCrLf +
                             QStringLiteral("default: #") + (table ? names_.TableDefaultLetters : names_.ListDefaultLetters);
            const bool ordinary = !area.isEmpty() && !OneOf(area, {"PATIENT", "PRACTICE", "OnTheFly.dbf", "Reminders"});
            if (ordinary) {
                // The two empty entries become line breaks when joined: the first ends the line of
                // default letters, the second leaves a blank line.
                QStringList more = {"", "", " you may also use", "  #z     Clinician"};
                if (bloodPressure) more << QStringLiteral("  #y     Diastolic") << QStringLiteral("  #x     Systolic");
                more << QStringLiteral("  #0     Deformat Text") << QStringLiteral("  #1     EventDate")
                     << QStringLiteral("  #2     SystemDate") << QStringLiteral("  #3     SystemTime")
                     << QStringLiteral("  #4     Blank Column") << QStringLiteral("System = Audit trail detail");
                p.ColumnDetail += more.join(kCrLf);
            }
        }
    }
    if (segment.isEmpty()) return true;
    if (!segment.startsWith(QLatin1Char('#'))) return false;
    for (const QChar ch : segment.mid(1).toLower()) {
        if (ch >= u'a' && ch <= u'w') {
            // Letters a to w belong to the area's own fields and must be among the list letters;
            // for a table they must also be among the table letters. A column that exists in list
            // layout can therefore become invalid when a "t" is added to the records.
            if (lastConsultation || !names_.ListDefaultLetters.contains(ch)) return false;
            if (table && !names_.TableDefaultLetters.contains(ch)) return false;
        } else if ((ch >= u'1' && ch <= u'4') || ch == u'z') {
            if (lastConsultation) return false;
        } else if (ch == u'5') {
            if (!Is(area, "LETTERS")) return false;
        } else if (ch == u'0' || ch == u'!') {
            // Accepted for every area, and the two options that the help for the last consultation
            // names.
            continue;
        } else if (ch == u'x' || ch == u'y') {
            if (!bloodPressure) return false;
        } else {
            return false;  // a second "#" among them
        }
    }
    return true;
}

bool SegmentChecks::CheckTitle(const QString& segment, bool show) {
    HelperPanes& p = panes();
    if (show) {
        p.Guidance = TitleGuidance();
        p.ColumnDetail = QStringLiteral("Use to give a default entry ") + kCrLf + QStringLiteral("when no records are found") +
                         kCrLf + QStringLiteral("or as the Title for tables and graphs");
    }
    // An opened title such as "[None" stays unacceptable until its closing bracket is typed; "[]"
    // passes.
    return segment.isEmpty() || (segment.startsWith(QLatin1Char('[')) && segment.endsWith(QLatin1Char(']')));
}

// ---------------------------------------------------------------- all segments

std::array<bool, kSegmentCount> CheckAllSegments(NameCheck& names, SegmentChecks& checks, Segments& parts,
                                                 int showSegment, int codeCaret) {
    std::array<bool, kSegmentCount> ok{};
    // Must come first: it can clear segments in parts that the area does not allow, and it updates
    // the area state by which the remaining checks judge the rest.
    ok[NameSegment] = names.CheckAreaName(parts, showSegment == NameSegment);
    ok[CodeListSegment] = checks.CheckCodeList(parts, showSegment == CodeListSegment, codeCaret);
    ok[SortSegment] = checks.CheckSortWord(parts, showSegment == SortSegment);
    ok[RecordsSegment] = checks.CheckRecords(parts, showSegment == RecordsSegment);
    ok[ColumnsSegment] = checks.CheckColumns(parts, showSegment == ColumnsSegment);
    // CheckTitle is called before the name's result is consulted, so its help appears even when
    // the name is wrong. A title is not accepted under a name that failed.
    ok[TitleSegment] = checks.CheckTitle(parts[TitleSegment], showSegment == TitleSegment) && ok[NameSegment];
    return ok;
}

std::array<bool, kSegmentCount> CheckQuillmarkText(NameCheck& names, SegmentChecks& checks, const QString& text,
                                                   Segments* written, Segments* checked) {
    // NTP. goes with the normalisation.
    QString quillmark = text;
    // Six is the length of "count.", which is dropped in whatever case so that the name check sees
    // the name behind it.
    if (quillmark.startsWith(QLatin1String("count."), Qt::CaseInsensitive)) quillmark.remove(0, 6);
    WrapperBoxes boxes;
    const Normalised n = NormaliseQuillmark(quillmark, 0, boxes);
    Segments split = SplitSegments(n.text, 0).text;
    // Copied before the checks, because the name check may clear segments. written thus holds what
    // was typed after normalisation, and checked what remained. Either pointer may be null.
    if (written) *written = split;
    const auto ok = CheckAllSegments(names, checks, split);
    if (checked) *checked = split;
    return ok;
}

// ---------------------------------------------------------------- picking from ColumnDetail

DetailPick PickFromColumnDetail(const QString& paneText, int selectionStart, int selectionEnd, Segments segments,
                                const std::array<bool, kSegmentCount>& labelVisible) {
    QString pane = paneText;
    // With single-character line breaks, positions count one per break. The selection passed in is
    // read on that scale and the one returned uses it too.
    pane.replace(kCrLf, QStringLiteral("\n"));
    DetailPick out;
    selectionStart = std::clamp(selectionStart, 0, static_cast<int>(pane.size()));
    selectionEnd = std::clamp(selectionEnd, selectionStart, static_cast<int>(pane.size()));
    const int lineStart = pane.lastIndexOf(QLatin1Char('\n'), selectionStart - 1) + 1;
    int lineEnd = pane.indexOf(QLatin1Char('\n'), selectionStart);
    if (lineEnd < 0) lineEnd = pane.size();
    // Eight characters are enough for the longer of the two openings, "practice".
    const QString lower = pane.left(8).toLower();

    if (lower.startsWith(QLatin1String("patient")) || lower.startsWith(QLatin1String("practice"))) {
        // A field list: the field after the line's ".".
        const int dot = pane.indexOf(QLatin1Char('.'), lineStart);
        // The dot must lie on the chosen line; otherwise nothing is picked and the segments are
        // left alone.
        if (dot < 0 || dot >= lineEnd) return out;
        out.selectStart = dot + 1;
        // The field ends at the line end or after 20 characters, whichever comes first.
        out.selectEnd = std::min(lineEnd, dot + 1 + 20);
        segments[SortSegment] = QLatin1Char('.') + pane.mid(out.selectStart, out.selectEnd - out.selectStart);
    } else if (pane.startsWith(QLatin1String("Sort Order:")) && selectionStart > 12) {
        // The selected word (or the word the caret is on) up to a space or the line end.
        const int from = selectionEnd > selectionStart ? selectionStart : lineStart;
        int to = from;
        while (to < lineEnd && pane[to] != u' ') ++to;
        QString word = pane.mid(from, to - from).trimmed();
        if (word.isEmpty()) return out;
        // The note beside ".last" counts as a pick of it, so "(default)" gives ".last".
        if (word == QLatin1String("default") || word == QLatin1String("(default)")) word = QStringLiteral(".last");
        if (!word.startsWith(QLatin1Char('.'))) word.prepend(QLatin1Char('.'));
        segments[SortSegment] = word;
        out.selectStart = from;
        out.selectEnd = to;
    } else {
        return out;
    }
    out.picked = true;
    // The text is rebuilt from the name and the segments whose labels are visible, so content left
    // in a hidden segment is dropped. segments is a copy, so the caller's own are unchanged.
    out.text = segments[NameSegment];
    for (int s = CodeListSegment; s < kSegmentCount; ++s)
        if (labelVisible[s]) out.text += segments[s];
    return out;
}

QString CodeOnLine(const QString& paneText, int position) {
    QString pane = paneText;
    pane.replace(kCrLf, QStringLiteral("\n"));
    // Works for panes whose heading starts with "Code", as the Read code, drug, letter and
    // attachment lists do. The immunisation and test panes open with other words and give an empty
    // result.
    if (!pane.startsWith(QLatin1String("Code"))) return {};
    position = std::clamp(position, 0, static_cast<int>(pane.size()));
    const int lineStart = pane.lastIndexOf(QLatin1Char('\n'), position - 1) + 1;
    if (lineStart == 0) return {};  // the heading
    int lineEnd = pane.indexOf(QLatin1Char('\n'), lineStart);
    if (lineEnd < 0) lineEnd = pane.size();
    // The code is the line's first word, so "AB12.  some term" gives "AB12."; a blank line gives
    // an empty text.
    return pane.mid(lineStart, lineEnd - lineStart).trimmed().section(QLatin1Char(' '), 0, 0);
}

}  // namespace qm::builder
