#include "server/document/move_to_colour.h"

#include <algorithm>
#include <functional>

namespace qm {
namespace {

constexpr QChar kRightSingleQuote(0x2019);
constexpr QChar kRightDoubleQuote(0x201D);

// Moves the selection's start on one character at a time while `skip` holds for its text.
// A start that does not move (the end of the story) ends the loop.
void SkipLeading(wordproc::Selection& sel, const std::function<bool(const QString&)>& skip) {
    while (skip(sel.Text())) {
        const int before = sel.Start();
        sel.SetStart(before + 1);
        if (sel.Start() == before) break;
    }
}

// The first character of the selection, tested only when there is one: a run of nothing but
// spaces and marks simply becomes empty rather than failing on the test.
std::function<bool(const QString&)> FirstIs(const std::function<bool(QChar)>& test) {
    return [test](const QString& text) { return !text.isEmpty() && test(text.front()); };
}

// Cuts the selection down to one Quillmark: where it ends depends on the quotes, titles and
// spaces it holds. Positions are 1-based in the text, as the rules are written.
void ApplyEndRule(wordproc::Selection& sel) {
    const QString text = sel.Text();
    const int s = sel.Start();
    if (const int first = text.indexOf(kRightSingleQuote); first >= 0) {
        // A quoted word and the character after its closing quote stay inside, but never a
        // character past the coloured run: that one is the author's text, and whatever replaces
        // the Quillmark would delete it.
        if (const int second = text.indexOf(kRightSingleQuote, first + 1); second >= 0)
            sel.SetEnd(std::min(s + (second + 1) + 1, sel.End()));
    } else if (const int first = text.indexOf(kRightDoubleQuote); first >= 0) {
        if (const int second = text.indexOf(kRightDoubleQuote, first + 1); second >= 0)
            sel.SetEnd(s + (second + 1));
    } else if (const int open = text.indexOf(QLatin1Char('[')); open >= 0) {
        // A title keeps its spaces: the Quillmark runs to the closing bracket.
        if (const int close = text.indexOf(QLatin1Char(']'), open + 1); close >= 0)
            sel.SetEnd(s + (close + 1));
    } else if (const int space = text.indexOf(QLatin1Char(' ')); space >= 0) {
        sel.SetEnd(s + (space + 1) - 1);
    }
}

// A Quillmark never spans a paragraph, a line break, a tab or a brace: an If or Count construct
// is handed out as its head, and the braces are found by the construct's own reader. The word
// processor's text shows a manual line break as character 11, not as a line feed.
void CutAtBreaks(wordproc::Selection& sel) {
    const int s = sel.Start();
    for (const QChar stop : {QChar(u'\r'), QChar(u'\n'), QChar(u'\v'), QChar(u'\t'), QChar(u'{'),
                             QChar(u'}')}) {
        const int at = sel.Text().indexOf(stop);
        if (at >= 0) sel.SetEnd(s + (at + 1) - 1);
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
    checkpoint = 2;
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
        step(41, [&] { SkipLeading(sel, [](const QString& text) { return text.isEmpty(); }); });
        step(42, [&] { SkipLeading(sel, FirstIs([](QChar c) { return c.unicode() <= 32; })); });
        step(43, [&] { SkipLeading(sel, FirstIs([](QChar c) { return c == u'}'; })); });
        step(45, [&] { SkipLeading(sel, FirstIs([](QChar c) { return c == u'{'; })); });
        step(46, [&] { ApplyEndRule(sel); });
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
