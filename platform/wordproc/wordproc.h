#pragma once
// wordproc: the word processor's object model over real OOXML packages (.docx .docm .dotx .dotm).
//
// The engine drives documents with the word processor's own vocabulary
// (app.Selection().Find().Execute(), doc.Tables(1).Rows(2).Cells().Count(), ...); this layer
// answers those calls by editing the package's XML in place, so everything it does not touch
// (styles, numbering, images, fields, comments, custom XML, a macro project) is saved back
// unchanged. Parts that were never edited are written back byte for byte.
//
// Positions. A story (main text, a header or footer, a text box, footnotes, endnotes) is a
// sequence of characters counted the way the word processor counts them:
//   - each text character is 1 (a UTF-16 code unit; positions index the QString of the text),
//   - a tab is 1 ("\t"), a line break or column break is 1 (char 11), a page break is 1 (char 12),
//     a non-breaking hyphen is 1 (char 30), a soft hyphen is 1 (char 31), a symbol is 1,
//     an inline picture or object is 1 (char 1); a floating shape's anchor is 0,
//   - every paragraph mark is 1 ("\r"),
//   - the end-of-cell mark is 1 ("\a") and follows the paragraph mark of the cell's last
//     paragraph: an empty cell reads "\r\a" (2 characters), a cell holding "ab" reads "ab\r\a",
//   - the end-of-row mark is 1 ("\a") after the row's last cell: a row of two empty cells reads
//     "\r\a\r\a\a",
//   - field results are text, field codes are not (w:fldSimple results; the runs of a complex
//     field between its separate and end marks); deleted revisions (w:del, w:moveFrom) are not.
// Range::Text() always has exactly End() - Start() characters.
//
// Colours use the word processor's value: red in the low byte, blue in the high byte; 255 is pure
// red (w:color FF0000), 0 black, kColorAutomatic for "auto", kUndefined for a mixed range.
//
// Every failure is thrown as wordproc::Error with the word processor's number where it has one.
#include "platform/core/error.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace wordproc {

class Error : public platform::Error {
public:
    using platform::Error::Error;
};

// Error numbers.
constexpr int kErrFileNotFound = 5174;      // the file could not be found / opened
constexpr int kErrBadFile = 5792;           // not a valid document package
constexpr int kErrEncrypted = 5408;         // the package is password-encrypted
constexpr int kErrNoSuchMember = 5941;      // the requested member of the collection does not exist
constexpr int kErrViewNotAvailable = 4605;  // the requested story does not exist
constexpr int kErrBadPassword = 5485;       // the password is incorrect
constexpr int kErrMixedCellWidths = 5992;   // cannot access individual columns
constexpr int kErrCannotSave = 5153;        // the file could not be written
constexpr int kErrBadArgument = 5843;       // a value is out of range
constexpr int kErrNotAvailable = 4248;      // the command is not available (no document open ...)
constexpr int kErrProtected = 6124;         // the document is protected against this edit

// Values of the object model.
constexpr int kColorAutomatic = -16777216;
constexpr int kUndefined = 9999999;

enum Unit { wdCharacter = 1, wdWord = 2, wdSentence = 3, wdParagraph = 4, wdLine = 5, wdStory = 6,
            wdColumn = 9, wdRow = 10, wdCell = 12, wdTable = 15 };
enum CollapseDirection { wdCollapseEnd = 0, wdCollapseStart = 1 };
enum InformationType { wdWithInTable = 12 };
enum SeekView {
    wdSeekMainDocument = 0, wdSeekPrimaryHeader = 1, wdSeekFirstPageHeader = 2,
    wdSeekEvenPagesHeader = 3, wdSeekPrimaryFooter = 4, wdSeekFirstPageFooter = 5,
    wdSeekEvenPagesFooter = 6, wdSeekFootnotes = 7, wdSeekEndnotes = 8,
    wdSeekCurrentPageHeader = 9, wdSeekCurrentPageFooter = 10
};
enum ViewType { wdNormalView = 1, wdOutlineView = 2, wdPrintView = 3, wdWebView = 6 };
enum ProtectionType { wdNoProtection = -1, wdAllowOnlyRevisions = 0, wdAllowOnlyComments = 1,
                      wdAllowOnlyFormFields = 2, wdAllowOnlyReading = 3 };
enum Alignment { wdAlignParagraphLeft = 0, wdAlignParagraphCenter = 1, wdAlignParagraphRight = 2,
                 wdAlignParagraphJustify = 3 };
enum BorderIndex { wdBorderTop = -1, wdBorderLeft = -2, wdBorderBottom = -3, wdBorderRight = -4,
                   wdBorderHorizontal = -5, wdBorderVertical = -6, wdBorderDiagonalDown = -7,
                   wdBorderDiagonalUp = -8 };
enum LineStyle { wdLineStyleNone = 0, wdLineStyleSingle = 1, wdLineStyleDot = 2,
                 wdLineStyleDashSmallGap = 3, wdLineStyleDashLargeGap = 4, wdLineStyleDashDot = 5,
                 wdLineStyleDashDotDot = 6, wdLineStyleDouble = 7, wdLineStyleTriple = 8 };
enum AutoFitBehavior { wdAutoFitFixed = 0, wdAutoFitContent = 1, wdAutoFitWindow = 2 };
enum StoryType { wdMainTextStory = 1, wdFootnotesStory = 2, wdEndnotesStory = 3,
                 wdTextFrameStory = 5, wdEvenPagesHeaderStory = 6, wdPrimaryHeaderStory = 7,
                 wdEvenPagesFooterStory = 8, wdPrimaryFooterStory = 9, wdFirstPageHeaderStory = 10,
                 wdFirstPageFooterStory = 11 };
enum CursorType { wdCursorWait = 0, wdCursorIBeam = 1, wdCursorNormal = 2 };
// SaveAs2's FileFormat. This word processor writes packages only: wdFormatDocument (the old
// binary format) and wdFormatTemplate are written as .docx and .dotx packages without macros.
enum SaveFormat { wdFormatDocument = 0, wdFormatTemplate = 1, wdFormatXMLDocument = 12,
                  wdFormatXMLDocumentMacroEnabled = 13, wdFormatXMLTemplate = 14,
                  wdFormatXMLTemplateMacroEnabled = 15, wdFormatDocumentDefault = 16 };
// SaveAs2's CompatibilityMode; 0 leaves the document's mode as it is.
enum CompatibilityMode { wdWord2003 = 11, wdWord2007 = 12, wdWord2010 = 14, wdWord2013 = 15,
                         wdCurrent = 65535 };
enum FieldType { wdFieldFormTextInput = 70, wdFieldFormCheckBox = 71, wdFieldFormDropDown = 83 };
enum MailMergeMainDocType { wdNotAMergeDocument = -1, wdFormLetters = 0 };
enum HeaderFooterIndex { wdHeaderFooterPrimary = 1, wdHeaderFooterFirstPage = 2, wdHeaderFooterEvenPages = 3 };

class Application;
class Document;
class MailMerge;
class FormFields;
class Bookmarks;
class WordBasic;
class Range;
class Selection;
class Table;
class Comments;

namespace detail {
class DocumentImpl;
class Story;
struct AppState;
}  // namespace detail

// Character formatting of a range (read: the value over the whole range, kUndefined if mixed).
class Font {
public:
    int Color() const;
    void SetColor(int color);
    int Bold() const;  // -1 true, 0 false, kUndefined mixed
    void SetBold(bool bold);

private:
    friend class Range;
    explicit Font(const Range* range) : range_(range) {}
    const Range* range_;
};

class ParagraphFormat {
public:
    int Alignment() const;  // of the first paragraph
    void SetAlignment(int alignment);
    // Whether the paragraph stays on the page of the next one (in a table: its row with the
    // next row). -1 true, 0 false, kUndefined when the paragraphs differ.
    int KeepWithNext() const;
    void SetKeepWithNext(bool keep);

private:
    friend class Range;
    explicit ParagraphFormat(const Range* range) : range_(range) {}
    const Range* range_;
};

// The shading behind a range's characters (shading.cpp). BackgroundPatternColor reads
// kColorAutomatic where there is none and kUndefined when it differs across the range.
class Shading {
public:
    int BackgroundPatternColor() const;
    void SetBackgroundPatternColor(int color);

private:
    friend class Range;
    explicit Shading(const Range* range) : range_(range) {}
    const Range* range_;
};

class Cell;
class Cells;
class InlineShapes;
class Row;
class Rows;
class Column;
class Columns;
class Border;
class Borders;
class Tables;

// A span of one story of one document, [Start, End). A plain value: edits made through this range
// move it; edits made elsewhere move only the document's selection.
// A stretch of text of one colour (story positions, end exclusive).
struct ColourSpan {
    int start = 0;
    int end = 0;
    int color = kColorAutomatic;
};

class Range {
public:
    Range() = default;

    int Start() const { return start_; }
    int End() const { return end_; }
    void SetStart(int position);
    void SetEnd(int position);
    void SetRange(int start, int end);
    void Collapse(int direction = wdCollapseStart);
    int StoryLength() const;
    int StoryType() const;  // a StoryType value

    QString Text() const;
    // Where the first `c` in the range stands (a story position), or -1. Cheaper than Text() on a
    // long range: a scan that asks again and again from further on in one long run of text reads
    // each character about once.
    int IndexOf(QChar c) const;
    void SetText(const QString& text);  // replaces the range; the range covers the new text
    void Delete();
    void InsertAfter(const QString& text);  // the range grows to include the text
    void InsertBefore(const QString& text);

    wordproc::Font Font() const { return wordproc::Font(this); }
    wordproc::ParagraphFormat ParagraphFormat() const { return wordproc::ParagraphFormat(this); }
    wordproc::Shading Shading() const { return wordproc::Shading(this); }

    // wdWithInTable (12): true when the range starts inside a table.
    bool Information(int type) const;
    wordproc::Tables Tables() const;  // the tables the range lies in (innermost first)
    wordproc::Cells Cells() const;    // the cells the range covers
    void Select() const;              // makes this range the document's selection

    // Replaces the range by the contents of another file and collapses it after them: the body
    // of a .docx/.docm/.dotx package (paragraphs, tables, formatting; styles the document lacks,
    // numbering, images and hyperlinks come along with fresh ids), the text of a plain-text
    // file, or a legacy binary document converted first with LibreOffice (fails with
    // kErrFileNotFound naming the file when it cannot be read or converted).
    void InsertFile(const QString& fileName);
    // Puts the range on the clipboard (story_clip.cpp): its text for any program and, when it
    // holds whole paragraphs and tables of the main text (the whole story, or from a
    // paragraph's start to a paragraph mark), the content itself with everything it needs from
    // its package, so that Paste in another document brings its styles, lists, pictures, links
    // and section breaks, and for the whole story its page set-up. The content stays on the
    // clipboard after its document is closed.
    void Copy() const;
    wordproc::InlineShapes InlineShapes() const;  // the pictures and objects in line with the range

    wordproc::Document& Document() const;
    bool IsValid() const { return doc_ != nullptr; }
    // Whether the other range lies in the same story of the same document.
    bool InStory(const Range& other) const { return doc_ == other.doc_ && story_ == other.story_; }

    // The stretches of one colour in the range, in order, as the text's own colours resolve
    // (as Find sees them). Paragraph, cell and row marks are not text: they end a stretch.
    std::vector<ColourSpan> ColourSpans() const;

protected:
    friend class detail::DocumentImpl;
    friend class wordproc::Document;
    friend class Selection;
    friend class Font;
    friend class ParagraphFormat;
    friend class Shading;
    friend class Table;
    friend class Cell;
    friend class Row;
    friend class Find;
    friend class Tables;
    friend class View;
    friend class Application;
    friend class Rows;
    friend class Cells;
    friend class Column;
    friend class Columns;
    friend class TextFrame;
    friend class InlineShapes;
    friend class InlineShape;
    friend class Comments;
    friend class HeaderFooter;
    Range(detail::DocumentImpl* doc, detail::Story* story, int start, int end)
        : doc_(doc), story_(story), start_(start), end_(end) {}
    detail::DocumentImpl* doc_ = nullptr;
    detail::Story* story_ = nullptr;
    int start_ = 0;
    int end_ = 0;
};

// Find's own font criteria: plain values, kept between finds.
class FindFont {
public:
    int Color() const { return color_; }
    void SetColor(int color) { color_ = color; }
    int Bold() const { return bold_; }
    void SetBold(int bold) { bold_ = bold; }
    void Clear() { color_ = kUndefined; bold_ = kUndefined; }

private:
    int color_ = kUndefined;
    int bold_ = kUndefined;
};

// The application's find settings, applied to the selection by Execute().
// A non-empty selection is searched within itself, an empty one from its position to the end of
// the story (Wrap 0, the only wrap supported; Forward only). A formatting-only find (Text empty,
// Format true, Font.Color set) selects the whole contiguous run of characters in that colour,
// across run boundaries and paragraph marks; a run stops after an end-of-cell mark. A text find
// with Format on matches only text in that colour. Colours resolve from the run's own w:color,
// then its character style, then the paragraph style chain, then w:docDefaults; a paragraph mark
// from w:pPr/w:rPr, then the paragraph style chain. MatchWildcards uses the word processor's
// pattern syntax (? * @ [] [!] {n,m} < > \); MatchSoundsLike and MatchAllWordForms are accepted
// and search for the text as written.
class Find {
public:
    void ClearFormatting();
    bool Forward() const { return forward_; }
    void SetForward(bool v) { forward_ = v; }
    int Wrap() const { return wrap_; }
    void SetWrap(int v);
    bool Format() const { return format_; }
    void SetFormat(bool v) { format_ = v; }
    FindFont& Font() { return font_; }
    const FindFont& Font() const { return font_; }
    QString Text() const { return text_; }
    void SetText(const QString& v) { text_ = v; }
    bool MatchCase() const { return matchCase_; }
    void SetMatchCase(bool v) { matchCase_ = v; }
    bool MatchWholeWord() const { return wholeWord_; }
    void SetMatchWholeWord(bool v) { wholeWord_ = v; }
    bool MatchWildcards() const { return wildcards_; }
    void SetMatchWildcards(bool v) { wildcards_ = v; }
    bool MatchSoundsLike() const { return soundsLike_; }
    void SetMatchSoundsLike(bool v) { soundsLike_ = v; }
    bool MatchAllWordForms() const { return allWordForms_; }
    void SetMatchAllWordForms(bool v) { allWordForms_ = v; }

    bool Execute();
    bool Found() const { return found_; }

private:
    friend class Application;
    friend class Selection;
    explicit Find(Application* app) : app_(app) {}
    Application* app_;
    bool forward_ = true;
    int wrap_ = 0;
    bool format_ = false;
    FindFont font_;
    QString text_;
    bool matchCase_ = false, wholeWord_ = false, wildcards_ = false, soundsLike_ = false,
         allWordForms_ = false;
    bool found_ = false;
};

// The document's selection: a range that the application's commands move and edit.
class Selection : public Range {
public:
    wordproc::Find& Find();
    // Replaces the selection by the text; the caret ends after it.
    void TypeText(const QString& text);
    // unit wdCharacter or wdCell; moving by cell from the last cell of a table adds a row.
    int MoveRight(int unit = wdCharacter, int count = 1, bool extend = false);
    int MoveLeft(int unit = wdCharacter, int count = 1, bool extend = false);
    int EndKey(int unit = wdLine, bool extend = false);  // wdRow, wdStory, wdLine (paragraph)
    int HomeKey(int unit = wdLine, bool extend = false);
    // Replaces the selection by what the process's clipboard holds: a chart becomes an inline
    // chart object (one character) with its embedded workbook; text is typed. The caret ends
    // after it. Fails with kErrNotAvailable when the clipboard is empty.
    void Paste();
    // Selects the whole story the selection is in.
    void WholeStory();

private:
    // Pastes content copied from a document (Range::Copy); false when the clipboard holds none.
    bool pasteContent();

public:

private:
    friend class detail::DocumentImpl;
    friend class Application;
    Selection() = default;
    Application* app_ = nullptr;
};

class Border {
public:
    int LineStyle() const;
    void SetLineStyle(int style);
    int LineWidth() const;  // eighths of a point, as the word processor's wdLineWidth values
    void SetLineWidth(int width);

private:
    friend class Borders;
    friend class Table;
    Border(detail::DocumentImpl* doc, void* tbl, int index, void* tr = nullptr, int column = 0)
        : doc_(doc), tbl_(tbl), index_(index), tr_(tr), column_(column) {}
    detail::DocumentImpl* doc_;
    void* tbl_;
    int index_;
    void* tr_;  // set for a row's border: kept in the row's cells
    int column_;  // set for a column's border: kept in the cells of that grid column
};

class Borders {
public:
    Border operator()(int index) const { return Item(index); }
    Border Item(int index) const;
    bool Shadow() const;
    void SetShadow(bool shadow);

private:
    friend class Table;
    friend class Row;
    friend class Column;
    Borders(detail::DocumentImpl* doc, void* tbl, void* tr = nullptr, int column = 0)
        : doc_(doc), tbl_(tbl), tr_(tr), column_(column) {}
    detail::DocumentImpl* doc_;
    void* tbl_;
    void* tr_;
    int column_;
};

class Cell {
public:
    int RowIndex() const;
    int ColumnIndex() const;
    wordproc::Range Range() const;  // the cell's text, end-of-cell mark included
    void Select() const;
    void Delete();  // removes the cell from its row

private:
    friend class Cells;
    friend class Table;
    friend class Row;
    Cell(detail::DocumentImpl* doc, void* tc) : doc_(doc), tc_(tc) {}
    detail::DocumentImpl* doc_;
    void* tc_;
};

class Cells {
public:
    int Count() const { return static_cast<int>(cells_.size()); }
    Cell operator()(int index) const { return Item(index); }
    Cell Item(int index) const;
    void Merge();  // merges the cells of one row into its first cell

private:
    friend class Range;
    friend class Row;
    friend class Table;
    Cells(detail::DocumentImpl* doc, std::vector<void*> cells) : doc_(doc), cells_(std::move(cells)) {}
    detail::DocumentImpl* doc_;
    std::vector<void*> cells_;
};

class Row {
public:
    wordproc::Cells Cells() const;
    int Index() const;
    void Delete();
    bool HeadingFormat() const;
    void SetHeadingFormat(bool heading);
    void Select() const;
    wordproc::Range Range() const;  // the row's cells and its end-of-row mark
    // A row's borders live in its cells; one the cells do not set reads as the table's own
    // border on that side (top of the first row, bottom of the last, inside lines between).
    wordproc::Borders Borders() const;
    Border Borders(int index) const { return Borders().Item(index); }

private:
    friend class Rows;
    friend class Table;
    Row(detail::DocumentImpl* doc, void* tr) : doc_(doc), tr_(tr) {}
    detail::DocumentImpl* doc_;
    void* tr_;
};

class Rows {
public:
    int Count() const;
    Row operator()(int index) const { return Item(index); }
    Row Item(int index) const;
    Row Add();  // appends a row shaped like the last one

private:
    friend class Table;
    Rows(detail::DocumentImpl* doc, void* tbl) : doc_(doc), tbl_(tbl) {}
    detail::DocumentImpl* doc_;
    void* tbl_;
};

class Column {
public:
    // Fails with kErrMixedCellWidths when the table's rows do not have uniform cells.
    void Delete();
    // The borders of the cells that cover this grid column, row by row.
    wordproc::Borders Borders() const;
    Border Borders(int index) const;

private:
    friend class Columns;
    Column(detail::DocumentImpl* doc, void* tbl, int index) : doc_(doc), tbl_(tbl), index_(index) {}
    detail::DocumentImpl* doc_;
    void* tbl_;
    int index_;
};

class Columns {
public:
    int Count() const;  // the number of grid columns
    Column operator()(int index) const { return Item(index); }
    Column Item(int index) const;

private:
    friend class Table;
    Columns(detail::DocumentImpl* doc, void* tbl) : doc_(doc), tbl_(tbl) {}
    detail::DocumentImpl* doc_;
    void* tbl_;
};

class Table {
public:
    wordproc::Rows Rows() const;
    Row Rows(int index) const { return Rows().Item(index); }
    wordproc::Columns Columns() const;
    Column Columns(int index) const { return Columns().Item(index); }
    wordproc::Cell Cell(int row, int column) const;
    wordproc::Range Range() const;
    void Select() const;
    void Delete();

    wordproc::Borders Borders() const { return wordproc::Borders(doc_, tbl_); }
    Border Borders(int index) const { return Borders().Item(index); }

    void SetApplyStyleHeadingRows(bool v);
    void SetApplyStyleLastRow(bool v);
    void SetApplyStyleFirstColumn(bool v);
    void SetApplyStyleLastColumn(bool v);
    bool ApplyStyleHeadingRows() const;
    bool ApplyStyleLastRow() const;
    bool ApplyStyleFirstColumn() const;
    bool ApplyStyleLastColumn() const;
    bool AllowPageBreaks() const;
    void SetAllowPageBreaks(bool v);
    bool AllowAutoFit() const;
    void SetAllowAutoFit(bool v);
    void AutoFitBehavior(int behavior);

private:
    friend class Tables;
    friend class Range;
    friend class Row;
    friend class Column;
    Table(detail::DocumentImpl* doc, void* tbl) : doc_(doc), tbl_(tbl) {}
    detail::DocumentImpl* doc_;
    void* tbl_;
};

class Tables {
public:
    int Count() const { return static_cast<int>(tables_.size()); }
    Table operator()(int index) const { return Item(index); }
    Table Item(int index) const;
    // Adds a table of empty cells at the range (replacing the range's text when it has any).
    // defaultBehavior 0 = the word processor's plain table; autoFitBehavior as AutoFitBehavior.
    Table Add(const wordproc::Range& range, int rows, int columns, int defaultBehavior = 0,
              int autoFitBehavior = 0);

private:
    friend class Range;
    friend class wordproc::Document;
    Tables(detail::DocumentImpl* doc, std::vector<void*> tables) : doc_(doc), tables_(std::move(tables)) {}
    detail::DocumentImpl* doc_;
    std::vector<void*> tables_;
};

enum InlineShapeType { wdInlineShapeEmbeddedOLEObject = 1, wdInlineShapePicture = 3 };

// A picture or object in line with the text: one character of its story.
class InlineShape {
public:
    int Type() const { return type_; }
    wordproc::Range Range() const;

private:
    friend class InlineShapes;
    InlineShape(detail::DocumentImpl* doc, detail::Story* story, int position, int type)
        : doc_(doc), story_(story), position_(position), type_(type) {}
    detail::DocumentImpl* doc_;
    detail::Story* story_;
    int position_;
    int type_;
};

class InlineShapes {
public:
    int Count() const;  // inline pictures and objects inside the range
    // Embeds a copy of the file in the document as an object shown as an icon labelled
    // iconLabel (the file's name when empty), in place of the range; the range (the selection,
    // when it is the selection's collection) is collapsed after it. A word-processor package
    // embeds as a package part that opens as a document; any other file as a packaged object in
    // an OLE compound file. Only an embedded copy shown as an icon is offered: linkToFile true
    // or displayAsIcon false fail with kErrBadArgument.
    InlineShape AddOLEObject(const QString& fileName, bool linkToFile = false, bool displayAsIcon = true,
                             const QString& iconLabel = QString());

private:
    friend class Range;
    InlineShapes(detail::DocumentImpl* doc, detail::Story* story, int start, int end, bool selection)
        : doc_(doc), story_(story), start_(start), end_(end), selection_(selection) {}
    detail::DocumentImpl* doc_;
    detail::Story* story_;
    int start_, end_;
    bool selection_;
};

class TextFrame {
public:
    bool HasText() const;  // the text box holds more than an empty paragraph
    wordproc::Range TextRange() const;

private:
    friend class Shape;
    TextFrame(detail::DocumentImpl* doc, detail::Story* story) : doc_(doc), story_(story) {}
    detail::DocumentImpl* doc_;
    detail::Story* story_;
};

class Shape {
public:
    wordproc::TextFrame TextFrame() const { return wordproc::TextFrame(doc_, story_); }
    QString Name() const { return name_; }

private:
    friend class Shapes;
    Shape(detail::DocumentImpl* doc, detail::Story* story, QString name)
        : doc_(doc), story_(story), name_(std::move(name)) {}
    detail::DocumentImpl* doc_;
    detail::Story* story_;  // null for a shape without a text box
    QString name_;
};

// The floating shapes of the document: those anchored in the main text, then those anchored in
// headers and footers (so that a run over Document.Shapes reaches every text box).
class Shapes {
public:
    int Count() const;
    Shape operator()(int index) const { return Item(index); }
    Shape Item(int index) const;

private:
    friend class wordproc::Document;
    explicit Shapes(detail::DocumentImpl* doc) : doc_(doc) {}
    detail::DocumentImpl* doc_;
};

class TableOfContents {
public:
    // Marks the document's fields for updating when it is next opened (page numbers need layout).
    void UpdatePageNumbers();
    void Update() { UpdatePageNumbers(); }

private:
    friend class TablesOfContents;
    explicit TableOfContents(detail::DocumentImpl* doc) : doc_(doc) {}
    detail::DocumentImpl* doc_;
};

class TablesOfContents {
public:
    int Count() const;
    TableOfContents operator()(int index) const { return Item(index); }
    TableOfContents Item(int index) const;

private:
    friend class wordproc::Document;
    explicit TablesOfContents(detail::DocumentImpl* doc) : doc_(doc) {}
    detail::DocumentImpl* doc_;
};

class View {
public:
    int SeekView() const;
    // Moves the selection into the story (collapsed at its start); fails with
    // kErrViewNotAvailable when the document has no such story.
    void SetSeekView(int seekView);
    int Type() const;
    void SetType(int type);
    int SplitSpecial() const { return 0; }  // a document has one pane

private:
    friend class Pane;
    friend class Window;
    explicit View(detail::DocumentImpl* doc) : doc_(doc) {}
    detail::DocumentImpl* doc_;
};

class Pane {
public:
    wordproc::View View() const { return wordproc::View(doc_); }
    void Close();

private:
    friend class Window;
    friend class Panes;
    explicit Pane(detail::DocumentImpl* doc) : doc_(doc) {}
    detail::DocumentImpl* doc_;
};

class Panes {
public:
    int Count() const { return 1; }
    Pane operator()(int index) const { return Item(index); }
    Pane Item(int index) const;

private:
    friend class Window;
    explicit Panes(detail::DocumentImpl* doc) : doc_(doc) {}
    detail::DocumentImpl* doc_;
};

class Window {
public:
    Pane ActivePane() const { return Pane(doc_); }
    wordproc::Panes Panes() const { return wordproc::Panes(doc_); }
    wordproc::View View() const { return wordproc::View(doc_); }

private:
    friend class Application;
    friend class wordproc::Document;
    explicit Window(detail::DocumentImpl* doc) : doc_(doc) {}
    detail::DocumentImpl* doc_;
};

// Document.MailMerge (mail_merge.cpp): the data source the document is merged with, kept in
// the settings part (w:mailMerge) with a relationship to the source, as word processors write it.
struct DataSourceOptions {
    int Format = 0;  // wdOpenFormatAuto
    bool ConfirmConversions = false;
    bool ReadOnly = false;
    bool LinkToSource = true;
    bool AddToRecentFiles = false;
    QString PasswordDocument, PasswordTemplate;
    bool Revert = false;
    QString WritePasswordDocument, WritePasswordTemplate;
    QString Connection;
    QString SQLStatement, SQLStatement1;
    int SubType = 0;
};

class MailMerge {
public:
    // Attaches the data source: the file must exist (found through the application's path
    // mapping), else kErrFileNotFound. The document becomes a form-letter main document whose
    // settings name the source as written; an earlier data source is replaced.
    void OpenDataSource(const QString& name, const DataSourceOptions& options = {});
    int MainDocumentType() const;  // wdNotAMergeDocument without mail-merge settings
    QString DataSourceName() const;  // the source's name as recorded, empty when none
    QString Query() const;

private:
    friend class Document;
    explicit MailMerge(detail::DocumentImpl* doc) : doc_(doc) {}
    detail::DocumentImpl* doc_;
};

// A legacy form field of the main text (a field whose start carries form data).
class FormField {
public:
    QString Name() const;
    int Type() const;      // a FieldType value
    QString Result() const;
    // Removes the field, its result and the bookmark of its name around it.
    void Delete();

private:
    friend class FormFields;
    FormField(detail::DocumentImpl* doc, void* begin) : doc_(doc), begin_(begin) {}
    detail::DocumentImpl* doc_;
    void* begin_;  // the w:fldChar that begins the field
};

class FormFields {
public:
    int Count() const;
    FormField operator()(int index) const { return Item(index); }
    FormField Item(int index) const;  // in document order

private:
    friend class Document;
    explicit FormFields(detail::DocumentImpl* doc) : doc_(doc) {}
    detail::DocumentImpl* doc_;
};

class Bookmark {
public:
    QString Name() const;
    // Removes the bookmark; its text stays.
    void Delete();

private:
    friend class Bookmarks;
    Bookmark(detail::DocumentImpl* doc, void* start) : doc_(doc), start_(start) {}
    detail::DocumentImpl* doc_;
    void* start_;  // the w:bookmarkStart
};

// The bookmarks of the main text, sorted by name as the word processor lists them; hidden ones
// (names beginning "_") are left out.
class Bookmarks {
public:
    int Count() const;
    Bookmark operator()(int index) const { return Item(index); }
    Bookmark Item(int index) const;
    Bookmark Item(const QString& name) const;
    bool Exists(const QString& name) const;

private:
    friend class Document;
    explicit Bookmarks(detail::DocumentImpl* doc) : doc_(doc) {}
    detail::DocumentImpl* doc_;
};

class WordBasic {
public:
    void DisableAutoMacros(bool disable = true);
    // Copies the file fileName to directory: into it when it is a folder, else as that file
    // (which must not exist yet). Fails with kErrFileNotFound or kErrCannotSave.
    void CopyFile(const QString& fileName, const QString& directory);

private:
    friend class Application;
    explicit WordBasic(Application* app) : app_(app) {}
    Application* app_;
};

// The document's comments (comments.cpp), kept in the comments part (word/comments.xml) with
// its relationship from the main part and its content type, made on the first Add. A comment is
// anchored on a range of the main text or of a text box in it (w:commentRangeStart and
// w:commentRangeEnd around the range's runs, then a run holding w:commentReference). Word
// processors show no comments anchored in headers, footers or notes: Add refuses those ranges
// with kErrBadArgument.
class Comments {
public:
    int Count() const;
    // Adds a comment; a line break in text starts a new paragraph of it. Its initials are the
    // first letters of the author's words. Answers the comment's id.
    int Add(const Range& range, const QString& text, const QString& author = QStringLiteral("Quillmarks"));
    // Whether a range's story can hold comments.
    static bool CanHold(const Range& range);

private:
    friend class Document;
    explicit Comments(detail::DocumentImpl* doc) : doc_(doc) {}
    detail::DocumentImpl* doc_;
};

// One header or footer of a section (Sections(i).Headers(k), .Footers(k)): the section's own
// story of that kind, or the one it takes from the nearest earlier section that has one.
class HeaderFooter {
public:
    int Index() const { return index_; }  // a HeaderFooterIndex value
    bool Exists() const;                  // the section shows such a story, its own or taken
    bool LinkToPrevious() const;          // it has none of its own (the first section never links)
    // The whole story; fails with kErrViewNotAvailable when there is none.
    wordproc::Range Range() const;

private:
    friend class HeadersFooters;
    HeaderFooter(detail::DocumentImpl* doc, int section, bool header, int index)
        : doc_(doc), section_(section), header_(header), index_(index) {}
    detail::DocumentImpl* doc_;
    int section_;  // from 0
    bool header_;
    int index_;
};

class HeadersFooters {
public:
    int Count() const { return 3; }
    HeaderFooter operator()(int index) const { return Item(index); }
    HeaderFooter Item(int index) const;  // a HeaderFooterIndex value, else kErrNoSuchMember

private:
    friend class Section;
    HeadersFooters(detail::DocumentImpl* doc, int section, bool header) : doc_(doc), section_(section), header_(header) {}
    detail::DocumentImpl* doc_;
    int section_;
    bool header_;
};

// A section of the main text: its page set-up closes it (the last paragraph's w:sectPr, or the
// body's own for the last section).
class Section {
public:
    int Index() const { return section_ + 1; }
    HeadersFooters Headers() const { return HeadersFooters(doc_, section_, true); }
    HeaderFooter Headers(int index) const { return Headers().Item(index); }
    HeadersFooters Footers() const { return HeadersFooters(doc_, section_, false); }
    HeaderFooter Footers(int index) const { return Footers().Item(index); }

private:
    friend class Sections;
    Section(detail::DocumentImpl* doc, int section) : doc_(doc), section_(section) {}
    detail::DocumentImpl* doc_;
    int section_;
};

class Sections {
public:
    int Count() const;  // at least 1
    Section operator()(int index) const { return Item(index); }
    Section Item(int index) const;

private:
    friend class Document;
    explicit Sections(detail::DocumentImpl* doc) : doc_(doc) {}
    detail::DocumentImpl* doc_;
};

class Document {
public:
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    QString Name() const;      // file name, or "DocumentN" before the first save
    QString Path() const;      // folder, empty before the first save
    QString FullName() const;  // Path/Name

    int ProtectionType() const;  // -1 none, else the enforced edit restriction
    // Checks the password against the stored hash and removes enforcement; a wrong password
    // fails with kErrBadPassword.
    void Unprotect(const QString& password = QString());

    wordproc::Range Content();                 // the whole main text
    wordproc::Range Range(int start, int end);  // a span of the main text
    wordproc::Tables Tables();                 // the main text's top-level tables
    wordproc::Shapes Shapes();
    // Every story, each as a range over the whole of it: the main text, the headers and footers
    // of every section, the text boxes, the footnotes and the endnotes.
    std::vector<wordproc::Range> StoryRanges();
    wordproc::Sections Sections();
    wordproc::TablesOfContents TablesOfContents();
    Window ActiveWindow();
    wordproc::Selection& Selection();
    wordproc::Application& Application();

    void Save();
    void SaveAs(const QString& path);
    void Close(bool saveChanges = false);  // the document object is destroyed
    bool Saved() const;
    // Saves under fileName in a format (save_as2.cpp): the extension of the format is added
    // unless the name already ends in a word-processor extension (.doc .docx .docm .dot .dotx
    // .dotm), which is kept whatever the format. A format without macros drops the document's
    // macro project; a macro-enabled one keeps it. compatibilityMode 11 to 15 (or wdCurrent)
    // records that mode in the settings; 0 leaves it. addToRecentFiles has no effect here.
    void SaveAs2(const QString& fileName, int fileFormat = wdFormatDocumentDefault, bool addToRecentFiles = true,
                 int compatibilityMode = 0);
    bool HasMacroProject() const;  // a macro-enabled document that holds a macro project

    wordproc::MailMerge MailMerge();
    wordproc::Comments Comments();
    wordproc::FormFields FormFields();
    wordproc::Bookmarks Bookmarks();

    // Undo steps of the edits made through this object model. The edits made while an undo group
    // is open are one step together; with UndoEachEdit on, every edit call outside a group is a
    // step of its own (off by default: a step records the edited parts whole, which bulk edits
    // of a large document should not pay for; an edit that is not recorded joins the step before
    // it). Undo(n) takes back up to n steps (the text, formatting and tables as they were, the
    // selection where it was) and answers whether it took back any; UndoClear forgets every step.
    // Ranges other than the selection that were taken before an Undo no longer refer to the
    // document's text.
    bool Undo(int times = 1);
    void UndoClear();
    int UndoCount() const;
    void BeginUndoGroup();  // groups nest; the outermost End closes the step
    void EndUndoGroup();
    bool UndoEachEdit() const;
    void SetUndoEachEdit(bool on);

    detail::DocumentImpl& impl() { return *impl_; }

private:
    friend class Application;
    friend class Documents;
    explicit Document(std::unique_ptr<detail::DocumentImpl> impl);
    std::unique_ptr<detail::DocumentImpl> impl_;
};

// Holds an undo group open on a document for its lifetime; harmless when the document is closed
// meanwhile.
class UndoGroup {
public:
    explicit UndoGroup(Document& doc);
    ~UndoGroup();
    UndoGroup(const UndoGroup&) = delete;
    UndoGroup& operator=(const UndoGroup&) = delete;

private:
    Application* app_;
    Document* doc_;
};

class Documents {
public:
    // Opens a package for editing (a template opens as a template).
    wordproc::Document& Open(const QString& path);
    // A new document: empty, or based on a template (.dotx/.dotm) whose saved form is then
    // .docx/.docm.
    wordproc::Document& Add(const QString& templatePath = QString());
    int Count() const;
    wordproc::Document& operator()(int index) const { return Item(index); }
    wordproc::Document& Item(int index) const;

private:
    friend class Application;
    explicit Documents(Application* app) : app_(app) {}
    Application* app_;
};

class Options {
public:
    bool SmartCutPaste() const { return smartCutPaste_; }
    void SetSmartCutPaste(bool v) { smartCutPaste_ = v; }
    int DefaultBorderLineStyle() const { return borderStyle_; }
    void SetDefaultBorderLineStyle(int v) { borderStyle_ = v; }
    int DefaultBorderLineWidth() const { return borderWidth_; }
    void SetDefaultBorderLineWidth(int v) { borderWidth_ = v; }

private:
    bool smartCutPaste_ = true;
    int borderStyle_ = wdLineStyleSingle;
    int borderWidth_ = 4;
};

class System {
public:
    int Cursor() const { return cursor_; }
    void SetCursor(int v) { cursor_ = v; }

private:
    int cursor_ = wdCursorNormal;
};

// One word processor: documents, the active one's selection and window, the shared find settings.
class Application {
public:
    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The version string; the setting QUILLMARKS_WORDPROC_VERSION overrides the default "16.0".
    QString Version() const { return version_; }
    void SetVersion(const QString& v) { version_ = v; }

    wordproc::Documents Documents() { return wordproc::Documents(this); }
    wordproc::Document& ActiveDocument();  // fails with kErrNotAvailable when none is open
    wordproc::Window ActiveWindow();
    wordproc::Selection& Selection();
    wordproc::Options& Options() { return options_; }
    wordproc::System& System() { return system_; }
    // Built-in commands by name: "StartOfDocument", "EndOfDocument".
    void Run(const QString& macroName);

    bool DisplayAlerts() const { return displayAlerts_; }
    void SetDisplayAlerts(bool v) { displayAlerts_ = v; }
    int EnableCancelKey() const { return enableCancelKey_; }
    void SetEnableCancelKey(int v) { enableCancelKey_ = v; }

    wordproc::Find& FindSettings() { return find_; }

    // The old command set: DisableAutoMacros and CopyFile (save_as2.cpp).
    wordproc::WordBasic WordBasic();
    // Documents opened while this is on run none of their automatic macros. This word
    // processor runs no document macros in any case; the setting is kept and answered.
    bool AutoMacrosDisabled() const { return autoMacrosDisabled_; }
    // Maps a path as the host's desktop writes it (P:\...) to a local one, for files the
    // word processor itself reads (a mail-merge data source). Without one, paths are used as
    // they are.
    void SetPathMapping(std::function<QString(const QString&)> mapping) { pathMapping_ = std::move(mapping); }
    QString MapPath(const QString& path) const { return pathMapping_ ? pathMapping_(path) : path; }

private:
    friend class wordproc::Documents;
    friend class wordproc::Document;
    friend class detail::DocumentImpl;
    void activate(wordproc::Document* doc);
    void forget(wordproc::Document* doc);

    QString version_;
    wordproc::Options options_;
    wordproc::System system_;
    wordproc::Find find_;
    bool displayAlerts_ = true;
    int enableCancelKey_ = 1;
    int newDocumentCounter_ = 0;
    std::vector<std::unique_ptr<wordproc::Document>> documents_;
    wordproc::Document* active_ = nullptr;
    bool autoMacrosDisabled_ = false;
    std::function<QString(const QString&)> pathMapping_;
    friend class wordproc::WordBasic;
};

}  // namespace wordproc
