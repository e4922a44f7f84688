#pragma once
// The checks of a Quillmark's segments after the name (code list, sort word, records bracket,
// columns, title) against the data area the name check chose, and the code lookups behind them:
// read codes, drugs, immunisation types, pick items and tests. Each check answers whether its
// segment is acceptable and, with `show` (the caret is in the segment), writes what the panes
// show. Plain objects over a host connection: no window is needed, so other tools can check a
// Quillmark the way the builder does. Text the author typed reaches a query only as a bound
// parameter.
#include "server/builder/name_check.h"

#include "platform/ui/message_box.h"

#include <QString>
#include <array>
#include <functional>

namespace qm::builder {

// While a test or graph list is checked: what its items have been so far.
struct GraphListState {
    bool ClinicalFirst = false;  // the first item is a clinical data area
    int TestCount = 0;           // items that are tests
    bool BarLineSeen = false;
    bool ScoreFirst = false;     // the first item is the clinical "SCORE" area
};

using Segments = std::array<QString, kSegmentCount>;

class SegmentChecks {
public:
    // `names` is the name check that ran first on the same Quillmark: its CurrentArea, column
    // help and panes are what these checks read and write.
    SegmentChecks(NameCheck& names, std::shared_ptr<ado::Connection>& connection, ui::MessageBoxes& boxes)
        : names_(names), connection_(connection), boxes_(boxes) {}

    // Called with the code when a read-code or drug lookup with browse found a row (the window
    // starts its read-code browse).
    std::function<void(const QString& code)> StartBrowse;

    GraphListState GraphList;
    // The name segment of the Quillmark being checked (letters and attachments share an area
    // and differ by the name's first letter); CheckCodeList sets it.
    QString QuillmarkName;

    // `caret`: where the caret is inside the segment (0 before its "("), or -1; the item under
    // it fills ColumnDetail.
    bool CheckCodeList(const Segments& segments, bool show, int caret = -1);
    bool CheckSortWord(const Segments& segments, bool show);
    bool CheckRecords(const Segments& segments, bool show);
    bool CheckColumns(const Segments& segments, bool show);
    bool CheckTitle(const QString& segment, bool show);

    // One item of a code list described for CurrentArea; empty when unknown. `itemNumber`
    // counts from 1 (a test or graph list reads its items in order).
    QString DescribeCode(const QString& code, bool show, int itemNumber = 1);

    QString PickItemText(const QString& prefix, const QString& item);
    QString LookupReadCode(const QString& code, bool browse);
    QString LookupDrugCode(const QString& code, bool browse);
    QString LookupImmsCode(const QString& code, bool listAll);
    QString DescribeGraphItem(const QString& item, int rowLimit, int itemNumber);

    HelperPanes& panes() { return names_.panes; }

private:
    ado::RecordsetPtr Run(const QString& sql, const QList<QVariant>& values);

    NameCheck& names_;
    std::shared_ptr<ado::Connection>& connection_;
    ui::MessageBoxes& boxes_;
};

// Every segment checked in order, the name first (the others are checked against the area it
// chose): what the builder window colours its labels by. `showSegment` is the segment whose
// panes are written (-1: none), `codeCaret` as CheckCodeList's caret. The name check may clear
// segments its area does not allow.
std::array<bool, kSegmentCount> CheckAllSegments(NameCheck& names, SegmentChecks& checks, Segments& parts,
                                                 int showSegment = -1, int codeCaret = -1);

// A Quillmark's text checked as a condition's term is: its COUNT. prefix taken off (as the
// extractor does), normalised as the window normalises typed text, split and checked with no
// pane written. `written` (when given) receives the segments as split, `checked` as the checks
// left them (the name check clears those its area does not take).
std::array<bool, kSegmentCount> CheckQuillmarkText(NameCheck& names, SegmentChecks& checks, const QString& text,
                                                   Segments* written = nullptr, Segments* checked = nullptr);

// Enter in ColumnDetail: the line under the selection taken into the Quillmark. `pane` is the
// pane's text (lines ended by "\n" or CR LF); the answer is the Quillmark rebuilt from the name
// and each following segment whose label is visible, or the text unchanged when the pane offers
// nothing to pick. `selectStart` / `selectEnd` receive the part of the pane that was taken.
struct DetailPick {
    QString text;
    bool picked = false;
    int selectStart = 0, selectEnd = 0;
};
DetailPick PickFromColumnDetail(const QString& pane, int selectionStart, int selectionEnd, Segments segments,
                                const std::array<bool, kSegmentCount>& labelVisible);

// The code on the pane's line at `position` when the pane lists codes (its first line begins
// "Code": read codes, attachment and letter types), or "" (the heading, or another pane).
QString CodeOnLine(const QString& pane, int position);

}  // namespace qm::builder
