#include "server/document/move_to_colour.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace qm {
namespace {

constexpr QChar kRightSingleQuote(0x2019);
constexpr QChar kRightDoubleQuote(0x201D);

// The selection's first character; none when it is empty. The run a find selects may be a whole
// red paragraph of Quillmarks: the rules below read only the characters they need.
std::optional<QChar> FirstCharacter(const wordproc::Selection& sel) {
    if (sel.Start() >= sel.End()) return std::nullopt;
    wordproc::Range first = sel;
    first.SetRange(sel.Start(), sel.Start() + 1);
    const QString text = first.Text();
    if (text.isEmpty()) return std::nullopt;
    return text.front();
}

// Moves the selection's start on one character at a time while `skip` holds for its first
// character (none when the selection is empty). A start that does not move (the end of the
// story) ends the loop.
void SkipLeading(wordproc::Selection& sel, const std::function<bool(std::optional<QChar>)>& skip) {
    while (skip(FirstCharacter(sel))) {
        const int before = sel.Start();
        sel.SetStart(before + 1);
        if (sel.Start() == before) break;
    }
}

// The first character is there and passes `test`: a run of nothing but spaces and marks simply
// becomes empty rather than failing on the test.
std::function<bool(std::optional<QChar>)> FirstIs(const std::function<bool(QChar)>& test) {
    return [test](std::optional<QChar> c) { return c && test(*c); };
}

// Where the first `c` at or after `from` stands in the selection, or -1.
int NextIn(const wordproc::Selection& sel, QChar c, int from) {
    wordproc::Range rest = sel;
    rest.SetRange(from, sel.End());
    return rest.IndexOf(c);
}

// Cuts the selection down to one Quillmark: where it ends depends on the quotes, titles and
// spaces it holds, anywhere in the coloured run.
void ApplyEndRule(wordproc::Selection& sel) {
    const int s = sel.Start();
    if (const int first = NextIn(sel, kRightSingleQuote, s); first >= 0) {
        // A quoted word and the character after its closing quote stay inside, but never a
        // character past the coloured run: that one is the author's text, and whatever replaces
        // the Quillmark would delete it.
        if (const int second = NextIn(sel, kRightSingleQuote, first + 1); second >= 0)
            sel.SetEnd(std::min(second + 2, sel.End()));
    } else if (const int first = NextIn(sel, kRightDoubleQuote, s); first >= 0) {
        if (const int second = NextIn(sel, kRightDoubleQuote, first + 1); second >= 0) sel.SetEnd(second + 1);
    } else if (const int open = NextIn(sel, QLatin1Char('['), s); open >= 0) {
        // A title keeps its spaces: the Quillmark runs to the closing bracket.
        if (const int close = NextIn(sel, QLatin1Char(']'), open + 1); close >= 0) sel.SetEnd(close + 1);
    } else if (const int space = NextIn(sel, QLatin1Char(' '), s); space >= 0) {
        sel.SetEnd(space);
    }
}

// A Quillmark never spans a paragraph, a line break, a tab or a brace: an If or Count construct
// is handed out as its head, and the braces are found by the construct's own reader. The word
// processor's text shows a manual line break as character 11, not as a line feed.
void CutAtBreaks(wordproc::Selection& sel) {
    for (const QChar stop : {QChar(u'\r'), QChar(u'\n'), QChar(u'\v'), QChar(u'\t'), QChar(u'{'),
                             QChar(u'}')}) {
        const int at = NextIn(sel, stop, sel.Start());
        if (at >= 0) sel.SetEnd(at);
    }
}

}  // namespace

bool MoveToColour(wordproc::Application& app, TagPosition& position, QString& tagText, bool reset,
                  int colour, ErrorReporter& reporter) {
    int checkpoint = 1;
    const auto label = [&checkpoint] { return QStringLiteral("MoveToColour: @%1").arg(checkpoint); };
    const auto step = [&](int at, const std::function<void()>& body) {
        checkpoint = at;
        RunStep(reporter, label, body);
    };

    if (reset) {
        step(1, [&] {
            position.lastStart = 0;
            position.lastText.clear();
            position.colour = colour;
            app.Selection().Collapse(wordproc::wdCollapseStart);
        });
        return false;
    }

    bool found = false;
    checkpoint = 2;  // past the entry checks: a failure before the search is set up reports @2
    step(3, [&] {
        wordproc::Find& find = app.Selection().Find();
        find.ClearFormatting();
        find.SetForward(true);
        find.SetMatchWholeWord(false);
        find.SetWrap(0);
        find.SetFormat(true);
        find.Font().SetColor(position.colour);
        find.SetText(QString());
        find.SetMatchCase(false);
        find.SetMatchWildcards(false);
        find.SetMatchSoundsLike(false);
        find.SetMatchAllWordForms(false);
        found = find.Execute();
    });
    checkpoint = 4;

    if (found) {
        wordproc::Selection& sel = app.Selection();
        step(41, [&] { SkipLeading(sel, [](std::optional<QChar> c) { return !c; }); });
        step(42, [&] { SkipLeading(sel, FirstIs([](QChar c) { return c.unicode() <= 32; })); });
        step(43, [&] { SkipLeading(sel, FirstIs([](QChar c) { return c == u'}'; })); });
        step(45, [&] { SkipLeading(sel, FirstIs([](QChar c) { return c == u'{'; })); });
        step(46, [&] { ApplyEndRule(sel); });
        // The cut at breaks reports as @45 too: the error window's checkpoints are the ones
        // support staff have always been told, so a report at @45 is placed by its description
        // (a "{" skip fails on an empty selection, the cut on a text it cannot read).
        step(45, [&] {
            CutAtBreaks(sel);
            tagText = sel.Start() == sel.End() ? QString() : sel.Text();
        });
    }

    bool cameBack = false;
    step(5, [&] {
        wordproc::Selection& sel = app.Selection();
        // The same run at the same place again: the caller's loop is over.
        if (sel.Start() == position.lastStart && sel.Text() == position.lastText) {
            cameBack = true;
            return;
        }
        // A coloured but empty cell mark yields no text: walk on past the empty cells.
        while (tagText.isEmpty() && sel.Information(wordproc::wdWithInTable) &&
               position.lastStart >= sel.Start()) {
            const int before = sel.Start();
            sel.MoveRight(wordproc::wdCell, 1);
            if (sel.Start() == before) break;
        }
        position.lastStart = sel.Start();
        position.lastText = sel.Text();
    });
    return found && !cameBack;
}

void ReplaceSelectionText(wordproc::Application& app, const QString& text) {
    // The word processor would otherwise add or remove spaces around the new text. The user's
    // setting comes back even when the edit fails.
    struct SmartCutPasteOff {
        wordproc::Options& options;
        const bool saved = options.SmartCutPaste();
        explicit SmartCutPasteOff(wordproc::Options& o) : options(o) { options.SetSmartCutPaste(false); }
        ~SmartCutPasteOff() { options.SetSmartCutPaste(saved); }
    } smartCutPasteOff(app.Options());

    wordproc::Selection& sel = app.Selection();
    sel.Delete();
    sel.InsertAfter(text.isEmpty() ? QStringLiteral(" ") : text);
    // Output is never left in the marker colour, so it is not found again as a Quillmark.
    sel.Font().SetColor(0);
}

void TypeCellValue(wordproc::Application& app, const QVariant& value, bool nextCell, bool newRow) {
    const QString text = value.isNull() ? QStringLiteral(" ") : value.toString();
    wordproc::Selection& sel = app.Selection();
    if (newRow) {
        sel.EndKey(wordproc::wdRow);
        sel.MoveRight(wordproc::wdCell);
    }
    sel.Font().SetColor(0);
    const int start = sel.Start();
    sel.TypeText(text);
    // Typed text takes the formatting around it, which in a template is often the marker
    // colour of the cell's mark; make sure the value itself ends up black.
    wordproc::Range typed = sel;
    typed.SetRange(start, sel.Start());
    typed.Font().SetColor(0);
    if (nextCell) sel.MoveRight(wordproc::wdCell);
}

}  // namespace qm
