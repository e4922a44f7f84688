#include "server/check/template_check.h"

#include "server/automation/host_connection.h"
#include "server/automation/template_extractor.h"
#include "server/builder/mark_ifs.h"
#include "server/builder/segment_checks.h"
#include "server/common/error_reporter.h"
#include "server/document/if_parts.h"
#include "server/document/list_command.h"
#include "server/document/move_to_colour.h"
#include "server/tags/condition.h"
#include "server/tags/tag_parser.h"

#include <QHash>
#include <algorithm>
#include <new>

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

struct Finding {
    QString kind;
    QString message;
};

// The code-list items the builder's check found no description for: the check writes one line
// per item at the end of the areas pane, a sign and the description.
QStringList UnknownItems(const QString& codeList, const QString& paneText) {
    const qsizetype close = codeList.indexOf(u')');
    if (close < 0) return {};
    const QStringList items = codeList.mid(1, close - 1).split(u',');
    QStringList lines = paneText.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    if (lines.size() < items.size()) return {};
    QStringList unknown;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString& line = lines[lines.size() - items.size() + i];
        if (line.trimmed().isEmpty() || line == QLatin1String("-")) unknown << items[i];
    }
    return unknown;
}

// Judges one Quillmark or condition term with the grammar and the builder's checks. A text is
// judged once: the same text always gives the same findings.
class TermJudge {
public:
    TermJudge(std::shared_ptr<ado::Connection>& connection, ui::MessageBoxes& boxes)
        : names_(connection), checks_(names_, connection, boxes) {}

    const std::vector<Finding>& Judge(const QString& written) {
        auto it = cache_.find(written);
        if (it == cache_.end()) it = cache_.insert(written, Work(written));
        return *it;
    }

private:
    std::vector<Finding> Work(const QString& written) {
        QString term = written;
        StripTermPrefixes(term, false, false);
        std::vector<Finding> out;
        std::array<bool, builder::kSegmentCount> covered{};
        for (const GrammarFault& f : GrammarFaults(term)) {
            out.push_back({kProblemGrammar, f.message});
            if (f.segment >= 0) covered[f.segment] = true;
        }
        if (covered[NameSegment]) return out;

        Segments given, checked;
        const auto ok = builder::CheckQuillmarkText(names_, checks_, term, &given, &checked);
        const builder::HelperPanes& panes = names_.panes;
        const QString area = panes.SDATableName.isEmpty() ? given[NameSegment] : panes.SDATableName;
        if (!ok[NameSegment]) {
            out.push_back({kProblemName, QStringLiteral("no data area or special name called %1 in the host's catalogue")
                                             .arg(Quoted(given[NameSegment]))});
            return out;  // the other parts have no area to be judged against
        }
        static const char* const kPartNames[] = {"name", "code list", "sort word", "records bracket", "columns", "title"};
        for (int s = CodeListSegment; s < builder::kSegmentCount; ++s) {
            if (covered[s]) continue;
            const QString part = QString::fromLatin1(kPartNames[s]);
            if (!given[s].isEmpty() && checked[s].isEmpty() && !panes.labelVisible[s]) {
                out.push_back({kProblemSegment, QStringLiteral("%1 takes no %2: %3 is not used").arg(area, part, Quoted(given[s]))});
                continue;
            }
            if (ok[s]) continue;
            QString message;
            if (s == CodeListSegment) {
                const QStringList unknown = UnknownItems(checked[s], panes.SDATags);
                message = unknown.isEmpty()
                              ? QStringLiteral("the code list %1 does not suit %2").arg(Quoted(checked[s]), area)
                              : QStringLiteral("the code list %1 holds %2 unknown for %3")
                                    .arg(Quoted(checked[s]), Quoted(unknown.join(QStringLiteral(", "))), area);
            } else if (s == RecordsSegment && !checked[SortSegment].contains(u'.')) {
                message = QStringLiteral("the records bracket %1 needs a dot before it (as in .%1)").arg(checked[s]);
            } else if (checked[s].isEmpty()) {
                message = QStringLiteral("%1 needs a %2").arg(area, part);
            } else {
                message = QStringLiteral("the %1 %2 does not suit %3").arg(part, Quoted(checked[s]), area);
            }
            out.push_back({kProblemSegment, message});
        }
        return out;
    }

    builder::NameCheck names_;
    builder::SegmentChecks checks_;
    QHash<QString, std::vector<Finding>> cache_;
};

// A span of a story that the construct it belongs to uses as its own marks (conditions and
// the head), whose Quillmarks are not Quillmarks of their own.
struct MarkSpan {
    QString story;
    int start = 0;
    int end = 0;
};

class Checker {
public:
    Checker(wordproc::Document& document, std::shared_ptr<ado::Connection>& connection, ui::MessageBoxes& boxes)
        : doc_(document), app_(document.Application()), judge_(connection, boxes) {}

    std::vector<CheckProblem> Run() {
        FixedChoiceReporter reporter(ErrorChoice::Ignore);
        std::vector<ListedQuillmark> found = ListQuillmarks(doc_, reporter);
        QuillmarkPlace nowhere;
        nowhere.story = QStringLiteral("document");
        for (const auto& r : reporter.reports())
            Add(nowhere, QString(), kProblemScan, r.label + QStringLiteral(": ") + r.error.description, {});
        ScanNotes(wordproc::wdSeekFootnotes, found);
        ScanNotes(wordproc::wdSeekEndnotes, found);

        for (const ListedQuillmark& q : found) {
            if (InMarks(q)) continue;
            const QString story = StoryOf(q);
            if (q.range.StoryType() == wordproc::wdFootnotesStory || q.range.StoryType() == wordproc::wdEndnotesStory)
                Add(q, story, kProblemStory, QStringLiteral("a run never fills the %1: this Quillmark stays as written").arg(story));
            if (IsIfHead(q.text) || IsCountHead(q.text)) {
                Construct(q, story, IsCountHead(q.text));
                continue;
            }
            for (const Finding& f : judge_.Judge(q.text)) Add(q, story, f.kind, f.message);
        }
        doc_.ActiveWindow().ActivePane().View().SetSeekView(wordproc::wdSeekMainDocument);
        app_.Selection().SetRange(0, 0);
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
        MoveToColour(app_, position, tag, true, kQuillmarkColour, reporter);
        while (MoveToColour(app_, position, tag, false, kQuillmarkColour, reporter)) {
            wordproc::Selection& sel = app_.Selection();
            if (!tag.isEmpty()) found.push_back({name, sel.Start(), sel.End(), tag, sel});
            sel.Collapse(wordproc::wdCollapseEnd);
        }
    }

    static QString StoryOf(const ListedQuillmark& q) {
        const int type = q.range.StoryType();
        const int number = type == wordproc::wdTextFrameStory ? q.story.section(u' ', 1).toInt() : 0;
        return StoryName(type, number);
    }

    bool InMarks(const ListedQuillmark& q) const {
        return std::any_of(marks_.begin(), marks_.end(),
                           [&](const MarkSpan& m) { return m.story == q.story && q.start >= m.start && q.start < m.end; });
    }

    void Add(const ListedQuillmark& q, const QString& story, const QString& kind, const QString& message) {
        Add(PlaceOf(q.range, story), q.text, kind, message, q.range);
    }
    void Add(QuillmarkPlace place, const QString& quillmark, const QString& kind, const QString& message,
             const wordproc::Range& range) {
        problems_.push_back({std::move(place), quillmark, kind, message, range});
    }

    // An If or Count construct: its shape as the engine reads it, then each condition.
    void Construct(const ListedQuillmark& head, const QString& story, bool countMode) {
        IfParts parts;
        head.range.Select();
        try {
            GetIfParts(app_, parts, countMode);
        } catch (const platform::Error& e) {
            Add(head, story, kProblemConstruct, e.description().trimmed());
        }
        // The conditions are the construct's own marks; the clauses between them hold
        // Quillmarks of their own, which the scan reaches next.
        for (size_t i = 0; i < parts.positions.size(); ++i) {
            const IfBranchPositions& row = parts.positions[i];
            const int from = i == 0 ? head.start : row.ConditionStart;
            const int to = row.ClauseStart > 0 ? row.ClauseStart : (i == 0 ? head.end : 0);
            if (to > from) marks_.push_back({head.story, from, to});
        }
        for (qsizetype i = 0; i < parts.conditions.size(); ++i) {
            const QString& condition = parts.conditions[i];
            if (condition.isEmpty()) continue;
            const IfBranchPositions& row = parts.positions[static_cast<size_t>(i)];
            wordproc::Range where = head.range;
            if (i > 0 && row.ClauseStart > row.ConditionStart) where.SetRange(row.ConditionStart, row.ClauseStart);
            Condition(condition, where, story, i == 0 ? head.text : condition);
        }
    }

    // Every term judged as a Quillmark, then the condition evaluated as a run would, with each
    // term answering 1.
    void Condition(const QString& condition, const wordproc::Range& where, const QString& story, const QString& written) {
        const QuillmarkPlace place = PlaceOf(where, story);
        QString valued = condition;
        qsizetype from = 0;
        for (const QString& term : SplitConditionTerms(condition)) {
            if (term.isEmpty() || builder::IsPlainTerm(term)) continue;
            for (const Finding& f : judge_.Judge(term))
                Add(place, written, f.kind == kProblemGrammar ? kProblemGrammar : kProblemCondition,
                    QStringLiteral("the term %1: %2").arg(Quoted(term), f.message), where);
            const qsizetype at = valued.indexOf(term, from);
            if (at >= 0) {
                valued.replace(at, term.size(), QStringLiteral("1"));
                from = at + 1;
            }
        }
        try {
            EvaluateCondition(PrepareConditionText(valued), CurrentQuillmarkText(written));
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const platform::Error& e) {
            Add(place, written, kProblemCondition, e.description().trimmed(), where);
        }
    }

    wordproc::Document& doc_;
    wordproc::Application& app_;
    TermJudge judge_;
    std::vector<MarkSpan> marks_;
    std::vector<CheckProblem> problems_;
};

}  // namespace

std::vector<GrammarFault> GrammarFaults(const QString& q) {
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
        if (open + 1 >= close) {
            out.push_back({CodeListSegment, QStringLiteral("the code list \"()\" is empty: nothing after the name is read")});
            return out;
        }
        at = close + 1;
    }
    QString sort;
    if (at < q.size() && q[at] == u'.') sort = LeadingIdentifier(q.mid(at + 1));
    const qsizetype head = at + 1 + sort.size();  // the dot counts even when there is none
    if (head < q.size() && q[head] == u'(' && q.indexOf(u')', head - 1) < 0)
        out.push_back({RecordsSegment, QStringLiteral("the records bracket has no closing \")\": it and what follows "
                                                      "are not read")});
    const qsizetype openTitle = q.indexOf(u'['), closeTitle = q.indexOf(u']');
    if (openTitle >= 0 && q.indexOf(u']', openTitle) < 0)
        out.push_back({TitleSegment, QStringLiteral("the title has no closing \"]\"")});
    else if (closeTitle >= 0 && (openTitle < 0 || closeTitle < openTitle))
        out.push_back({TitleSegment, QStringLiteral("a \"]\" before any \"[\": the title is not read")});
    QString outside = q;
    if (openTitle >= 0) {
        const qsizetype end = q.indexOf(u']', openTitle);
        if (end >= 0) outside.remove(openTitle, end - openTitle + 1);
    }
    if (outside.contains(u' '))
        out.push_back({-1, QStringLiteral("a space outside the title: the parts after it are not read as written")});
    return out;
}

std::vector<CheckProblem> CheckTemplate(wordproc::Document& document, std::shared_ptr<ado::Connection>& connection,
                                        ui::MessageBoxes& boxes) {
    return Checker(document, connection, boxes).Run();
}

std::vector<CheckProblem> CheckTemplateOnHost(wordproc::Document& document, QString& failure) {
    ui::ScriptedMessageBoxes boxes;
    ConnectionHolder connection;
    if (!ConnectToNelvia(connection, boxes)) {
        failure = QStringLiteral("cannot use the Nelvia host: %1")
                      .arg(boxes.shown.empty() ? QStringLiteral("the host did not answer") : boxes.shown.front().text);
        return {};
    }
    std::vector<CheckProblem> problems;
    try {
        problems = CheckTemplate(document, connection, boxes);
    } catch (const std::bad_alloc&) {
        failure = QStringLiteral("out of memory while checking %1").arg(document.Name());
    } catch (const platform::Error& e) {
        failure = QStringLiteral("cannot check %1: %2").arg(document.Name(), e.description());
    }
    connection->Close();
    return problems;
}

QString ProblemLine(const CheckProblem& p) {
    return QStringLiteral("%1: \"%2\": %3").arg(DescribePlace(p.place), p.place.excerpt, p.message);
}

}  // namespace qm
