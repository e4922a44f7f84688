// The document side of If and Count constructs over real documents: reading a construct from its
// head, the checks of a malformed one, keeping the chosen branch and writing a Count's value.
#include "server/document/if_parts.h"

#include "server/document/tests/marked_text.h"
#include "server/document/move_to_colour.h"

#include <gtest/gtest.h>

namespace {

using wptest::Marked;

// Opens small documents in which « and » enclose the red runs and leaves the selection on the
// first Quillmark. GetIfParts reads the construct from that selection, so each test calls
// OpenAtHead first; doc then points at the document opened last, and Paragraph reads its text.
class IfPartsTest : public wptest::WordprocTest {
protected:
    // Opens a one-paragraph document and selects its first Quillmark as the scan hands it out.
    QString OpenAtHead(const std::string& marked) {
        doc = &open(wptest::basicDocx(Marked(marked)), QStringLiteral("t%1.docx").arg(++opened));
        QString tag;
        qm::MoveToColour(app, position, tag, true, qm::kQuillmarkColour, reporter);
        // The 0 is not searched for: only a reset stores a colour, and the search takes the stored
        // one.
        EXPECT_TRUE(qm::MoveToColour(app, position, tag, false, 0, reporter));
        return tag;
    }
    QString Paragraph() const {
        QString text = doc->Content().Text();
        text.chop(1);  // the final paragraph mark
        return text;
    }
    wordproc::Document* doc = nullptr;
    int opened = 0;
    qm::TagPosition position;
    qm::FixedChoiceReporter reporter;
};

TEST_F(IfPartsTest, ReadsEveryBranchWhateverRunsTheMarksAreIn) {
    // Else-if and else; a head split over three red runs; an opening brace in black; code-list
    // brackets inside the condition; a nested construct inside a clause.
    EXPECT_EQ(OpenAtHead("«If(Clin»«ical(G30.)>»«0){»MI«}(Patient.age>65)»{old«}{»If(x){y}«}»."),
              "If(Clinical(G30.)>0)");
    qm::IfParts parts;
    qm::GetIfParts(app, parts, false);
    // Conditions keep their outer parentheses; the final else has no condition and stands as an
    // empty string, so the lists stay in step by index.
    EXPECT_EQ(parts.conditions, QStringList({"(Clinical(G30.)>0)", "(Patient.age>65)", ""}));
    ASSERT_EQ(parts.positions.size(), 3u);
    EXPECT_EQ(parts.trace[0].clause, "{MI}");
    EXPECT_EQ(parts.trace[2].clause, "{If(x){y}}");
    EXPECT_FALSE(parts.percent);
    const QString text = Paragraph();
    // The document is a single paragraph from position 0, so an index into its text is a document
    // position. Here the first condition starts at 2, its clause at 20, and the last clause ends
    // at 55, where the full stop stands.
    EXPECT_EQ(parts.positions[0].ConditionStart, text.indexOf("("));
    EXPECT_EQ(parts.positions[0].ClauseStart, text.indexOf("{"));
    EXPECT_EQ(parts.positions[2].ClauseEnd, text.size() - 1) << "just after the last brace";
    EXPECT_EQ(app.Selection().Start(), parts.positions[0].ConditionStart);
    EXPECT_TRUE(reporter.reports().empty());
}

TEST_F(IfPartsTest, CountWithAndWithoutPercent) {
    for (const auto& [marked, percent] : {std::pair{"«Count(Clinical(G30.).(all)/Clinical(G3.).(all))»% of", true},
                                          std::pair{"«Count(BP.x)» mmHg", false}}) {
        OpenAtHead(marked);
        qm::IfParts parts;
        qm::GetIfParts(app, parts, true);
        // The % is black text after the construct, not part of the Quillmark, yet it sets the
        // flag.
        EXPECT_EQ(parts.percent, percent) << marked;
        ASSERT_EQ(parts.positions.size(), 1u);
        // A Count has no clause, so its ClauseEnd stays 0 and ConstructEnd has to give the end of
        // the condition: Count(BP.x) ends at 11.
        EXPECT_EQ(parts.positions[0].ClauseEnd, 0);
        EXPECT_EQ(qm::ConstructEnd(parts.positions), Paragraph().lastIndexOf(')') + 1);
    }
}

TEST_F(IfPartsTest, MalformedConstructsRaiseTheFirstFailedCheck) {
    struct Case {
        const char* marked;
        bool count;
        const char* description;
    } cases[] = {
        {"«If(a){»A«}{»B«}{»C«}»", false, " Absent If(<Condition>)"},
        {"«If(a»", false, " Incomplete If(<Condition>) or Absent THEN{ ... }"},
        // The condition's ")" in black is not a mark: the condition runs into its clause.
        {"«If(a»){A«}»", false, " Incomplete If(<Condition>) or Absent THEN{ ... }"},
        {"«If(a){»A«}(b)»", false, " Malformed THEN{<Clause>}"},
        {"«If(a){»A} and on", false, " Malformed THEN{<Clause>}"},
        {"«If(a)» no clause", false, " Malformed THEN{<Clause>}"},
        {"«If(a){»A«}{»B and on", false, " Malformed ELSE{<Clause>}"},
        {"«If(Patient.age>65 ){»Old«}»", false, " Aberant Space in If{<Condition>}"},
        {"«Count(Clinical.(all)/2", true, " Incomplete Count(<Condition>)"},
    };
    for (const Case& c : cases) {
        OpenAtHead(c.marked);
        qm::IfParts parts;
        try {
            qm::GetIfParts(app, parts, c.count);
            ADD_FAILURE() << c.marked << ": no error";
        } catch (const qm::EngineError& e) {
            EXPECT_EQ(e.number(), qm::kEngineErrorNumber);
            EXPECT_EQ(e.description(), QString::fromLatin1(c.description)) << c.marked;
        }
        // The expected text is the marked one without its « and », which are not ASCII, hence the
        // reading as UTF-8.
        EXPECT_EQ(Paragraph(), QString::fromUtf8(c.marked).remove(QChar(0xAB)).remove(QChar(0xBB)))
            << "reading changes nothing";
    }
}

TEST_F(IfPartsTest, KeepChosenBranchLeavesOnlyThatClause) {
    struct Case {
        // An index into the positions read, 0 for the If clause, 1 for the else-if, 2 for the
        // else; -1 leaves the whole construct in place.
        int chosen;
        const char* text;
    } cases[] = {
        {0, "[A]"}, {1, "[B]"}, {2, "[C]"},
        {3, "[]"},  // past the last row: nothing held
        {-1, "[If(a){A}(b){B}{C}]"},
    };
    for (const Case& c : cases) {
        OpenAtHead("[«If(a){»A«}(b){»B«}{»C«}»]");
        qm::IfParts parts;
        qm::GetIfParts(app, parts, false);
        qm::KeepChosenBranch(app, c.chosen, parts.positions);
        EXPECT_EQ(Paragraph(), QString::fromLatin1(c.text)) << c.chosen;
        wordproc::Selection& sel = app.Selection();
        EXPECT_EQ(sel.Start(), sel.End());
        // A kept clause is left ahead of the cursor, at 1 behind the bracket, so Quillmarks in it
        // are still found. With -1 the cursor goes to 18, behind the construct, so its head is not
        // found again.
        EXPECT_EQ(sel.Start(), c.chosen == -1 ? Paragraph().size() - 1 : 1) << "the scan goes on at the kept text";
    }
}

TEST_F(IfPartsTest, CountResultIsBlackAndTakesItsPercentSign) {
    OpenAtHead("«Count(a/b)»% of «Patient.name»");
    qm::IfParts parts;
    qm::GetIfParts(app, parts, true);
    qm::WriteCountResult(app, parts.positions, 0.25, parts.percent);
    EXPECT_EQ(Paragraph(), "25% of Patient.name");
    // The result is "25% of Patient.name": 0 to 3 covers the number and its sign, 7 to 19 the
    // name.
    EXPECT_EQ(doc->Range(0, 3).Font().Color(), 0) << "number and sign";
    EXPECT_EQ(doc->Range(7, 19).Font().Color(), 255) << "the next Quillmark keeps its colour";
}

}  // namespace
