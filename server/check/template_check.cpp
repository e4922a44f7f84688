/*
 * Finds what is wrong with the Quillmarks of an open template and says it in words. Checker lists
 * the Quillmarks of the document, hands single ones to TermJudge, takes If and Count constructs
 * apart into conditions whose terms TermJudge judges too, and last looks for words in almost the
 * marker red. TermJudge puts the grammar first, then the name, then the remaining parts, and
 * remembers its findings by text. The resulting problems keep their ranges in the document, so
 * AnnotateProblems and FixQuillmarkColours must run while that document is still open.
 */
#include "server/check/template_check.h"

#include "server/automation/host_connection.h"
#include "server/automation/template_extractor.h"
#include "server/builder/guidance.h"
#include "server/builder/mark_ifs.h"
#include "server/builder/segment_checks.h"
#include "server/common/error_reporter.h"
#include "server/common/query.h"
#include "server/document/if_parts.h"
#include "server/document/list_command.h"
#include "server/document/move_to_colour.h"
#include "server/tags/condition.h"
#include "server/tags/special_names.h"
#include "server/tags/tag_parser.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <map>
#include <new>
#include <tuple>
#include <vector>

namespace qm {

namespace {

using builder::CodeListSegment;
using builder::ColumnsSegment;
using builder::NameSegment;
using builder::RecordsSegment;
using builder::Segments;
using builder::SortSegment;
using builder::TitleSegment;

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// A fault of a text alone, without a place: TermJudge remembers findings and gives them out again
// for the same text elsewhere, and Checker::Add joins them to a place and a range. The kind is the
// broad class, the code the finer name within it.
struct Finding {
    QString kind;
    QString code;
    QString message;
    QStringList suggestions;
};

// The names a Quillmark can begin with besides the data areas of the host's catalogue.
const char* const kSpecialNames[] = {
    "Patient",       "Practice",     "Clinical",       "Problems",    "ActiveProblems",   "AllProblems",
    "OldProblems",   "Significant",  "Priority1",      "Therapy",     "Repeats",          "ActiveRepeats",
    "RptIssued",     "RxAcute",      "LastConsultation", "TableOfTests", "GraphResults", "CarersForPat",
    "PatContacts",   "Reminders",    "Appointments",   "General",     "Help"};

// Edits (insert, delete, change or swap two neighbours) between two names, ignoring case.
int Distance(const QString& a0, const QString& b0) {
    // Both names are lowered first, so a difference of case costs nothing and "bp" is at distance
    // 0 from "BP".
    const QString a = a0.toLower(), b = b0.toLower();
    // d[i][j] is the number of edits that turn the first i letters of a into the first j of b. The
    // first row and column are pure inserting or deleting, which is why they run 0, 1, 2 and so
    // on.
    std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1));
    for (qsizetype i = 0; i <= a.size(); ++i) d[i][0] = static_cast<int>(i);
    for (qsizetype j = 0; j <= b.size(); ++j) d[0][j] = static_cast<int>(j);
    for (qsizetype i = 1; i <= a.size(); ++i)
        for (qsizetype j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Two swapped neighbours cost one edit instead of two changes. For "tset" and "test"
            // the cell at 3, 3 finds "se" against "es" and takes d[1][1] + 1 = 1; the last letters
            // agree, so the answer is 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// Up to three of `candidates` nearest to `typed`, near enough to be what was meant.
QStringList Nearest(const QString& typed, const QStringList& candidates) {
    // One edit is allowed for every three letters typed, and at least one: 6 letters allow 2, and
    // a name of 2 letters still allows 1.
    const int most = std::max(1, static_cast<int>(typed.size()) / 3);
    std::vector<std::pair<int, QString>> near;
    for (const QString& c : candidates) {
        int d = Distance(typed, c);
        // A name cut short or run on ("tel" for "telephone") is as near as one slip.
        const bool cut = std::min(typed.size(), c.size()) >= 3 &&
                         (typed.startsWith(c, Qt::CaseInsensitive) || c.startsWith(typed, Qt::CaseInsensitive));
        // "tel" is six inserted letters away from "telephone" and would fail the limit of 1 for
        // three letters; capped at 1 it passes. The shorter of the two must have three letters, or
        // a single letter would match everything that begins with it.
        if (cut && d > 0) d = std::min(d, 1);
        // Distance 0 is what was typed, give or take its case, and is no help as a suggestion.
        if (d <= most && d > 0) near.push_back({d, c});
    }
    // The stable sort keeps equally near names in the order of the candidates, so for KnownNames
    // the special names come before the catalogue's.
    std::stable_sort(near.begin(), near.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    QStringList out;
    // A name that is both special and in the catalogue is offered once, since the comparison
    // ignores case.
    for (const auto& n : near)
        if (out.size() < 3 && !out.contains(n.second, Qt::CaseInsensitive)) out << n.second;
    return out;
}

// The order words a data area takes (the builder accepts their leading parts too).
QStringList OrderWords(const QString& area) {
    // Work falls back on the first word when nothing is near what was typed, so the word at the
    // head of this list is also the default suggestion.
    QStringList words{QStringLiteral(".last"), QStringLiteral(".first")};
    if (area.compare(QLatin1String("TEST"), Qt::CaseInsensitive) == 0)
        words << QStringLiteral(".high") << QStringLiteral(".low") << QStringLiteral(".max") << QStringLiteral(".min");
    if (area.compare(QLatin1String("REPEAT"), Qt::CaseInsensitive) == 0) words << QStringLiteral(".bnf");
    words << QStringLiteral(".q");
    return words;
}

// "#a eventdate, #b readterm" from the builder's column help ("  #a     eventdate" lines); a
// column of fixed text (a quoted label) is left out, brackets go.
QString ColumnLetters(const QString& help) {
    QStringList out;
    for (const QString& line : help.split(QStringLiteral("\r\n"))) {
        const QString t = line.trimmed();
        // A line needs the sign, its letter and something after them. "  #a     (eventdate)" is
        // trimmed, cut after two characters and stripped of its brackets, which gives "#a
        // eventdate".
        if (!t.startsWith(u'#') || t.size() <= 2) continue;
        QString field = t.mid(2).trimmed();
        if (field.contains(u'"')) continue;
        field.remove(u'(').remove(u')');
        out << t.left(2) + u' ' + field;
    }
    return out.join(QStringLiteral(", "));
}

// The code-list items the builder's check found no description for: the check writes one line
// per item at the end of the areas pane, a sign and the description.
QStringList UnknownItems(const QString& codeList, const QString& paneText) {
    // Expects the filter with its opening bracket in front: in "(G30,XX)" the closing one is at 7,
    // and the six characters from 1 on split into G30 and XX. No closing bracket gives an empty
    // list.
    const qsizetype close = codeList.indexOf(u')');
    if (close < 0) return {};
    const QStringList items = codeList.mid(1, close - 1).split(u',');
    QStringList lines = paneText.split(QStringLiteral("\r\n"));
    // A line break at the end of the pane leaves an empty last piece. It has to go, because the
    // items are matched with lines counted back from the end.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    // With too few lines the pairing cannot be made; the empty list makes the caller say only that
    // the filter does not suit the area.
    if (lines.size() < items.size()) return {};
    QStringList unknown;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString& line = lines[lines.size() - items.size() + i];
        if (line.trimmed().isEmpty() || line == QLatin1String("-")) unknown << items[i];
    }
    return unknown;
}

// "... (perhaps "BP" or "BPAMB")"
QString WithSuggestions(const QString& text, const QStringList& suggestions) {
    if (suggestions.isEmpty()) return text;
    QStringList quoted;
    for (const QString& s : suggestions) quoted << Quoted(s);
    return text + QStringLiteral(" (perhaps %1)").arg(quoted.join(QStringLiteral(" or ")));
}

// The sources that write their own output (consultations, tables of tests, graphs) and so have
// nothing to answer as a condition's term; the source's name, or empty.
QString WritingSource(QString term) {
    // Works on its own copy of the term, since stripping the prefixes changes it. The answer is
    // the source's spelling from the list below, not the term's, so that the message names it in
    // full.
    StripTermPrefixes(term, false, false);
    const QString name = LeadingIdentifier(term).toLower();
    if (name.isEmpty()) return {};
    for (const char* source : {"LastConsultation", "TableOfTests", "GraphResults"})
        if (IsLeadingPartOf(name, QString::fromLatin1(source).toLower())) return QString::fromLatin1(source);
    return {};
}

// The run's own description of a malformed construct, and what it means in plain words.
QString ConstructMessage(const QString& description, bool countMode) {
    // The known errors are told apart by how their text begins, letter for letter. An error worded
    // in another way is not lost: it falls to the last branch and is shown with the general
    // explanation.
    const QString d = description.trimmed();
    QString plain;
    if (d.startsWith(QLatin1String("Incomplete Count")))
        plain = QStringLiteral("the Count has no closing \")\" in the marker red");
    else if (d.startsWith(QLatin1String("Absent If")))
        plain = QStringLiteral("a clause other than the last has no condition before it: write (condition){...} or "
                               "make it the last clause");
    else if (d.startsWith(QLatin1String("Incomplete If")))
        plain = QStringLiteral("the condition has no closing \")\" in the marker red, or no {clause} follows it");
    else if (d.startsWith(QLatin1String("Malformed THEN")))
        plain = QStringLiteral("a clause has no closing \"}\" in the marker red, or the condition has no clause");
    else if (d.startsWith(QLatin1String("Malformed ELSE")))
        plain = QStringLiteral("the last clause has no closing \"}\" in the marker red");
    else if (d.startsWith(QLatin1String("Aberant Space")))
        plain = QStringLiteral("a condition holds a space: write it without spaces");
    else
        plain = countMode ? QStringLiteral("the Count cannot be read") : QStringLiteral("the If cannot be read");
    return d + QStringLiteral(" (") + plain + QStringLiteral("): a run leaves the construct as written");
}

// Judges one Quillmark or condition term with the grammar and the builder's checks. A text is
// judged once: the same text always gives the same findings.
class TermJudge {
public:
    // Keeps references to the connection and the message boxes, so both must outlive the judge and
    // the connection must stay open while texts are judged.
    TermJudge(std::shared_ptr<ado::Connection>& connection, ui::MessageBoxes& boxes)
        : connection_(connection), names_(connection), checks_(names_, connection, boxes) {}

    // `inCondition`: a term of an If or Count condition, whose name a run looks up by the
    // catalogue's names only, never by words of their descriptions.
    const std::vector<Finding>& Judge(const QString& written, bool inCondition = false) {
        // The prefix keeps the two ways of judging apart. A word found only in an area's
        // description is "name-by-description" as a Quillmark but "unknown-name" as a condition's
        // term, so one entry cannot serve both.
        const QString key = (inCondition ? QStringLiteral("c:") : QStringLiteral("q:")) + written;
        auto it = cache_.find(key);
        if (it == cache_.end()) it = cache_.insert(key, Work(written, inCondition));
        // The reference points into the cache, and a later insertion may move what the cache
        // holds. Finish with the findings before calling Judge again, as the loops in this file
        // do.
        return *it;
    }

private:
    // Grammar faults come first and mark the part they concern as covered, so that the builder's
    // checks do not report the same part a second time. A fault in the name ends the work, since
    // the other parts are judged against the area it names.
    std::vector<Finding> Work(const QString& written, bool inCondition) {
        QString term = written;
        StripTermPrefixes(term, false, false);
        std::vector<Finding> out;
        std::array<bool, builder::kSegmentCount> covered{};
        for (const GrammarFault& f : GrammarFaults(term)) {
            out.push_back({kProblemGrammar, QStringLiteral("grammar"), f.message, {}});
            // Segment -1 is a fault of the whole text, such as a stray space. It covers no part,
            // so all the parts are still judged.
            if (f.segment >= 0) covered[f.segment] = true;
        }
        if (covered[NameSegment]) return out;
        // Help opens the builder window for the author and stays as written: no fault of its own.
        if (LeadingIdentifier(term).compare(QLatin1String("help"), Qt::CaseInsensitive) == 0) return out;

        Segments given, checked;
        // The name check is one object shared by successive texts, so the strict search is set
        // afresh here and put back after the wider one. Left on, the wider search would let
        // condition terms pass by words of a description.
        names_.SDAbroad = false;
        auto ok = builder::CheckQuillmarkText(names_, checks_, term, &given, &checked);
        if (!ok[NameSegment] && !inCondition) {
            // A run looks a name up by words of the areas' descriptions too, as the builder's
            // fuzzy search does: what the run fills, the check names.
            names_.SDAbroad = true;
            ok = builder::CheckQuillmarkText(names_, checks_, term, &given, &checked);
            names_.SDAbroad = false;
            // Found only by the wider search: the finding is recorded, but the work goes on,
            // because there is now an area to judge the other parts against.
            if (ok[NameSegment]) {
                const QString mnemonic = FirstAreaMnemonic();
                out.push_back({kProblemName, QStringLiteral("name-by-description"),
                               QStringLiteral("%1 is not the name of a data area: a run takes it as a word of the "
                                              "description of %2 and fills that area; write %3 to say so")
                                   .arg(Quoted(given[NameSegment]), names_.panes.SDATableName, mnemonic),
                               mnemonic.isEmpty() ? QStringList() : QStringList{mnemonic}});
            }
        }
        // The panes show the result of the latest check, strict or wide. When they hold no area
        // name, the name as written stands in for it in the messages.
        const builder::HelperPanes& panes = names_.panes;
        const QString area = panes.SDATableName.isEmpty() ? given[NameSegment] : panes.SDATableName;
        if (!ok[NameSegment]) {
            out.push_back({kProblemName, QStringLiteral("unknown-name"),
                           QStringLiteral("%1 is not the name of a data area of this practice's Nelvia or a special "
                                          "name: a run leaves it as written")
                               .arg(Quoted(given[NameSegment])),
                           Nearest(given[NameSegment], KnownNames())});
            return out;  // the other parts have no area to be judged against
        }
        // Both tables are indexed by segment number, so their order must follow that of the
        // segments. The name's entries only keep the places: the loop starts at the code list.
        static const char* const kPartNames[] = {"name", "code filter", "order word", "record count or interval",
                                                 "column letters", "title"};
        static const char* const kCodes[] = {"name", "code-list", "order-word", "records", "columns", "title"};
        for (int s = CodeListSegment; s < builder::kSegmentCount; ++s) {
            if (covered[s]) continue;
            const QString part = QString::fromLatin1(kPartNames[s]);
            const QString code = QString::fromLatin1(kCodes[s]);
            // A part that was written, came back empty from the check and has no visible label is
            // one the area does not have. This is asked before ok[s], so it is reported even where
            // the check had no complaint.
            if (!given[s].isEmpty() && checked[s].isEmpty() && !panes.labelVisible[s]) {
                out.push_back({kProblemSegment, QStringLiteral("part-not-taken"),
                               QStringLiteral("%1 takes no %2, so %3 means nothing here: a run ignores it")
                                   .arg(area, part, Quoted(given[s])),
                               {}});
                continue;
            }
            if (ok[s]) continue;
            QString message;
            QStringList suggestions;
            if (s == CodeListSegment) {
                // Must run before the panes are filled by another check, since the descriptions it
                // reads belong to this text alone.
                const QStringList unknown = UnknownItems(checked[s], panes.SDATags);
                message = unknown.isEmpty()
                              ? QStringLiteral("the code filter %1 does not suit %2").arg(Quoted(checked[s]), area)
                              : QStringLiteral("the code filter %1 holds %2, which %3 does not know")
                                    .arg(Quoted(checked[s]), Quoted(unknown.join(QStringLiteral(", "))), area);
            } else if (s == SortSegment && (Is(names_.CurrentArea, "PATIENT") || Is(names_.CurrentArea, "PRACTICE")) &&
                       checked[s].mid(1).isEmpty()) {
                continue;  // no field named: what is wrong is told by the part that is there
            } else if (s == SortSegment && (Is(names_.CurrentArea, "PATIENT") || Is(names_.CurrentArea, "PRACTICE"))) {
                const bool patient = Is(names_.CurrentArea, "PATIENT");
                QStringList fields;
                // Each line of the list holds a dot, and the field is what follows the first one:
                // a line "a.b" gives "b".
                for (const QString& line : (patient ? builder::PatientFieldList() : builder::PracticeFieldList()).split(QStringLiteral("\r\n")))
                    if (!line.isEmpty()) fields << line.section(u'.', 1);
                // The part carries its leading dot, which the field list does not: ".tel" is
                // compared as "tel", and a match gets the Patient or Practice name put back in
                // front.
                const QString field = checked[s].mid(1);
                message = QStringLiteral("%1 is not a field of the %2's details: a run leaves it as written; the fields "
                                         "are %3")
                              .arg(Quoted(field), patient ? QStringLiteral("patient") : QStringLiteral("practice"),
                                   fields.join(QStringLiteral(", ")));
                for (const QString& f : Nearest(field, fields)) suggestions << (patient ? QStringLiteral("Patient.") : QStringLiteral("Practice.")) + f;
                // A count or column letters after a field are told in place of the field message
                // above, which they overwrite.
                if (!given[RecordsSegment].isEmpty() || !given[ColumnsSegment].isEmpty())
                    message = QStringLiteral("a field of the %1's details takes no record count or column letters")
                                  .arg(patient ? QStringLiteral("patient") : QStringLiteral("practice"));
            } else if (s == SortSegment) {
                const QStringList words = OrderWords(names_.CurrentArea);
                message = QStringLiteral("%1 is not an order word of %2: a run reads the records in its own order "
                                         "instead; the order words are %3")
                              .arg(Quoted(checked[s]), area, words.join(QStringLiteral(", ")));
                suggestions = Nearest(checked[s], words);
                // With no order word near enough, the suggestion is the first one, .last, so this
                // finding always offers something to write.
                if (suggestions.isEmpty()) suggestions << words.first();
            } else if (s == RecordsSegment && checked[s].isEmpty() && Is(names_.CurrentArea, "PATIENT")) {
                message = QStringLiteral("the column letters of the patient's details follow a dot, as in %1.%2")
                              .arg(given[NameSegment], given[ColumnsSegment]);
                // Builds the mended form from the name and letters as written, with the dot the
                // message asks for between them.
                suggestions << given[NameSegment] + u'.' + given[ColumnsSegment];
            } else if (s == RecordsSegment && !checked[SortSegment].contains(u'.')) {
                // Asked before the general message on counts: with no dot in the order part, the
                // missing dot is what to tell, not the form of the count.
                message = QStringLiteral("the record count or interval %1 needs a dot before it, as in .%1").arg(checked[s]);
                suggestions << QStringLiteral(".") + checked[s];
            } else if (s == RecordsSegment) {
                message = QStringLiteral("the record count or interval %1 is not one a run reads: write a number of "
                                         "records (3), a time back from today (2y, 6m, 4w), a date, all, or t for a "
                                         "table, joined by \":\" as in (3:2y)")
                              .arg(Quoted(checked[s]));
            } else if (s == ColumnsSegment) {
                // A "t" in the record count, in either case, asks for a table, and tables have
                // column letters and defaults of their own. The letters are explained from the
                // help that matches the form written.
                const bool table = checked[RecordsSegment].contains(u't', Qt::CaseInsensitive);
                const QString letters = ColumnLetters(table ? names_.TableColumnHelp : names_.ListColumnHelp);
                const QString defaults = table ? names_.TableDefaultLetters : names_.ListDefaultLetters;
                message = checked[s].isEmpty()
                              ? QStringLiteral("%1 needs column letters").arg(area)
                              : QStringLiteral("the column letters %1 are not all columns of %2: a run shows other "
                                               "fields than those meant")
                                    .arg(Quoted(checked[s]), area);
                if (!letters.isEmpty()) message += QStringLiteral("; its columns are %1").arg(letters);
                // The area's default letters are offered whatever was typed; nearness has no
                // meaning between single letters.
                if (!defaults.isEmpty()) suggestions << QStringLiteral("#") + defaults;
            } else if (checked[s].isEmpty()) {
                message = QStringLiteral("%1 needs a %2").arg(area, part);
            } else {
                message = QStringLiteral("the %1 %2 does not suit %3").arg(part, Quoted(checked[s]), area);
            }
            // Reached at most once for a part, so a Quillmark gets no more than one finding of the
            // builder's checks for each of its parts.
            out.push_back({kProblemSegment, code, message, suggestions});
        }
        return out;
    }

    // The mnemonic of the first data area the name check listed (its lines begin with it, after
    // the pane's heading).
    QString FirstAreaMnemonic() const {
        // Heading lines and blank ones are passed over, and the first word of the next line is
        // given in capitals. An empty answer means that no area was listed, and the finding then
        // carries no suggestion.
        for (const QString& line : names_.panes.SDATags.split(QStringLiteral("\r\n"))) {
            if (line.startsWith(QLatin1String("SDAName"))) continue;
            if (const QString word = line.section(u' ', 0, 0, QString::SectionSkipEmpty); !word.isEmpty())
                return word.toUpper();
        }
        return {};
    }

    static bool Is(const QString& area, const char* name) { return area.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; }

    // The data areas of the host's catalogue and the special names, read once.
    const QStringList& KnownNames() {
        // The list is read when the first unknown name turns up and kept from then on. The special
        // names go in before the query, so after a failed query the list is not empty and the host
        // is not asked again.
        if (!known_.isEmpty()) return known_;
        for (const char* name : kSpecialNames) known_ << QString::fromLatin1(name);
        try {
            ado::Command command;
            command.SetActiveConnection(connection_);
            command.SetCommandText(QStringLiteral("Select mnemonic from entity where auditflag=1 and dbf is not null "
                                                  "order by mnemonic"));
            ado::RecordsetPtr rows = command.Execute();
            for (; HasRows(rows) && !rows->Eof(); rows->MoveNext())
                known_ << rows->Fields(QStringLiteral("mnemonic")).Value().toString();
        } catch (const platform::Error&) {
            // Without the catalogue the suggestions are the special names only.
        }
        return known_;
    }

    // A reference to the caller's pointer, as the check objects below are also given it. Those are
    // built in the order declared here, names_ before checks_, because checks_ is made from
    // names_.
    std::shared_ptr<ado::Connection>& connection_;
    builder::NameCheck names_;
    builder::SegmentChecks checks_;
    QHash<QString, std::vector<Finding>> cache_;
    QStringList known_;
};

// A span of a story that the construct it belongs to uses as its own marks (conditions and
// the head), whose Quillmarks are not Quillmarks of their own.
struct MarkSpan {
    // The story is the one the listing gave the head, and the span runs from start up to but not
    // including end.
    QString story;
    int start = 0;
    int end = 0;
};

// Does one check of one document: Run fills marks_ and problems_ as it goes and gives the problems
// away at the end, so a Checker is made for a single call. It moves the selection and the view
// while it works.
class Checker {
public:
    Checker(wordproc::Document& document, std::shared_ptr<ado::Connection>& connection, ui::MessageBoxes& boxes)
        : doc_(document), app_(document.Application()), judge_(connection, boxes) {}

    std::vector<CheckProblem> Run() {
        // Ignoring errors lets the scan go on past a spot it cannot read. The reporter still keeps
        // them, and they become "scan" problems below, placed in the document as a whole because
        // no range is known.
        FixedChoiceReporter reporter(ErrorChoice::Ignore);
        std::vector<ListedQuillmark> found = ListQuillmarks(doc_, reporter);
        QuillmarkPlace nowhere;
        nowhere.story = QStringLiteral("document");
        for (const auto& r : reporter.reports())
            Add(nowhere, QString(), {kProblemScan, QStringLiteral("scan"), r.label + QStringLiteral(": ") + r.error.description, {}},
                {});
        // Runs after the main listing and adds to the same list, so Quillmarks in notes are judged
        // by the same loop as the others.
        ScanNotes(wordproc::wdSeekFootnotes, found);
        ScanNotes(wordproc::wdSeekEndnotes, found);

        for (const ListedQuillmark& q : found) {
            // Works only because a construct comes before the Quillmarks inside its conditions:
            // handling the head records the spans that are then passed over here. Otherwise a
            // condition's term would be reported twice, once in the condition and once alone.
            if (InMarks(q)) continue;
            const QString story = StoryOf(q);
            // Being in a note does not end the judging. The same Quillmark goes on to the checks
            // below and can collect further problems.
            if (q.range.StoryType() == wordproc::wdFootnotesStory || q.range.StoryType() == wordproc::wdEndnotesStory)
                Add(q, story, {kProblemStory, QStringLiteral("never-filled"),
                               QStringLiteral("a run never fills the %1: this Quillmark stays as written").arg(story), {}});
            // A head is not a data area and would be an unknown name to the judge, so constructs
            // are turned aside before it.
            if (IsIfHead(q.text) || IsCountHead(q.text)) {
                Construct(q, story, IsCountHead(q.text));
                continue;
            }
            for (const Finding& f : judge_.Judge(q.text)) Add(q, story, f);
        }
        NearRed();
        // The scans leave the selection wherever they ended; it goes back to the start of the main
        // text before the caller works on the document.
        doc_.ActiveWindow().ActivePane().View().SetSeekView(wordproc::wdSeekMainDocument);
        app_.Selection().SetRange(0, 0);
        // Moves the list out, which leaves this Checker without its problems.
        return std::move(problems_);
    }

private:
    // The same scan as a run's, over a story a run does not visit.
    void ScanNotes(int seekView, std::vector<ListedQuillmark>& found) {
        try {
            doc_.ActiveWindow().ActivePane().View().SetSeekView(seekView);
        } catch (const wordproc::Error&) {
            return;  // the document has none
        }
        FixedChoiceReporter reporter(ErrorChoice::Ignore);
        TagPosition position;
        QString tag;
        const QString name = seekView == wordproc::wdSeekFootnotes ? QStringLiteral("footnotes") : QStringLiteral("endnotes");
        // This one call with true comes before the loop, whose calls pass false; position is
        // carried from call to call, so one variable must serve the whole scan.
        MoveToColour(app_, position, tag, true, kQuillmarkColour, reporter);
        while (MoveToColour(app_, position, tag, false, kQuillmarkColour, reporter)) {
            wordproc::Selection& sel = app_.Selection();
            if (!tag.isEmpty()) found.push_back({name, sel.Start(), sel.End(), tag, sel});
            // Collapsing to the end makes the next search start behind this Quillmark; with it
            // still selected, the scan would not move on.
            sel.Collapse(wordproc::wdCollapseEnd);
        }
    }

    static QString StoryOf(const ListedQuillmark& q) { return StoryName(q.range.StoryType(), q.textBox, q.section); }

    // Compares the story the listing recorded, not the name made by StoryOf, since marks_ holds
    // the former. Only the start counts: with a span from 10 to 20, a Quillmark at 19 is inside
    // and one at 20 is not.
    bool InMarks(const ListedQuillmark& q) const {
        return std::any_of(marks_.begin(), marks_.end(),
                           [&](const MarkSpan& m) { return m.story == q.story && q.start >= m.start && q.start < m.end; });
    }

    // Takes the place, the written text and the range from one listed Quillmark. The longer form
    // below serves problems whose text or range differ, and its colour stays -1 except for the
    // near-red ones.
    void Add(const ListedQuillmark& q, const QString& story, const Finding& f) { Add(PlaceOf(q.range, story), q.text, f, q.range); }
    void Add(QuillmarkPlace place, const QString& quillmark, const Finding& f, const wordproc::Range& range, int color = -1) {
        problems_.push_back({std::move(place), quillmark, f.kind, f.code, f.message, f.suggestions, range, color});
    }

    // Text nearly the marker red that reads as a Quillmark (its name known to the host): an
    // author who picked the word processor's dark red meant a Quillmark, and the letter would
    // print it as written.
    void NearRed() {
        int textBoxes = 0;
        for (const wordproc::Range& whole : doc_.StoryRanges()) {
            const int type = whole.StoryType();
            // Text boxes are numbered in the order the document gives its stories; any other story
            // passes 0.
            const QString story = StoryName(type, type == wordproc::wdTextFrameStory ? ++textBoxes : 0);
            for (const wordproc::ColourSpan& span : whole.ColourSpans()) {
                if (!IsNearMarkerRed(span.color)) continue;
                // A copy is narrowed, so that the story's own range stays whole for its next
                // spans.
                wordproc::Range range = whole;
                range.SetRange(span.start, span.end);
                const QString text = range.Text();
                // Each word of the span, as the scan cuts a red run at its spaces.
                for (qsizetype at = 0; at < text.size();) {
                    while (at < text.size() && text[at].isSpace()) ++at;
                    qsizetype end = at;
                    while (end < text.size() && !text[end].isSpace()) ++end;
                    // With a span at 40 and the text " BP x", the word runs from 1 to 3 and its
                    // range from 41 to 43. This counts on one character of text for each position
                    // in the document. Spaces at the end give an empty word, which is passed over.
                    const QString word = text.mid(at, end - at);
                    if (!word.isEmpty() && ReadsAsQuillmark(word)) {
                        wordproc::Range where = whole;
                        where.SetRange(span.start + static_cast<int>(at), span.start + static_cast<int>(end));
                        const QString hex = ColourHex(span.color);
                        Add(PlaceOf(where, story), word,
                            {kProblemColour, QStringLiteral("near-red"),
                             QStringLiteral("coloured %1, not the marker red FF0000: it will print as written; colour it "
                                            "FF0000 (quillmarks3 check --fix-colour does)")
                                 .arg(hex),
                             {}},
                            where, span.color);
                    }
                    at = end;
                }
            }
        }
    }

    // Decides whether a near-red word was meant as a Quillmark or is plain coloured text. A fault
    // of name or grammar speaks for plain text, so "BP(" is not reported. A fault in another part
    // does not count against the word, and only its colour is reported.
    bool ReadsAsQuillmark(const QString& word) {
        QString term = word;
        StripTermPrefixes(term, false, false);
        if (IsIfHead(term) || IsCountHead(term)) return true;
        if (LeadingIdentifier(term).isEmpty()) return false;
        for (const Finding& f : judge_.Judge(word))
            if (f.kind == kProblemName || f.kind == kProblemGrammar) return false;
        return true;
    }

    // C9211E is held as 0x1E21C9: the low byte gives C9, the next 21, the high one 1E. Padding
    // with zeros to two digits keeps the result at six.
    static QString ColourHex(int color) {
        // The word processor's value holds red in its low byte.
        return QStringLiteral("%1%2%3")
            .arg(color & 0xFF, 2, 16, QLatin1Char('0'))
            .arg((color >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
            .arg((color >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
            .toUpper();
    }

    // An If or Count construct: its shape as the engine reads it, then each condition.
    void Construct(const ListedQuillmark& head, const QString& story, bool countMode) {
        IfParts parts;
        // GetIfParts is given the application and no range, so the head must be the selection when
        // it is called.
        head.range.Select();
        try {
            GetIfParts(app_, parts, countMode);
        } catch (const platform::Error& e) {
            // The work goes on after the error with whatever parts were filled before it, so the
            // conditions already read are still judged and their marks still recorded.
            Add(head, story, {kProblemConstruct, QStringLiteral("construct"), ConstructMessage(e.description(), countMode), {}});
        }
        // The conditions are the construct's own marks; the clauses between them hold
        // Quillmarks of their own, which the scan reaches next.
        for (size_t i = 0; i < parts.positions.size(); ++i) {
            const IfBranchPositions& row = parts.positions[i];
            // The first span starts at the head itself, to take in the opening word. With the head
            // at 10, its clause at 20, a second condition at 30 and its clause at 38, the spans
            // are 10 to 20 and 30 to 38.
            const int from = i == 0 ? head.start : row.ConditionStart;
            // Without a clause the first span ends with the head. A later row without one gets 0,
            // which fails the test below, so nothing is recorded for it.
            const int to = row.ClauseStart > 0 ? row.ClauseStart : (i == 0 ? head.end : 0);
            if (to > from) marks_.push_back({head.story, from, to});
        }
        for (qsizetype i = 0; i < parts.conditions.size(); ++i) {
            const QString& condition = parts.conditions[i];
            if (condition.isEmpty()) continue;
            // Conditions and positions are parallel lists, so each condition needs a row under the
            // same index.
            const IfBranchPositions& row = parts.positions[static_cast<size_t>(i)];
            wordproc::Range where = head.range;
            // The first condition is reported at the head and later ones at their own stretch of
            // text, so a comment lands beside the condition it is about.
            if (i > 0 && row.ClauseStart > row.ConditionStart) where.SetRange(row.ConditionStart, row.ClauseStart);
            Condition(condition, where, story, i == 0 ? head.text : condition);
        }
    }

    // Every term judged as a Quillmark, then the condition evaluated as a run would, with each
    // term answering 1.
    void Condition(const QString& condition, const wordproc::Range& where, const QString& story, const QString& written) {
        const QuillmarkPlace place = PlaceOf(where, story);
        // The copy in which terms are replaced by 1. The condition itself stays as written, since
        // the terms were split from it and the messages quote them.
        QString valued = condition;
        qsizetype from = 0;
        for (const QString& term : SplitConditionTerms(condition)) {
            if (term.isEmpty()) continue;
            if (const QString source = WritingSource(term); !source.isEmpty()) {
                Add(place, written,
                    {kProblemCondition, QStringLiteral("no-answer"),
                     QStringLiteral("in the condition, %1: %2 only writes into the letter and answers nothing inside "
                                    "an If or Count: a run cannot evaluate the construct and leaves it as written")
                         .arg(Quoted(term), source),
                     {}},
                    where);
            } else if (builder::IsPlainTerm(term)) {
                // A plain term has nothing to look up and stays in the text as it is for the
                // evaluation.
                continue;
            } else {
                for (const Finding& f : judge_.Judge(term, true))
                    Add(place, written,
                        {f.kind == kProblemGrammar ? kProblemGrammar : kProblemCondition, f.code,
                         QStringLiteral("in the condition, %1: %2").arg(Quoted(term), f.message), f.suggestions},
                        where);
            }
            // Searching from behind the last replacement lets a term that occurs twice be replaced
            // in turn. In "BP>5" the term BP at 0 becomes 1, the text is "1>5" and the next search
            // starts at 1.
            const qsizetype at = valued.indexOf(term, from);
            if (at >= 0) {
                valued.replace(at, term.size(), QStringLiteral("1"));
                from = at + 1;
            }
        }
        try {
            // The result is dropped. With 1 for the terms it says nothing of a real patient; what
            // matters is whether the condition can be evaluated at all.
            EvaluateCondition(PrepareConditionText(valued), CurrentQuillmarkText(written));
        } catch (const std::bad_alloc&) {
            // Lack of memory is no fault of the template, so it is passed up for
            // CheckTemplateOnHost to report instead of being listed as a problem.
            throw;
        } catch (const platform::Error& e) {
            Add(place, written,
                {kProblemCondition, QStringLiteral("condition"),
                 e.description().trimmed() + QStringLiteral(": a run leaves this construct as written"), {}},
                where);
        }
    }

    // Both references come from the caller's document, which must outlive the Checker.
    wordproc::Document& doc_;
    wordproc::Application& app_;
    TermJudge judge_;
    std::vector<MarkSpan> marks_;
    std::vector<CheckProblem> problems_;
};

}  // namespace

std::vector<GrammarFault> GrammarFaults(const QString& q) {
    // Expects the text with its prefixes already stripped, as Work passes it. It walks from the
    // name over the code list to the records bracket, then looks at the title and at spaces. A
    // fault in the name or code list returns at once, since nothing behind it is read; the later
    // faults can be reported together.
    std::vector<GrammarFault> out;
    const QString name = LeadingIdentifier(q);
    if (name.isEmpty()) {
        out.push_back({NameSegment, QStringLiteral("no name: a Quillmark begins with the name of a data area "
                                                   "(letters, digits or _)")});
        return out;
    }
    qsizetype at = name.size();
    if (at < q.size() && q[at] == u'(') {
        const qsizetype open = q.indexOf(u'('), close = q.indexOf(u')');
        if (close < 0) {
            out.push_back({CodeListSegment, QStringLiteral("the code list has no closing \")\": nothing after the name is read")});
            return out;
        }
        // In "BP()" the brackets are at 2 and 3, so nothing stands between them.
        if (open + 1 >= close) {
            out.push_back({CodeListSegment, QStringLiteral("the code list \"()\" is empty: nothing after the name is read")});
            return out;
        }
        at = close + 1;
    }
    QString sort;
    if (at < q.size() && q[at] == u'.') sort = LeadingIdentifier(q.mid(at + 1));
    // In "BP(G30).last(3)" the code list ends at 6 and at is 7; the dot and the four letters of
    // "last" bring head to 12, where the records bracket opens.
    const qsizetype head = at + 1 + sort.size();  // the dot counts even when there is none
    if (head < q.size() && q[head] == u'(' && q.indexOf(u')', head - 1) < 0)
        out.push_back({RecordsSegment, QStringLiteral("the records bracket has no closing \")\": it and what follows "
                                                      "are not read")});
    // These are the first brackets of either sort. In "BP]a[b]" the title is closed, but a "]" at
    // 2 stands before the "[" at 4, so the second message applies.
    const qsizetype openTitle = q.indexOf(u'['), closeTitle = q.indexOf(u']');
    if (openTitle >= 0 && q.indexOf(u']', openTitle) < 0)
        out.push_back({TitleSegment, QStringLiteral("the title has no closing \"]\"")});
    else if (closeTitle >= 0 && (openTitle < 0 || closeTitle < openTitle))
        out.push_back({TitleSegment, QStringLiteral("a \"]\" before any \"[\": the title is not read")});
    QString outside = q;
    if (openTitle >= 0) {
        // The title goes with its brackets, since spaces are allowed there: "BP[Blood pressure]"
        // leaves "BP". A title that is not closed stays in, so a space within it is reported as
        // well as the missing bracket.
        const qsizetype end = q.indexOf(u']', openTitle);
        if (end >= 0) outside.remove(openTitle, end - openTitle + 1);
    }
    if (outside.contains(u' '))
        out.push_back({-1, QStringLiteral("a space outside the title: the parts after it are not read as written")});
    return out;
}

std::vector<CheckProblem> CheckTemplate(wordproc::Document& document, std::shared_ptr<ado::Connection>& connection,
                                        ui::MessageBoxes& boxes) {
    // The Checker lives for this one call; the connection stays open, as closing it is the
    // caller's part.
    return Checker(document, connection, boxes).Run();
}

// Connects, checks and closes. An empty failure is what tells a finished check from one that did
// not happen, because the list returned is empty in both the failed and the faultless case.
std::vector<CheckProblem> CheckTemplateOnHost(wordproc::Document& document, QString& failure) {
    // Collects the messages of the connection and the checks instead of showing them; the first
    // one collected explains a refused connection.
    ui::ScriptedMessageBoxes boxes;
    ConnectionHolder connection;
    if (!ConnectToNelvia(connection, boxes)) {
        failure = QStringLiteral("cannot use the Nelvia host: %1")
                      .arg(boxes.shown.empty() ? QStringLiteral("the host did not answer") : boxes.shown.front().text);
        return {};
    }
    // Filled only when the whole check returns, so an error halfway gives a failure and no partial
    // list.
    std::vector<CheckProblem> problems;
    try {
        problems = CheckTemplate(document, connection, boxes);
    } catch (const std::bad_alloc&) {
        failure = QStringLiteral("out of memory while checking %1").arg(document.Name());
    } catch (const platform::Error& e) {
        failure = QStringLiteral("cannot check %1: %2").arg(document.Name(), e.description());
    }
    // Reached after the two handled errors as well, because they are turned into a failure text
    // and not thrown on.
    connection->Close();
    return problems;
}


bool IsNearMarkerRed(int color) {
    // The marker red itself is not near but right. Negative values are turned away before their
    // bits are read as colours.
    if (color < 0 || color == kQuillmarkColour) return false;
    const int red = color & 0xFF, green = (color >> 8) & 0xFF, blue = (color >> 16) & 0xFF;
    // Red must be at least BF (191), green and blue at most 40 (64), all in hexadecimal. C9211E
    // has 201, 33 and 30 and passes; a red of BE does not, however little green or blue it holds.
    return red >= 0xFF - 0x40 && green <= 0x40 && blue <= 0x40;
}

int FixQuillmarkColours(const std::vector<CheckProblem>& problems) {
    int fixed = 0;
    for (const CheckProblem& p : problems) {
        // Takes the colour problems alone, whose ranges cover single words, so other text in the
        // same dark red keeps its colour.
        if (p.kind != kProblemColour || !p.range.IsValid()) continue;
        wordproc::Range range = p.range;
        // The range is a copy, but the colour is set in the open document, which must allow
        // changes by now. Colouring moves no text, so the ranges of the remaining problems still
        // fit.
        range.Font().SetColor(kQuillmarkColour);
        ++fixed;
    }
    return fixed;
}

// Opens the template in an application of its own and returns plain texts, so nothing in the
// result depends on the document once it is gone. A check that failed gives an empty judgement
// instead of an error.
TemplateJudgement JudgeTemplateFile(const QString& templatePath) {
    TemplateJudgement judgement;
    try {
        wordproc::Application app;
        wordproc::Document& doc = app.Documents().Open(templatePath);
        QString failure;
        const std::vector<CheckProblem> problems = CheckTemplateOnHost(doc, failure);
        if (!failure.isEmpty()) return judgement;
        for (const CheckProblem& p : problems) judgement.problems.push_back(DescribeProblem(p));
        FixedChoiceReporter quiet(ErrorChoice::Ignore);
        // The check returns only problems, so the Quillmarks are listed again here, those without
        // fault included. Errors of this second scan are dropped, since the check has reported its
        // own.
        for (const ListedQuillmark& q : ListQuillmarks(doc, quiet)) {
            judgement.quillmarks.push_back({q.story, q.text, DescribePlace(PlaceOf(q.range, StoryName(q.range.StoryType(), q.textBox, q.section)))});
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const platform::Error&) {
        return {};  // the run opens the template itself and tells what is wrong
    }
    return judgement;
}

// Returns the explanation for a name the host does not know, and an empty text otherwise: for a
// known name, for one found by a description, and when the host cannot be used.
QString ExplainNameProblem(const QString& quillmark) {
    ui::ScriptedMessageBoxes boxes;
    ConnectionHolder connection;
    try {
        if (!ConnectToNelvia(connection, boxes)) return {};
        TermJudge judge(connection, boxes);
        // The name as the parser reads it; "Clinical2" is the second-code form of Clinical.
        QString term = quillmark;
        StripTermPrefixes(term, false, false);
        // Only the name is judged. Faults in the code list or the other parts of the Quillmark
        // have no bearing on this answer.
        QString name = LeadingIdentifier(term);
        if (const NumericSuffix numbered = SplitNumericSuffix(name); numbered.found) name = numbered.name;
        for (const Finding& f : judge.Judge(name)) {
            if (f.code != QLatin1String("unknown-name")) continue;
            connection->Close();
            return WithSuggestions(f.message, f.suggestions);
        }
        connection->Close();
    } catch (const platform::Error&) {
        // Without a usable host the fields are shown as the parser reads them.
    }
    return {};
}

QString DescribeProblem(const CheckProblem& p) {
    // The text output of the check command and JudgeTemplateFile both take their wording from
    // here, so a change shows in both.
    return WithSuggestions(QStringLiteral("%1: \"%2\": %3").arg(DescribePlace(p.place), p.place.excerpt, p.message),
                           p.suggestions);
}

// Writes one comment for each distinct stretch of text, however many problems it has. The flags
// returned follow the order and length of the problems passed in, as CheckCommand needs to match
// them.
Annotation AnnotateProblems(wordproc::Document& doc, const std::vector<CheckProblem>& problems) {
    Annotation a;
    a.annotated.assign(problems.size(), false);
    std::map<std::tuple<QString, int, int>, std::vector<size_t>> byQuillmark;
    // The map sorts its keys by story name and position, so the order in which the stretches first
    // appeared is kept beside it, and the comments are added in that order.
    std::vector<std::tuple<QString, int, int>> order;
    for (size_t i = 0; i < problems.size(); ++i) {
        const CheckProblem& p = problems[i];
        // Problems without a range, or in a story that takes no comments, are left out, and their
        // flag stays false.
        if (!p.range.IsValid() || !wordproc::Comments::CanHold(p.range)) continue;
        const auto key = std::make_tuple(p.place.story, p.range.Start(), p.range.End());
        auto& list = byQuillmark[key];
        if (list.empty()) order.push_back(key);
        list.push_back(i);
    }
    wordproc::Comments comments = doc.Comments();
    for (const auto& key : order) {
        const auto& list = byQuillmark[key];
        QStringList lines;
        for (size_t i : list) lines << problems[i].kind + QStringLiteral(": ") + problems[i].message;
        // The problems of one group share their start and end, so the first one's range serves for
        // them all.
        comments.Add(problems[list.front()].range, lines.join(u'\n'), QStringLiteral("quillmarks3 check"));
        for (size_t i : list) a.annotated[i] = true;
        // Counts comments, not problems: three problems on one Quillmark set three flags but add 1
        // here.
        ++a.comments;
    }
    return a;
}

}  // namespace qm
