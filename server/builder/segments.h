#pragma once
// The text work of the builder window: the six segments of the Quillmark being edited, the
// normalisation applied on every change of its text, the If / NTP / Count wrappers, the caret
// moves between parts, and what clicking a segment selects or inserts. Plain text in, answer out:
// the window (helper_window.h) applies the answers to its widgets.
#include <QString>
#include <array>

namespace qm::builder {

enum Segment { NameSegment = 0, CodeListSegment, SortSegment, RecordsSegment, ColumnsSegment, TitleSegment };
constexpr int kSegmentCount = 6;

// The text split into name, code list, sort word (with its dot), records bracket, columns (with
// "#") and title (with its brackets). A "(" met in the columns or the title is dropped.
struct TagSegments {
    std::array<QString, kSegmentCount> text;
    // Where each segment begins and ends in the text; an empty segment has begin == end at the
    // place it would take.
    std::array<int, kSegmentCount> begin{}, end{};
    int caretSegment = 0;  // the segment of the character before the caret (0 at the start)
};
TagSegments SplitSegments(const QString& text, int caret);

// The check boxes the normalisation may tick, and what it did to them.
struct WrapperBoxes {
    bool IfTag = false, NTP = false, Counting = false, PerCent = false, PerCentEnabled = false;
};

// The normalisation of the Quillmark text, in order: spaces go except inside the title; a final
// "){}{}" goes; a leading "if(", "ntp." or "count(" (any case) goes and ticks its box (a "%" of a
// pasted Count construct goes and ticks PerCent), putting the caret at the start; "{" and "}" go.
// PerCent is cleared and disabled when Count is not ticked.
struct Normalised {
    QString text;
    int caret = 0;
    bool changed = false;
};
Normalised NormaliseQuillmark(const QString& text, int caret, WrapperBoxes& boxes);

// The texts either side of the Quillmark: "If(" / "Count(" and "NTP.", and "){}{}", ")%" or ")".
struct Wrappers {
    QString prefix, suffix;
};
Wrappers WrapperTexts(const WrapperBoxes& boxes);

// Ctrl+Left / Ctrl+Right: the caret just before the nearest space, "(", ")", ",", "[", "]", "#"
// or "." on its left (or the start), or on its right at least one position on (or the end).
int PreviousPartBoundary(const QString& text, int caret);
int NextPartBoundary(const QString& text, int caret);

// True when the caret lies after a "[" that no "]" has closed before it (a space may be typed).
bool CaretInTitle(const QString& text, int caret);

// What a click on a segment label (or a double click on the segment) does.
struct SegmentEdit {
    QString text;                       // the Quillmark afterwards
    int selectionStart = 0, selectionEnd = 0;  // caret when equal
};
// The segment without its marks selected (the inside of a bracket or of [ ], the word after "."
// or "#", or the whole name); an empty segment gets its marks inserted with the caret inside.
SegmentEdit ClickSegment(const QString& text, int segment);

// A code picked from a list (the read-code browse, the drug search) put into the code list: in
// place of the item under the caret when the caret is in the code list, else as its last item
// (the list made after the name when there is none). Trailing dots go, so that the code takes
// its children with it as a code list item does. The caret ends after the code.
SegmentEdit PlaceCode(const QString& text, int caret, const QString& code);

// True when a segment other than the name has the form the grammar gives it. (The checks
// against the chosen data area are not made here.)
bool SegmentHasForm(const TagSegments& segments, int segment);

}  // namespace qm::builder
