#pragma once
// The builder window's two background aids, one timer tick at a time: the read-code browse
// (the codes one character below a code, one character per tick) and the drug-name search (a
// pause, then the search, then stepping through the rows to the first generic drug that is
// still made). Plain state machines over the window's host connection: the window's timers call
// Tick and show what they answer; tests call Tick directly or through the timers' own events.
// The typed text reaches the queries only as bound parameters.
#include "platform/ado/ado.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace qm::builder {

class ReadCodeBrowse {
public:
    static constexpr int kSteps = 62;
    static const QString& Characters();  // "0-9A-Za-z"

    QString BrowseCode;  // empty stops the browse
    int BrowseStep = 0;  // 0 to 62; kept across a stop and a restart

    // One tick: the next character's first code, added to `columnDetail` unless its five
    // characters are already there; `rdsch` shows the character (" . " once done). With
    // `drugBoxes` a code in lower case is looked up in the drug dictionary. Answers whether the
    // timer goes on.
    bool Tick(std::shared_ptr<ado::Connection>& connection, bool drugBoxes, QString& columnDetail, QString& rdsch);
};

// Colours of the drug name box, as red, green, blue.
struct Rgb {
    int r = 255, g = 255, b = 255;
    bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb kPromptColour{250, 125, 125};
inline constexpr Rgb kFoundColour{255, 255, 0};
inline constexpr Rgb kGenericColour{0, 255, 0};
inline constexpr Rgb kNotFoundColour{255, 0, 0};
inline constexpr Rgb kEmptyBoxColour{125, 255, 255};
inline constexpr Rgb kSearchBoxColour{255, 125, 125};  // "Drug Readcode Search" under a data area

class DrugSearch {
public:
    // The timer's interval is the phase: 550 down to 501 waiting, 500 search, 10 stepping
    // forward, 38 one step back.
    static constexpr int kWait = 550, kSearch = 500, kStep = 10, kBack = 38;

    explicit DrugSearch(std::shared_ptr<ado::Connection>& connection) : connection_(connection) {}

    // What the boxes show.
    QString DrugName, DrugCode;
    Rgb DrugNameColour = kEmptyBoxColour;
    bool DrugCodeBold = false, DrugCodeItalic = false;
    bool NameAtStart = true;  // DrugName back at the start of the box (nothing typed)
    int Interval = kSearch;
    bool Running = false;

    // Called whenever a text is to be seen at once (the search's progress texts).
    std::function<void()> Shown;

    // Every change of the typed text starts the wait again.
    void TextChanged(const QString& typed);
    void Tick();
    void DownReleased();  // steps on
    void UpReleased();    // one step back (while stopped)

    // True when a typed character is taken: letters (the caller lowers capitals); digits,
    // space, backspace, "(", ")", "&" and "-" except at the very start of the text.
    static bool KeyTaken(QChar c, int caret);

    struct Row {
        QString name, code;
        bool generic = false, discontinued = false;
    };
    const std::vector<Row>& Results() const { return rows_; }
    bool HasResults() const { return searched_; }

private:
    void Show(const QString& text, Rgb colour);
    void Search();
    void ShowRow(int index);
    void StepForward();
    std::vector<Row> Query(const QString& sql, const QList<QVariant>& values);

    std::shared_ptr<ado::Connection>& connection_;
    QString typed_;
    std::vector<Row> rows_;
    bool searched_ = false;
    int current_ = 0;  // the next row to show
    int shown_ = -1;   // the row shown last
};

}  // namespace qm::builder
