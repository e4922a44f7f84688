/*
 * Turns a range of a document into a readable place and a short excerpt. PlaceOf does the reading:
 * it counts the paragraph marks before the range, asks for its cell and outer table, and has
 * QuillmarkExcerpt gather the text. DescribePlace then words the result from the struct alone.
 * Helper ranges start out as the given range and are moved with SetRange, which keeps them in the
 * same story, where positions count from 0.
 */
#include "server/place/quillmark_place.h"

#include <algorithm>

namespace qm {

namespace {

// A paragraph ends with a carriage return, a table cell with a carriage return and a bell
// character, so stopping at either keeps an excerpt inside its own cell.
bool EndsParagraph(QChar c) { return c == u'\r' || c == u'\a'; }

// One line: control characters (tabs, breaks, objects, marks) become spaces, runs of spaces one.
QString OneLine(const QString& text) {
    // Leading spaces are dropped as well, since an empty result counts as ending in a space; one
    // trailing space can remain, which the caller trims.
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c == QChar(0x7f)) c = u' ';
        if (c == u' ' && (out.isEmpty() || out.back() == u' ')) continue;
        out += c;
    }
    return out;
}

}  // namespace

QString StoryName(int storyType, int number, int section) {
    // The header and footer story types are consecutive numbers, so a range check covers all six.
    // The inner call leaves section at 0, which ends the recursion.
    if (section > 1 && storyType >= wordproc::wdEvenPagesHeaderStory && storyType <= wordproc::wdFirstPageFooterStory)
        return QStringLiteral("%1 of section %2").arg(StoryName(storyType), QString::number(section));
    switch (storyType) {
    case wordproc::wdMainTextStory: return QStringLiteral("main text");
    case wordproc::wdPrimaryHeaderStory: return QStringLiteral("primary header");
    case wordproc::wdFirstPageHeaderStory: return QStringLiteral("first-page header");
    case wordproc::wdEvenPagesHeaderStory: return QStringLiteral("even-page header");
    case wordproc::wdPrimaryFooterStory: return QStringLiteral("primary footer");
    case wordproc::wdFirstPageFooterStory: return QStringLiteral("first-page footer");
    case wordproc::wdEvenPagesFooterStory: return QStringLiteral("even-page footer");
    case wordproc::wdFootnotesStory: return QStringLiteral("footnotes");
    case wordproc::wdEndnotesStory: return QStringLiteral("endnotes");
    case wordproc::wdTextFrameStory:
        return number > 0 ? QStringLiteral("text box %1").arg(number) : QStringLiteral("text box");
    default: return QStringLiteral("story %1").arg(storyType);
    }
}

QString QuillmarkExcerpt(const wordproc::Range& quillmark, int around) {
    wordproc::Range span = quillmark;
    const int length = quillmark.StoryLength();
    const int from = std::max(0, quillmark.Start() - around);
    const int to = std::min(length, quillmark.End() + around);

    span.SetRange(from, quillmark.Start());
    QString before = span.Text();
    // Text counts as cut unless the window reaches the story's edge or the scan meets a paragraph
    // end. Scanning backwards finds the paragraph end nearest the Quillmark.
    bool cutBefore = from > 0;
    for (qsizetype i = before.size() - 1; i >= 0; --i)
        if (EndsParagraph(before[i])) {
            before = before.mid(i + 1);
            cutBefore = false;
            break;
        }
    span.SetRange(quillmark.End(), to);
    QString after = span.Text();
    bool cutAfter = to < length;
    for (qsizetype i = 0; i < after.size(); ++i)
        if (EndsParagraph(after[i])) {
            after.truncate(i);
            cutAfter = false;
            break;
        }
    // A cut edge goes back to a whole word where there is one.
    if (cutBefore) {
        // "oes on and on " becomes "on and on ". A space that is the last character is no use
        // here: cutting after it would leave nothing.
        const qsizetype space = before.indexOf(u' ');
        if (space >= 0 && space < before.size() - 1) before = before.mid(space + 1);
    }
    if (cutAfter) {
        const qsizetype space = after.lastIndexOf(u' ');
        if (space > 0) after.truncate(space);
    }
    QString text = OneLine(before + quillmark.Text() + after).trimmed();
    if (cutBefore) text.prepend(QStringLiteral("..."));
    if (cutAfter) text.append(QStringLiteral("..."));
    return text;
}

QuillmarkPlace PlaceOf(const wordproc::Range& quillmark, const QString& story) {
    QuillmarkPlace place;
    place.story = story;
    wordproc::Range before = quillmark;
    before.SetRange(0, quillmark.Start());
    // Two marks before the Quillmark put it in paragraph 3.
    place.paragraph = static_cast<int>(before.Text().count(u'\r')) + 1;
    if (quillmark.Information(wordproc::wdWithInTable)) {
        wordproc::Range at = quillmark;
        // Collapsed to its start, a range that spans several cells is placed by the first of them.
        at.Collapse(wordproc::wdCollapseStart);
        const wordproc::Cells cells = at.Cells();
        if (cells.Count() > 0) {
            place.row = cells.Item(1).RowIndex();
            place.column = cells.Item(1).ColumnIndex();
        }
        if (quillmark.StoryType() == wordproc::wdMainTextStory) {
            // The outermost table the Quillmark is in, among the main text's tables.
            const wordproc::Tables around = at.Tables();
            if (around.Count() > 0) {
                // The last table in this list is taken as the outermost. Its start position
                // identifies it among the document's tables; without a match the number stays 0
                // and DescribePlace leaves it out.
                const int outerStart = around.Item(around.Count()).Range().Start();
                wordproc::Tables all = quillmark.Document().Tables();
                for (int i = 1; i <= all.Count(); ++i)
                    if (all.Item(i).Range().Start() == outerStart) {
                        place.table = i;
                        break;
                    }
            }
        }
    }
    place.excerpt = QuillmarkExcerpt(quillmark);
    return place;
}

QString DescribePlace(const QuillmarkPlace& place) {
    QString text = place.story;
    // The row decides the form: a cell in a header has a row but no table number, giving "primary
    // header, row 1, column 2 (paragraph 3)".
    if (place.row > 0) {
        if (place.table > 0) text += QStringLiteral(", table %1").arg(place.table);
        text += QStringLiteral(", row %1, column %2 (paragraph %3)").arg(place.row).arg(place.column).arg(place.paragraph);
    } else {
        text += QStringLiteral(", paragraph %1").arg(place.paragraph);
    }
    return text;
}

}  // namespace qm
