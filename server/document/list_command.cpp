/*
 * Finds the Quillmarks of an open document by moving the application's selection from story to
 * story, and prints them as the lines of a command. ListCommand checks the path, opens the
 * document, passes it to ListQuillmarks and prints what came back. ListQuillmarks puts the
 * selection into a story and ScanStory appends what it finds there to one shared vector, so the
 * order of the scans is the order of the output. A list of stories already reached goes from the
 * seek views on to LaterSectionStories, which has to run after them.
 */
#include "server/document/list_command.h"

#include "platform/core/command_line.h"
#include "platform/core/terminal_text.h"
#include "server/document/move_to_colour.h"

#include <QFileInfo>
#include <cstdio>
#include <algorithm>

namespace qm {
namespace {

// The header and footer stories by the story type the seek view lands in.
QString HeaderFooterName(int storyType) {
    switch (storyType) {
    case wordproc::wdPrimaryHeaderStory: return QStringLiteral("header primary");
    case wordproc::wdFirstPageHeaderStory: return QStringLiteral("header first");
    case wordproc::wdEvenPagesHeaderStory: return QStringLiteral("header even");
    case wordproc::wdPrimaryFooterStory: return QStringLiteral("footer primary");
    case wordproc::wdFirstPageFooterStory: return QStringLiteral("footer first");
    case wordproc::wdEvenPagesFooterStory: return QStringLiteral("footer even");
    default: return QString();
    }
}

// One story, from the selection on, the way the template extractor walks it.
void ScanStory(wordproc::Application& app, const QString& story, ErrorReporter& reporter,
               std::vector<ListedQuillmark>& out, int textBox = 0, int section = 0) {
    TagPosition position;
    QString tag;
    // This call finds nothing: it collapses the selection to its start, so a story selected whole
    // is searched from its first character.
    MoveToColour(app, position, tag, true, kQuillmarkColour, reporter);
    while (MoveToColour(app, position, tag, false, kQuillmarkColour, reporter)) {
        wordproc::Selection& sel = app.Selection();
        if (!tag.isEmpty()) out.push_back({story, sel.Start(), sel.End(), tag, sel, textBox, section});
        // The next search goes forward from the selection, so it must start behind this run. An
        // empty tag, from red spaces or marks alone, is not listed but is stepped over here all
        // the same.
        sel.Collapse(wordproc::wdCollapseEnd);
    }
}

// Compares stories, not positions: a cursor anywhere in a header matches a range that covers all
// of it.
bool Reached(const std::vector<wordproc::Range>& reached, const wordproc::Range& story) {
    return std::any_of(reached.begin(), reached.end(), [&](const wordproc::Range& r) { return r.InStory(story); });
}

// The seek views a run visits: the three headers, the three footers, then the current page's
// header and footer (which land in one of the first six).
constexpr int kHeaderFooterViews[] = {
    wordproc::wdSeekPrimaryHeader,     wordproc::wdSeekFirstPageHeader,
    wordproc::wdSeekEvenPagesHeader,   wordproc::wdSeekPrimaryFooter,
    wordproc::wdSeekFirstPageFooter,   wordproc::wdSeekEvenPagesFooter,
    wordproc::wdSeekCurrentPageHeader, wordproc::wdSeekCurrentPageFooter};

// Reports failures on stderr and passes over them: nobody is there to answer.
class StderrReporter : public ErrorReporter {
public:
    ErrorChoice ReportError(const QString& label, const ErrorInfo& error) override {
        std::fprintf(stderr, "quillmarks3 list: %s: error %lld: %s\n", qPrintable(label),
                     static_cast<long long>(error.number), qPrintable(error.description));
        // Ignore lets MoveToColour go on with its next step; this count is what later turns the
        // exit code into 3.
        ++failures;
        return ErrorChoice::Ignore;
    }
    int failures = 0;
};

const char kListUsage[] =
    "usage: quillmarks3 list TEMPLATE\n\n"
    "Prints every Quillmark (red FF0000 text) of a template in the order in which a\n"
    "run visits them: text boxes, headers and footers, then the main text.\n"
    "One line each, tab-separated: story, start, end, text. The template is not\n"
    "changed.\n";

}  // namespace

std::vector<ListedQuillmark> ListQuillmarks(wordproc::Document& document, ErrorReporter& reporter) {
    std::vector<ListedQuillmark> out;
    wordproc::Application& app = document.Application();

    wordproc::Shapes shapes = document.Shapes();
    int textBoxes = 0;
    for (int i = 1; i <= shapes.Count(); ++i) {
        try {
            wordproc::TextFrame frame = shapes(i).TextFrame();
            if (!frame.HasText()) continue;
            frame.TextRange().Select();
        } catch (const wordproc::Error&) {
            continue;  // a shape without a text frame, as a picture
        }
        // Counts only shapes with text, so the number can fall behind i: a picture, a box, an
        // empty box and a box give textbox 1 and textbox 2.
        ++textBoxes;
        ScanStory(app, QStringLiteral("textbox %1").arg(textBoxes), reporter, out, textBoxes);
    }

    wordproc::View view = document.ActiveWindow().ActivePane().View();
    std::vector<wordproc::Range> reached;
    for (const int seekView : kHeaderFooterViews) {
        try {
            view.SetSeekView(seekView);
        } catch (const wordproc::Error&) {
            continue;  // the document has no such story
        }
        // With all six header and footer stories present, the two current-page views land in one
        // of them and are dropped here.
        if (Reached(reached, app.Selection())) continue;
        reached.push_back(app.Selection());
        ScanStory(app, HeaderFooterName(app.Selection().StoryType()), reporter, out);
    }
    for (const SectionStory& later : LaterSectionStories(document, reached)) {
        later.range.Select();
        ScanStory(app, QStringLiteral("%1, section %2").arg(HeaderFooterName(later.range.StoryType())).arg(later.section),
                  reporter, out, 0, later.section);
    }

    // Brings the selection out of the headers and footers; without it the last scan would run on
    // in the story selected before.
    view.SetSeekView(wordproc::wdSeekMainDocument);
    ScanStory(app, QStringLiteral("main"), reporter, out);
    return out;
}

std::vector<SectionStory> LaterSectionStories(wordproc::Document& document, std::vector<wordproc::Range>& reached) {
    std::vector<SectionStory> out;
    wordproc::Sections sections = document.Sections();
    for (int i = 2; i <= sections.Count(); ++i) {
        for (const bool header : {true, false}) {
            const wordproc::HeadersFooters stories = header ? sections(i).Headers() : sections(i).Footers();
            for (int kind = 1; kind <= stories.Count(); ++kind) {
                const wordproc::HeaderFooter story = stories(kind);
                if (!story.Exists() || story.LinkToPrevious()) continue;
                const wordproc::Range range = story.Range();
                if (Reached(reached, range)) continue;
                // Recorded at once, so a later section whose range lies in this same story is left
                // out.
                reached.push_back(range);
                out.push_back({range, i});
            }
        }
    }
    return out;
}

int ListCommand(const QStringList& args) {
    platform::CommandLine cli(QStringLiteral("quillmarks3 list"), QString::fromLatin1(kListUsage));
    // A value here is the exit code of a run that is already over, as --help with 0.
    if (const auto done = cli.Parse(args)) return *done;
    const std::optional<QString> given = cli.OnePositional(QStringLiteral("template"));
    if (!given) return platform::kBadUsage;
    const QString path = *given;
    if (path.contains(QChar::ReplacementCharacter)) {
        // Its bad bytes were replaced on the way in: it would name another file.
        std::fprintf(stderr, "quillmarks3 list: the file name %s is not valid UTF-8; rename the file\n", qPrintable(path));
        return 1;
    }
    if (!QFileInfo(path).isFile()) {
        std::fprintf(stderr, "quillmarks3 list: cannot open '%s': no such file\n", qPrintable(path));
        return 1;
    }

    wordproc::Application app;
    // A pointer, because the reference from Open is first there inside the try block and is used
    // after it.
    wordproc::Document* document = nullptr;
    try {
        document = &app.Documents().Open(path);
    } catch (const platform::Error& e) {
        std::fprintf(stderr, "quillmarks3 list: cannot open '%s': %s\n", qPrintable(path),
                     qPrintable(e.description()));
        return 1;
    }

    StderrReporter reporter;
    std::vector<ListedQuillmark> found;
    try {
        // Nothing is printed until the whole scan is done: an exception part-way leaves stdout
        // empty, while failures the reporter passed over still let the found lines through.
        found = ListQuillmarks(*document, reporter);
    } catch (const platform::Error& e) {
        std::fprintf(stderr, "quillmarks3 list: '%s': %s\n", qPrintable(path), qPrintable(e.description()));
        return 1;
    }
    for (const auto& q : found)
        std::printf("%s\t%d\t%d\t%s\n", qPrintable(q.story), q.start, q.end, platform::ForTerminal(q.text).toUtf8().constData());
    // False closes without saving, so the template file keeps its content.
    document->Close(false);
    return reporter.failures > 0 ? 3 : 0;
}

}  // namespace qm
