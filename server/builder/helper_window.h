#pragma once
// Helper: the tag builder window. The author composes a Quillmark segment by segment with live
// feedback (each segment's label green or red, guidance for the part under the caret, the host's
// data areas that match the name), inserts it into the template in the marker colour, tries the
// template on the current patient, and undoes or keeps the result. It works on the run state's
// document (Quilly) and opens its own connection to the host.
#include "server/automation/run_state.h"
#include "server/builder/code_search.h"
#include "server/builder/mark_ifs.h"
#include "server/builder/name_check.h"
#include "server/builder/segment_checks.h"
#include "server/builder/segments.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

namespace qm::builder {

// The colours of a segment label (the word processor's colour values: red in the low byte).
constexpr int kAcceptableColour = 10551200;    // light green
constexpr int kNotAcceptableColour = 10526944;  // light red

// A label that answers a click.
class SegmentLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// The template's main text as the word processor shows it: Quillmarks in red, the document's
// selection as the pane's selection. Read-only; a click moves the document's selection.
class DocumentPane : public QWidget {
    Q_OBJECT
public:
    explicit DocumentPane(QWidget* parent = nullptr);
    void Show(wordproc::Document* doc);  // shows the document's text again (null: nothing)
    void SetNote(const QString& note);    // said after the document's name in the title
    QTextEdit* text() const { return text_; }

private:
    void SelectionMoved();
    QTextEdit* text_;
    wordproc::Document* doc_ = nullptr;
    QString note_;
    bool updating_ = false;
};

class Helper : public QWidget {
    Q_OBJECT
public:
    // `patientId`: whom Test fills the template for (0: the patient selected in the host).
    Helper(RunState& state, std::int32_t patientId, QWidget* parent = nullptr);
    ~Helper() override;

    // Splits the Quillmark into its segments, checks each and paints the labels; true when every
    // segment is acceptable.
    bool SplitTagSegments();
    // Shows the prefix and suffix of the ticked wrappers either side of the Quillmark.
    void setIfOrNTP();
    // Unloads the window without asking (CloseHelper): the document stays with its owner.
    void Unload();
    // For a word processor that inserts at its own cursor (the Writer extension): Insert hands
    // the composed Quillmark, its wrappers included, to `compose` and leaves the document alone.
    void SetComposeHandler(std::function<void(const QString& quillmark)> compose);

    const TagSegments& segments() const { return segments_; }
    NameCheck& nameCheck() { return names_; }
    SegmentChecks& segmentChecks() { return checks_; }
    const ReadCodeBrowse& browse() const { return browse_; }
    const DrugSearch& drugSearch() const { return drugs_; }
    const IfMarking& marking() const { return marking_; }
    DocumentPane* documentPane() const { return pane_; }
    wordproc::Document* document() const { return doc_; }
    QPushButton* defaultButton() const { return default_; }

    // The controls, by their names in the window.
    QLabel* Label1;
    QCheckBox *IfTag, *NTP, *Counting, *PerCent;
    QLineEdit *IforNTP, *txtQuillmark, *IfTagEnd;
    SegmentLabel *QMName, *QMReadList, *QMSortOrder, *QMRecords, *QMColumns, *QMTitle;
    std::array<SegmentLabel*, kSegmentCount> segmentLabels;
    QPushButton *KeepChanges, *TagTest, *UndoEdits, *InsertTag, *IfMark, *SaveQuillDoc, *ExitButton;
    QCheckBox *SDAbroad, *DrugFormulary;
    QLabel* SysInfo;
    QPlainTextEdit *Guidance, *SDATags, *ColumnDetail;
    QLabel *SDATableName, *RdSch;
    QLineEdit *DrugSelect, *DrugCode, *DrugName;
    QLabel* Namestart;
    QTimer *ReadCodeTimer, *DelayedDrugSearch;
    QSplitter *paneSplitter, *listSplitter;  // Guidance above the lists; SDATags beside ColumnDetail
    // What the document is showing when it is not simply the template: a Test's fill, or what
    // became of the last Test.
    QLabel* Notice;
    // Why Insert is disabled, beside the segment labels; empty when it is enabled.
    QLabel* InsertWhy;
    // Whom Test fills the template for: the host's selected patient (0) or one of its patients.
    QLabel* TestWith;
    QComboBox* TestPatient;
    // A code picked from the detail pane's list, or the drug search's code, into the Quillmark
    // (as Enter in the pane or in the drug box does).
    QPushButton *UseDetail, *UseDrug;
    std::int32_t testPatientId() const { return patientId_; }

    // A Test's fill while it stands in the document in place of the template.
    struct TestFill {
        bool shown = false;        // the document shows the fill, not the template
        bool kept = false;         // Keep made it permanent: only closing unsaved goes back
        bool savedBefore = false;  // the template had no unsaved changes before the Test
        QString patient;           // whom it was filled for
    };
    const TestFill& testFill() const { return fill_; }

signals:
    void unloaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildControls();
    void TextChanged();
    void BoxChanged(QCheckBox* box);
    void LabelClicked(int segment);
    void SetDefault(QPushButton* button);
    void ShowPanes();
    bool QuillmarkKey(QKeyEvent* key);
    void MouseDown(bool doubleClick);

    void InsertTagClick();
    void KeepChangesClick();
    void TagTestClick();
    void UndoEditsClick();
    void SaveQuillDocClick();
    bool SaveDocument();
    // Takes a shown (not kept) fill back out of the document: the template as it was before
    // the Test.
    void TakeBackFill();
    // The notice line and the buttons that depend on a fill being shown.
    void ShowFillState();
    bool CloseAsked();
    void ShowInsertReason();  // from the last split's checks
    void FillPatients();
    void PutCode(const QString& code);
    void IfMarkClick();

    // The checks of every segment, the one at `showSegment` filling the panes; `codeCaret` is
    // the caret inside the code list.
    std::array<bool, kSegmentCount> CheckSegments(Segments& parts, int showSegment, int codeCaret);
    bool CheckTerm(const QString& term);
    void ReadCodeTick();
    void StartBrowse(const QString& code);
    void StopBrowse();
    void DrugTextChanged();
    void DrugTick();
    void ShowDrugSearch();
    void PlaceDrugName();
    bool DrugSelectKey(QKeyEvent* key);
    void PickDetailLine();

    RunState& state_;
    std::function<void(const QString&)> compose_;
    wordproc::Document* doc_;
    std::int32_t patientId_;
    std::shared_ptr<ado::Connection> connection_;
    NameCheck names_{connection_};
    SegmentChecks checks_;
    ReadCodeBrowse browse_;
    DrugSearch drugs_{connection_};
    IfMarking marking_;
    TagSegments segments_;
    DocumentPane* pane_;
    QPushButton* default_ = nullptr;
    TestFill fill_;
    std::array<bool, kSegmentCount> segmentOk_{};
    // What the last split saw: the buttons' default follows the checks only when these change.
    QString splitText_;
    int splitAcceptable_ = -1;
    bool normalising_ = false, boxesBusy_ = false, unloading_ = false;
    // Mouse-down counting for the select-all gesture.
    QElapsedTimer clickClock_;
    int clicks_ = 0;
    bool selectAllNext_ = false;
};

}  // namespace qm::builder
