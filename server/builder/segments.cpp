/*
 * Handles a Quillmark as plain text, with nothing remembered between calls; the only argument
 * changed in place is the set of check boxes given to the normalisation. SplitSegments is the
 * base: ClickSegment and PlaceCode split the text to find where to edit, and SegmentHasForm judges
 * the segments of such a split. Offsets refer to the exact string that was split, so after an edit
 * the text must be split again. Pasted text is normalised before it is split, because the splitter
 * knows no wrappers and would read "If(X" as the name "If" with a code list. WrapperTexts turns
 * the ticked boxes back into the surrounding text.
 */
#include "server/builder/segments.h"

#include <QRegularExpression>

namespace qm::builder {

// One pass from left to right in which the segment number never goes down.
// "ABC(X1).LATEST(2)#D[T]" gives begins 0, 3, 7, 14, 17 and 19, with each end at the next begin.
TagSegments SplitSegments(const QString& text, int caret) {
    TagSegments out;
    std::array<bool, kSegmentCount> started{};
    int segment = 0;
    bool inBrackets = false;
    // Also marks the skipped segments before the current one, so an absent segment gets the
    // position where its text would have to be inserted.
    auto start = [&](int i) {
        for (int k = 0; k <= segment; ++k)
            if (!started[k]) {
                started[k] = true;
                out.begin[k] = i;
            }
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'(') {
            if (segment >= ColumnsSegment) {
                start(i);
                if (i + 1 == caret) out.caretSegment = segment;
                continue;  // dropped
            }
            // Setting the low bit takes the name (0) to the code list (1) and the sort word (2) to
            // the records (3); a "(" nested in a bracket stays in its segment.
            segment |= 1;
            inBrackets = true;
        } else if (c == u')') {
            start(i);
            out.text[segment] += c;
            // The caret just after a closing bracket is still in the bracket's segment.
            if (i + 1 == caret) out.caretSegment = segment;
            if (segment < ColumnsSegment && inBrackets) {
                // Moves from the code list (1) to the sort word (2), or from the records (3) to
                // the columns (4). Text straight after a closing bracket therefore lands in the
                // next segment even without its "." or "#", and SegmentHasForm then refuses it.
                segment = (segment + 2) & ~1;
                inBrackets = false;
            }
            // The segment has already moved on, so falling through would add the bracket a second
            // time, to the wrong segment.
            continue;
        } else if (!inBrackets && c == u'.') {
            // Dots inside a bracket belong to the codes, and a dot met from the sort word onwards
            // is an ordinary character of its segment.
            if (out.text[SortSegment].isEmpty() && segment < SortSegment) segment = SortSegment;
        } else if (!inBrackets && c == u'#' && segment < TitleSegment) {
            segment = ColumnsSegment;
        } else if (!inBrackets && c == u'[') {
            segment = TitleSegment;
        }
        start(i);
        out.text[segment] += c;
        if (i + 1 == caret) out.caretSegment = segment;
    }
    // Segments never met begin (and end) where the text stops.
    for (int k = 0; k < kSegmentCount; ++k)
        if (!started[k]) out.begin[k] = text.size();
    for (int k = 0; k < kSegmentCount; ++k) out.end[k] = k + 1 < kSegmentCount ? out.begin[k + 1] : text.size();
    // A range can hold nothing but a dropped "(": in "AB.X(1)(" the columns would span 7 to 8 with
    // no text, so the end is pulled back to keep empty segments at begin == end.
    for (int k = 0; k < kSegmentCount; ++k)
        if (out.text[k].isEmpty()) out.end[k] = out.begin[k];
    return out;
}

namespace {

bool StartsWith(const QString& text, const char* head) { return text.startsWith(QLatin1String(head), Qt::CaseInsensitive); }

// Removes n characters at i, keeping the caret on the character it was before.
void RemoveAt(QString& text, int& caret, int i, int n) {
    text.remove(i, n);
    // A caret inside the removed run lands on its start rather than before it.
    if (caret > i) caret -= std::min(n, caret - i);
}

}  // namespace

Normalised NormaliseQuillmark(const QString& original, int caret, WrapperBoxes& boxes) {
    QString text = original;
    caret = std::clamp(caret, 0, static_cast<int>(text.size()));
    // 1. Spaces: only a title keeps them.
    const int open = text.indexOf(u'[');
    const int close = open < 0 ? -1 : text.indexOf(u']', open);
    // Runs backwards so that a removal shifts only characters already visited, which keeps `open`
    // and `close` valid. With no closing bracket, everything after the "[" counts as title.
    for (int i = text.size() - 1; i >= 0; --i) {
        if (text[i] != u' ') continue;
        const bool inTitle = open >= 0 && i > open && (close < 0 || i < close);
        if (!inTitle) RemoveAt(text, caret, i, 1);
    }
    // 2. A pasted If construct's empty clauses.
    if (text.endsWith(QLatin1String("){}{}"))) RemoveAt(text, caret, text.size() - 5, 5);
    // 3. The wrappers a pasted construct carries become the check boxes.
    const bool countHead = StartsWith(text, "count(");
    if (StartsWith(text, "if(")) {
        RemoveAt(text, caret, 0, 3);
        boxes.IfTag = true;
        boxes.Counting = false;
        caret = 0;
    }
    // Tested after "if(" has gone, so "If(NTP.X" ticks both boxes; NTP excludes Count but not If.
    if (StartsWith(text, "ntp.")) {
        RemoveAt(text, caret, 0, 4);
        boxes.NTP = true;
        boxes.Counting = false;
        caret = 0;
    }
    if (StartsWith(text, "count(")) {
        RemoveAt(text, caret, 0, 6);
        boxes.Counting = true;
        boxes.IfTag = boxes.NTP = false;
        boxes.PerCentEnabled = true;
        if (text.contains(u'%')) {
            for (int i = text.size() - 1; i >= 0; --i)
                if (text[i] == u'%') RemoveAt(text, caret, i, 1);
            boxes.PerCent = true;
        }
        caret = 0;
    }
    // The percent box belongs to a Count construct: without one it is cleared and disabled.
    if (!countHead && !boxes.Counting) boxes.PerCent = boxes.PerCentEnabled = false;
    // 4. Braces belong to the construct, never to a Quillmark.
    for (int i = text.size() - 1; i >= 0; --i)
        if (text[i] == u'{' || text[i] == u'}') RemoveAt(text, caret, i, 1);
    // `changed` compares the text alone: clearing the percent box by itself does not set it.
    return {text, caret, text != original};
}

// If wins when both If and Count are ticked, and PerCent has an effect only with Count. If with
// NTP gives "If(NTP." and "){}{}".
Wrappers WrapperTexts(const WrapperBoxes& boxes) {
    Wrappers w;
    if (boxes.IfTag) w.prefix = QStringLiteral("If(");
    else if (boxes.Counting) w.prefix = QStringLiteral("Count(");
    if (boxes.NTP) w.prefix += QStringLiteral("NTP.");
    if (boxes.IfTag) w.suffix = QStringLiteral("){}{}");
    else if (boxes.Counting) w.suffix = boxes.PerCent ? QStringLiteral(")%") : QStringLiteral(")");
    return w;
}

namespace {
bool IsPartBoundary(QChar c) {
    return c == u' ' || c == u'(' || c == u')' || c == u',' || c == u'[' || c == u']' || c == u'#' || c == u'.';
}
}  // namespace

// The search starts one character left of the caret, so repeated calls keep moving: in "AB(12,34)"
// a caret at 8 goes to 5, then 2, then 0.
int PreviousPartBoundary(const QString& text, int caret) {
    for (int i = std::min(caret, static_cast<int>(text.size())) - 1; i >= 0; --i)
        if (IsPartBoundary(text[i])) return i;
    return 0;
}

int NextPartBoundary(const QString& text, int caret) {
    for (int i = std::max(caret + 1, 0); i < text.size(); ++i)
        if (IsPartBoundary(text[i])) return i;
    return text.size();
}

bool CaretInTitle(const QString& text, int caret) {
    // At caret 0 this searches from the last character, because Qt reads -1 that way; the caret
    // test on the next line discards that result.
    const int open = text.lastIndexOf(u'[', caret - 1);
    if (caret <= 0 || open < 0) return false;
    const int close = text.indexOf(u']', open);
    // A caret right before the "]" is still inside: in "[ab]" position 3 counts and position 4
    // does not.
    return close < 0 || close >= caret;
}

// `segment` indexes the split arrays directly, so it must be from 0 to 5.
SegmentEdit ClickSegment(const QString& text, int segment) {
    const TagSegments s = SplitSegments(text, 0);
    const QString part = s.text[segment];
    const int b = s.begin[segment], e = s.end[segment];
    SegmentEdit edit{text, b, b};
    auto select = [&](int from, int to) {
        edit.selectionStart = from;
        edit.selectionEnd = std::max(from, to);
    };
    auto insert = [&](const QString& marks, int caretInMarks) {
        edit.text = text.left(b) + marks + text.mid(b);
        edit.selectionStart = edit.selectionEnd = b + caretInMarks;
    };
    if (!part.isEmpty()) {
        switch (segment) {
        case NameSegment:
            select(b, e);
            break;
        case CodeListSegment:
        case RecordsSegment:
        case TitleSegment: {
            const QChar closer = segment == TitleSegment ? u']' : u')';
            select(b + 1, part.endsWith(closer) ? e - 1 : e);
            break;
        }
        default:  // the word after "." or "#"
            select(b + 1, e);
            break;
        }
        return edit;
    }
    switch (segment) {
    case CodeListSegment: insert(QStringLiteral("()"), 1); break;
    case SortSegment: insert(QStringLiteral("."), 1); break;
    case RecordsSegment:
        // A records bracket needs a sort word before it, since straight after the name it would be
        // read as the code list. "AB(1)" becomes "AB(1).()" with the caret at 7, between the
        // brackets.
        if (s.text[SortSegment].isEmpty()) insert(QStringLiteral(".()"), 2);
        else insert(QStringLiteral("()"), 1);
        break;
    case ColumnsSegment: insert(QStringLiteral("#"), 1); break;
    case TitleSegment: insert(QStringLiteral("[]"), 1); break;
    default: break;  // an empty name: nothing to select or insert
    }
    return edit;
}

// An absent segment passes. A lone "." or "#" and an empty "[]" pass too, but "()" does not, as a
// bracket needs at least one character and no nested bracket.
bool SegmentHasForm(const TagSegments& segments, int segment) {
    static const QRegularExpression bracket(QStringLiteral("^\\([^()]+\\)$"));
    static const QRegularExpression sort(QStringLiteral("^\\.[A-Za-z0-9_]*$"));
    static const QRegularExpression columns(QStringLiteral("^#[A-Za-z0-9!]*$"));
    static const QRegularExpression title(QStringLiteral("^\\[.*\\]$"));
    const QString& t = segments.text[segment];
    if (t.isEmpty()) return true;
    switch (segment) {
    case CodeListSegment: return bracket.match(t).hasMatch();
    case SortSegment: return sort.match(t).hasMatch();
    case RecordsSegment: return !segments.text[SortSegment].isEmpty() && bracket.match(t).hasMatch();
    case ColumnsSegment: return columns.match(t).hasMatch();
    case TitleSegment: return title.match(t).hasMatch();
    default: return true;
    }
}

SegmentEdit PlaceCode(const QString& text, int caret, const QString& codeIn) {
    QString code = codeIn.trimmed();
    while (code.endsWith(QLatin1Char('.'))) code.chop(1);
    const TagSegments parts = SplitSegments(text, caret);
    const int begin = parts.begin[CodeListSegment], end = parts.end[CodeListSegment];
    const QString list = parts.text[CodeListSegment];
    if (code.isEmpty()) return {text, caret, caret};
    if (list.isEmpty()) {
        // No list yet: "(code)" right after the name.
        const QString added = QStringLiteral("(") + code + QStringLiteral(")");
        return {text.left(begin) + added + text.mid(begin), begin + int(code.size()) + 1, begin + int(code.size()) + 1};
    }
    // The items lie between the "(" and its ")" (when there is one).
    const int open = begin + 1;
    // Without a ")" the list runs to the end of the text, because the splitter leaves a bracket
    // only at its closing mark.
    const int close = list.endsWith(QLatin1Char(')')) ? end - 1 : end;
    int from = close, to = close;
    QString insert = code;
    // The splitter still counts a caret just after the ")" as in the code list; the range test
    // sends that case to appending instead.
    if (parts.caretSegment == CodeListSegment && caret >= open && caret <= close) {
        // The caret is widened to the commas or brackets around it. In "AB(C10,-D2)" with the
        // caret at 9, the item spans 7 to 10, the "-" moves the start to 8, and placing "E3" gives
        // "AB(C10,-E3)" with the caret at 10.
        from = caret;
        to = caret;
        while (from > open && text[from - 1] != QLatin1Char(',')) --from;
        while (to < close && text[to] != QLatin1Char(',')) ++to;
        // An excluded item stays excluded.
        if (from < to && text[from] == QLatin1Char('-')) ++from;
    } else if (close > open && text[close - 1] != QLatin1Char(',')) {
        // The comma is added only after an existing item, so "()" and a list already ending in a
        // comma do not gain an empty one.
        insert = QStringLiteral(",") + code;
    }
    QString out = text.left(from) + insert + text.mid(to);
    int at = from + int(insert.size());
    if (!list.endsWith(QLatin1Char(')')) && close == end) out.insert(at, QLatin1Char(')'));
    return {out, at, at};
}

}  // namespace qm::builder
