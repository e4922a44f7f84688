// The builder's text work: six segments, the normalisation, the wrappers, caret moves and
// segment clicks. Tables of texts and what they become.
#include "server/builder/segments.h"

#include <gtest/gtest.h>

using namespace qm::builder;

namespace {

// Checks both results of one call: the six texts, marks included, and the segment the caret is in.
TEST(SplitSegments, TextsBecomeSixSegmentsAndTheCaretSegment) {
    struct Case {
        const char* text;
        int caret;
        std::array<const char*, 6> segments;
        int caretSegment;
    };
    // In the second long row "(" is at 8, so caret 10 stands after the "G" and belongs to segment
    // 1. In "Clinical.(t)#a" the lone "." is a sort segment of its own, and caret 11, before the
    // ")", is in segment 3. Once columns or a title have begun, a "(" disappears while its ")"
    // stays: "#ab(3)" becomes "#ab3)".
    const Case cases[] = {
        {"", 0, {"", "", "", "", "", ""}, 0},
        {"Clinical", 3, {"Clinical", "", "", "", "", ""}, 0},
        {"Clinical(G30.,-G311.).last(3:5y)#ab[Heart attacks]", 10,
         {"Clinical", "(G30.,-G311.)", ".last", "(3:5y)", "#ab", "[Heart attacks]"}, 1},
        {"Clinical.(t)#a", 11, {"Clinical", "", ".", "(t)", "#a", ""}, 3},
        {"Clinical(G30.)", 14, {"Clinical", "(G30.)", "", "", "", ""}, 1},  // just after its ")"
        {"Clinical(G30.)#", 15, {"Clinical", "(G30.)", "", "", "#", ""}, 4},
        // A second bracket straight after the code list is the records bracket, without its dot.
        {"Clinical(G30)(3m)", 17, {"Clinical", "(G30)", "", "(3m)", "", ""}, 3},
        // The closing bracket a Count construct leaves behind forms the columns segment.
        {"Clinical(G30.).(all))", 21, {"Clinical", "(G30.)", ".", "(all)", ")", ""}, 4},
        // Brackets inside the title are dropped; "#" and "." inside brackets stay where they are.
        {"BP[a (b) #c.d]", 14, {"BP", "", "", "", "", "[a b) #c.d]"}, 5},
        {"Clinical(a.b#c)", 3, {"Clinical", "(a.b#c)", "", "", "", ""}, 0},
        {"Patient.title", 13, {"Patient", "", ".title", "", "", ""}, 2},
        {"Clinical#ab(3)", 14, {"Clinical", "", "", "", "#ab3)", ""}, 4},
        {"Clinical[x].last", 16, {"Clinical", "", "", "", "", "[x].last"}, 5},
    };
    for (const Case& c : cases) {
        const TagSegments s = SplitSegments(QString::fromLatin1(c.text), c.caret);
        for (int i = 0; i < kSegmentCount; ++i)
            EXPECT_EQ(s.text[i], QString::fromLatin1(c.segments[i])) << c.text << " segment " << i;
        EXPECT_EQ(s.caretSegment, c.caretSegment) << c.text;
    }
}

// The wrapper boxes are both input and output: a wrapper typed into the text ticks them and is
// taken out of the text, so text and boxes have to be compared together.
TEST(NormaliseQuillmark, EveryChangeOfTheTextIsTidied) {
    struct Case {
        const char* text;
        int caret;
        WrapperBoxes before;
        const char* after;
        int caretAfter;
        WrapperBoxes boxes;
    };
    const WrapperBoxes none;
    // The caret moves back by what was removed before it. In "Clin ical" the space goes and 5
    // becomes 4; in "Clinical{x}" both braces go and 11 becomes 9. In the first "BP" row just one
    // of the two removed spaces is before caret 10, which gives 9. Taking off a wrapper puts the
    // caret at 0. A typed "count(" also clears the If and NTP boxes that were ticked before.
    const Case cases[] = {
        {"Clin ical", 5, none, "Clinical", 4, none},
        {"BP [Blood pressure] #a", 10, none, "BP[Blood pressure]#a", 9, none},
        {"BP[Blood ", 9, none, "BP[Blood ", 9, none},  // a title being typed keeps its space
        {"If(NTP.Clinical(G30.)){}{}", 26, none, "Clinical(G30.)", 0, {true, true, false, false, false}},
        {"Count(Clinical(G30.).(all))%", 28, none, "Clinical(G30.).(all))", 0, {false, false, true, true, true}},
        {"count(BP)", 9, {true, true, false, false, false}, "BP)", 0, {false, false, true, false, true}},
        {"Clinical{x}", 11, none, "Clinicalx", 9, none},
        // The percent box stays with a ticked Count box; without it, it is cleared and disabled.
        {"Clinicalx", 9, {false, false, true, true, true}, "Clinicalx", 9, {false, false, true, true, true}},
        {"Clinical", 8, {false, false, false, true, true}, "Clinical", 8, none},
    };
    for (const Case& c : cases) {
        // A copy, because NormaliseQuillmark changes the boxes it is given and the table is const.
        WrapperBoxes boxes = c.before;
        const Normalised n = NormaliseQuillmark(QString::fromLatin1(c.text), c.caret, boxes);
        EXPECT_EQ(n.text, QString::fromLatin1(c.after)) << c.text;
        EXPECT_EQ(n.caret, c.caretAfter) << c.text;
        // changed has to mean exactly that the text differs; a row where the boxes alone change,
        // such as the last one, must report false.
        EXPECT_EQ(n.changed, n.text != QString::fromLatin1(c.text)) << c.text;
        EXPECT_EQ(boxes.IfTag, c.boxes.IfTag) << c.text;
        EXPECT_EQ(boxes.NTP, c.boxes.NTP) << c.text;
        EXPECT_EQ(boxes.Counting, c.boxes.Counting) << c.text;
        EXPECT_EQ(boxes.PerCent, c.boxes.PerCent) << c.text;
        EXPECT_EQ(boxes.PerCentEnabled, c.boxes.PerCentEnabled) << c.text;
    }
}

TEST(WrapperTexts, PrefixAndSuffixOfTheTickedBoxes) {
    struct Case {
        WrapperBoxes boxes;
        const char* prefix;
        const char* suffix;
    };
    // The fields are IfTag, NTP, Counting, PerCent and PerCentEnabled, in that order. NTP goes
    // inside the If bracket and has no suffix of its own. PerCentEnabled adds nothing to the text:
    // with PerCent off the suffix stays ")".
    const Case cases[] = {
        {{}, "", ""},
        {{true, false, false, false, false}, "If(", "){}{}"},
        {{true, true, false, false, false}, "If(NTP.", "){}{}"},
        {{false, true, false, false, false}, "NTP.", ""},
        {{false, false, true, false, true}, "Count(", ")"},
        {{false, false, true, true, true}, "Count(", ")%"},
    };
    for (const Case& c : cases) {
        const Wrappers w = WrapperTexts(c.boxes);
        EXPECT_EQ(w.prefix, QString::fromLatin1(c.prefix));
        EXPECT_EQ(w.suffix, QString::fromLatin1(c.suffix));
    }
}

// In this text "(" is at 8, the "." of "G30." at 12, the comma at 13 and "#" at 23. The dot inside
// a code counts as a mark too, hence the stop at 12.
TEST(PartBoundaries, CtrlArrowsStopBeforeEachMark) {
    const QString text = QStringLiteral("Clinical(G30.,G31).last#ab");
    // Left: just before the nearest mark on the left, or the start.
    EXPECT_EQ(PreviousPartBoundary(text, 5), 0);
    EXPECT_EQ(PreviousPartBoundary(text, 9), 8);
    // A caret already standing before a mark moves on past it; if it stayed at 8, pressing the key
    // again would get nowhere.
    EXPECT_EQ(PreviousPartBoundary(text, 8), 0);
    EXPECT_EQ(PreviousPartBoundary(text, 14), 13);
    // Right: the next mark at least one place on, or the end.
    EXPECT_EQ(NextPartBoundary(text, 0), 8);
    EXPECT_EQ(NextPartBoundary(text, 8), 12);
    EXPECT_EQ(NextPartBoundary(text, 24), text.size());
    // In the title means after a "[" that has not been closed before the caret: position 9 in the
    // next line is just past the "]" and no longer counts.
    EXPECT_TRUE(CaretInTitle(QStringLiteral("BP[Blood"), 8));
    EXPECT_FALSE(CaretInTitle(QStringLiteral("BP[Blood]"), 9));
    EXPECT_FALSE(CaretInTitle(QStringLiteral("BP"), 2));
}

TEST(ClickSegment, APresentPartIsSelectedWithoutItsMarksAnEmptyOneGetsThem) {
    struct Case {
        const char* text;
        int segment;
        const char* after;
        int start, end;
    };
    // Positions are those of the new text and the end is exclusive: in the long text 9 to 13 is
    // "G30." without its brackets. A part that is not there is inserted at its place in the order,
    // with the caret between its marks. Records bring their dot along when there is none, so
    // "Clinical" gets ".()" and caret 10, while "Clinical.first" just gets "()" and caret 15.
    const Case cases[] = {
        {"Clinical(G30.).last(3)#ab[T x]", NameSegment, "Clinical(G30.).last(3)#ab[T x]", 0, 8},
        {"Clinical(G30.).last(3)#ab[T x]", CodeListSegment, "Clinical(G30.).last(3)#ab[T x]", 9, 13},
        {"Clinical(G30.).last(3)#ab[T x]", SortSegment, "Clinical(G30.).last(3)#ab[T x]", 15, 19},
        {"Clinical(G30.).last(3)#ab[T x]", RecordsSegment, "Clinical(G30.).last(3)#ab[T x]", 20, 21},
        {"Clinical(G30.).last(3)#ab[T x]", ColumnsSegment, "Clinical(G30.).last(3)#ab[T x]", 23, 25},
        {"Clinical(G30.).last(3)#ab[T x]", TitleSegment, "Clinical(G30.).last(3)#ab[T x]", 26, 29},
        {"Clinical", CodeListSegment, "Clinical()", 9, 9},
        {"Clinical#a", CodeListSegment, "Clinical()#a", 9, 9},
        {"Clinical", SortSegment, "Clinical.", 9, 9},
        {"Clinical", RecordsSegment, "Clinical.()", 10, 10},
        {"Clinical.first", RecordsSegment, "Clinical.first()", 15, 15},
        {"Clinical[T]", ColumnsSegment, "Clinical#[T]", 9, 9},
        {"Clinical", TitleSegment, "Clinical[]", 9, 9},
        {"", NameSegment, "", 0, 0},
    };
    for (const Case& c : cases) {
        const SegmentEdit e = ClickSegment(QString::fromLatin1(c.text), c.segment);
        EXPECT_EQ(e.text, QString::fromLatin1(c.after)) << c.text << " " << c.segment;
        EXPECT_EQ(e.selectionStart, c.start) << c.text << " " << c.segment;
        EXPECT_EQ(e.selectionEnd, c.end) << c.text << " " << c.segment;
    }
}

TEST(SegmentHasForm, EachPartHasTheShapeTheGrammarGivesIt) {
    struct Case {
        const char* text;
        std::array<bool, 6> ok;
    };
    // An absent part has a good form, as all six are optional except the name, but an empty "()"
    // has not. The fault is reported on the segment where the text ends up: the surplus ")" of the
    // fifth row lands in the columns.
    const Case cases[] = {
        {"Clinical(G30.).last(3)#ab0[Title]", {true, true, true, true, true, true}},
        {"Clinical()", {true, false, true, true, true, true}},
        {"Clinical(G30", {true, false, true, true, true, true}},
        {"Clinical(G30)(3m)", {true, true, true, false, true, true}},   // records need the dot
        {"Clinical(G30.).(all))", {true, true, true, true, false, true}},
        {"BP[Blood pressure", {true, true, true, true, true, false}},
        {"BP#a-b", {true, true, true, true, false, true}},
    };
    for (const Case& c : cases) {
        const TagSegments s = SplitSegments(QString::fromLatin1(c.text), 0);
        // Starts at 1, so the name is not judged here and the first entry of ok is never read.
        for (int i = 1; i < kSegmentCount; ++i) EXPECT_EQ(SegmentHasForm(s, i), c.ok[i]) << c.text << " segment " << i;
    }
}

}  // namespace

namespace {

TEST(PlaceCode, APickedCodeTakesTheItemUnderTheCaretOrJoinsTheList) {
    struct Case {
        const char* text;
        int caret;
        const char* code;
        const char* placed;
        int caretAfter;
    };
    // The dots that fill a code to five characters are dropped, so "G30.." is placed as "G30". The
    // caret ends behind the placed code and before the ")": in "Clinical(G30,-C1)" the item starts
    // at 14 after its "-", and "C10" ends at 17. A blank code leaves both text and caret alone.
    const Case cases[] = {
        {"Clinical", 8, "G30..", "Clinical(G30)", 12},                       // a list made for it
        {"Clinical.last(3)", 16, "C10..", "Clinical(C10).last(3)", 12},       // after the name, whatever follows
        {"Clinical(G3)", 11, "G30..", "Clinical(G30)", 12},                   // the item being typed
        {"Clinical(G30,C1)", 15, "C10..", "Clinical(G30,C10)", 16},
        {"Clinical(G30,-C1)", 16, "C10..", "Clinical(G30,-C10)", 17},         // still excluded
        {"Clinical(G30,)", 13, "C10..", "Clinical(G30,C10)", 16},             // the empty last item
        {"Clinical(G30)", 13, "C10..", "Clinical(G30,C10)", 16},              // caret after the list: appended
        {"Repeats(bd1c).last", 18, "bd1b.", "Repeats(bd1c,bd1b).last", 17},
        {"Clinical(G3", 11, "G30..", "Clinical(G30)", 12},                    // an open list is closed
        {"Clinical", 8, " ", "Clinical", 8},                                  // nothing picked
    };
    for (const Case& c : cases) {
        const SegmentEdit e = PlaceCode(QString::fromUtf8(c.text), c.caret, QString::fromUtf8(c.code));
        EXPECT_EQ(e.text.toStdString(), c.placed) << c.text;
        // Start and end are the same position: a caret, with nothing selected, so further typing
        // adds to the code instead of replacing it.
        EXPECT_EQ(e.selectionStart, c.caretAfter) << c.text;
        EXPECT_EQ(e.selectionEnd, c.caretAfter) << c.text;
    }
}

}  // namespace
