/*
 * Runs the tag builder window and the view of the document beside it. A change in the Quillmark
 * box is normalised, split into segments and checked; SplitTagSegments then refreshes labels,
 * panes and buttons, and code that edits the box comes back to it. Insert, Test, Undo and Mark Ifs
 * work on the shared document and then redraw the view. While fill_ says that a test fill is
 * shown, inserting, marking and saving are refused. Two timers drive the read-code browse and the
 * drug search over the window's own connection. Closing first settles what happens to unsaved
 * work.
 */
#include "server/builder/helper_window.h"

#include "server/automation/fill_template.h"
#include "server/automation/host_connection.h"
#include "server/automation/quillmarks3.h"
#include "server/builder/guidance.h"
#include "server/common/query.h"
#include "server/details/details_context.h"
#include "server/details/patient_details.h"

#include "platform/wordproc/wordproc.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QSettings>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace qm::builder {

namespace {

// The window was designed in twips; at 96 dots an inch a pixel is 15 of them.
constexpr int Px(int twips) { return twips / 15; }

// The word processor keeps red in the lowest byte, then green, then blue, so 255 is pure red. That
// is the colour InsertTagClick gives a Quillmark and DocumentPane::Show looks for.
QColor WordColour(int colour) { return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }

const QString kCrLf = QStringLiteral("\r\n");

QString ForDisplay(QString text) { return text.replace(kCrLf, QStringLiteral("\n")); }

// Writes only when the text differs, because setPlainText also resets the caret, the selection and
// the scroll position. The comparison uses the converted text, as the pane itself holds line feeds
// alone.
void SetPane(QPlainTextEdit* pane, const QString& text) {
    const QString shown = ForDisplay(text);
    if (pane->toPlainText() != shown) pane->setPlainText(shown);
}

QPlainTextEdit* ReadOnlyPane(QWidget* parent, const char* name) {
    auto* pane = new QPlainTextEdit(parent);
    pane->setObjectName(QLatin1String(name));
    pane->setReadOnly(true);
    pane->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    pane->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    pane->setLineWrapMode(QPlainTextEdit::NoWrap);
    return pane;
}

// The word processor's characters as one character each of the pane, so positions agree.
QString PaneText(const QString& story) {
    // One character is replaced by one character, so the length stays the same and a position in
    // the pane is also a position in the document. The last test catches the remaining control
    // characters, so the ones with a meaning of their own must be tested before it.
    QString out = story;
    for (QChar& c : out) {
        if (c == u'\r') c = u'\n';
        else if (c == u'\a') c = QChar(0x00A4);      // end of cell or row
        else if (c == QChar(11)) c = QChar::LineSeparator;
        else if (c != u'\t' && c.unicode() < 32) c = QChar(0x00B7);
    }
    return out;
}

}  // namespace

void SegmentLabel::mousePressEvent(QMouseEvent* event) {
    // The label keeps its normal handling of the press; the signal is added because QLabel has no
    // clicked signal of its own.
    QLabel::mousePressEvent(event);
    emit clicked();
}

// ---------------------------------------------------------------- document pane

DocumentPane::DocumentPane(QWidget* parent) : QWidget(parent), text_(new QTextEdit(this)) {
    setObjectName(QStringLiteral("DocumentPane"));
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text_);
    resize(420, 640);
    // Both signals are needed: a click can move the caret with nothing selected, and a selection
    // can be dropped without the caret moving.
    connect(text_, &QTextEdit::cursorPositionChanged, this, &DocumentPane::SelectionMoved);
    connect(text_, &QTextEdit::selectionChanged, this, &DocumentPane::SelectionMoved);
}

// Rebuilds the whole view from the document. updating_ stays set throughout, so that the caret
// movements made here do not run SelectionMoved and change the document's own selection. Passing
// null leaves an empty view with no document behind it.
void DocumentPane::Show(wordproc::Document* doc) {
    doc_ = doc;
    updating_ = true;
    text_->clear();
    if (!doc) {
        updating_ = false;
        return;
    }
    setWindowTitle(note_.isEmpty() ? doc->Name() : doc->Name() + QStringLiteral(" — ") + note_);
    wordproc::Range all = doc->Content();
    const QString story = all.Text();
    QTextCursor cursor(text_->document());
    QTextCharFormat plain, red;
    red.setForeground(QColor(255, 0, 0));
    // Runs of one colour at a time.
    int p = 0;
    // Characters 0 to 4 with 2 and 3 in red are inserted as three runs: 0 to 2, 2 to 4 and 4 to 5.
    // Colour is asked for one character at a time.
    while (p < story.size()) {
        const bool isRed = doc->Range(p, p + 1).Font().Color() == 255;
        int q = p + 1;
        while (q < story.size() && (doc->Range(q, q + 1).Font().Color() == 255) == isRed) ++q;
        cursor.insertText(PaneText(story.mid(p, q - p)), isRed ? red : plain);
        p = q;
    }
    // The document's selection, when it lies in the main text.
    wordproc::Selection& sel = doc->Selection();
    if (sel.StoryType() == wordproc::wdMainTextStory) {
        QTextCursor c(text_->document());
        // Qt counts the closing paragraph mark as a character, so the last place a caret can stand
        // is one less than the count. Both ends of the selection are held to it.
        const int end = text_->document()->characterCount() - 1;
        c.setPosition(std::min(sel.Start(), end));
        c.setPosition(std::min(sel.End(), end), QTextCursor::KeepAnchor);
        text_->setTextCursor(c);
    }
    updating_ = false;
}

// The note is stored even without a document; the next Show then puts it in the title.
void DocumentPane::SetNote(const QString& note) {
    note_ = note;
    if (doc_) setWindowTitle(note_.isEmpty() ? doc_->Name() : doc_->Name() + QStringLiteral(" — ") + note_);
}

// Passes a caret move or selection in the view on to the document, so that Insert puts the
// Quillmark where the author clicked. Positions can be passed on as they are because PaneText
// keeps the length.
void DocumentPane::SelectionMoved() {
    if (updating_ || !doc_) return;
    const QTextCursor c = text_->textCursor();
    // The author's click puts the word processor's selection in the main text.
    if (doc_->ActiveWindow().View().SeekView() != wordproc::wdSeekMainDocument)
        doc_->ActiveWindow().View().SetSeekView(wordproc::wdSeekMainDocument);
    // The view may reach one place past the document's end, so both ends are held to the
    // document's length.
    const int length = doc_->Content().End();
    doc_->Selection().SetRange(std::min(c.selectionStart(), length), std::min(c.selectionEnd(), length));
}

// ---------------------------------------------------------------- the window

Helper::Helper(RunState& state, std::int32_t patientId, QWidget* parent)
    : QWidget(parent),
      state_(state),
      doc_(state.Quilly),
      patientId_(patientId),
      checks_(names_, connection_, state.ui),
      pane_(new DocumentPane) {
    setObjectName(QStringLiteral("Helper"));
    // Closing must not delete the window: its owner holds it, for example through the unique_ptr
    // that MakeHelperBesideDocument returns.
    setAttribute(Qt::WA_DeleteOnClose, false);
    BuildControls();
    // The code-list check asks for a browse through this callback, and the drug search asks for
    // its texts to be drawn at once through the next one.
    checks_.StartBrowse = [this](const QString& code) { StartBrowse(code); };
    drugs_.Shown = [this] { ShowDrugSearch(); };
    // Load: the general guidance, the caption, the system information, its own host connection.
    Guidance->setPlainText(ForDisplay(DataSDAdetailGuidance()));
    setWindowTitle(QStringLiteral("Quillmarks ") + ui::kProductVersion + QStringLiteral(" Helper ") +
                   state_.windows.settings().creditLine + QStringLiteral(" (") + ui::kBuild + QStringLiteral(")"));
    SysInfo->setText(SystemInformation(state_));
    // The connection has to come before FillPatients, which reads the patient list through it.
    ConnectToNelvia(connection_, state_.ui);
    FillPatients();
    pane_->Show(doc_);
    setIfOrNTP();
    SplitTagSegments();
    // Comes after SplitTagSegments, which picks a default button itself on its first run. That run
    // also records the text, so later checks of the same text leave this choice alone.
    SetDefault(TagTest);
    // While a Test runs, the extractor repaints the window after each Quillmark.
    state_.RepaintHelper = [this] {
        if (isVisible()) repaint();
    };
    txtQuillmark->setFocus();
    raise();
    activateWindow();
}

Helper::~Helper() {
    // The callback holds a pointer to this window while the state lives on, so it must go before
    // the window does.
    state_.RepaintHelper = nullptr;
    // The view was made without a parent, so Qt does not delete it along with this window.
    delete pane_;
}

// Makes the controls, lays them out, sets the sizes and only then connects the signals of the text
// boxes, check boxes and buttons. With that order, the initial states set here do not run handlers
// that expect a finished window.
void Helper::BuildControls() {

    Label1 = new QLabel(QStringLiteral("&Build your Quillmark"), this);
    IfTag = new QCheckBox(QStringLiteral("If&(Tag){}{}"), this);
    NTP = new QCheckBox(QStringLiteral("No&3rd Party"), this);
    Counting = new QCheckBox(QStringLiteral("&Count"), this);
    PerCent = new QCheckBox(QStringLiteral("&%"), this);
    PerCent->setEnabled(false);
    IforNTP = new QLineEdit(this);
    txtQuillmark = new QLineEdit(this);
    IfTagEnd = new QLineEdit(this);
    Label1->setBuddy(txtQuillmark);
    // These two boxes only display the wrapper text around the Quillmark, so they take neither
    // typing nor focus; setIfOrNTP fills them.
    for (QLineEdit* box : {IforNTP, IfTagEnd}) {
        box->setReadOnly(true);
        box->setFocusPolicy(Qt::NoFocus);
        QFont bold = box->font();
        bold.setBold(true);
        box->setFont(bold);
    }
    IforNTP->setAlignment(Qt::AlignRight);

    const char* captions[] = {"DataSDA Name", "(ReadCode,List)", ".SortOrder", "(RecordsT)", "#Columns", "[Result Title]"};
    const char* names[] = {"QMName", "QMReadList", "QMSortOrder", "QMRecords", "QMColumns", "QMTitle"};
    // The order of captions and names must match the segment numbers: the index is passed to
    // LabelClicked as the segment and is used again in SplitTagSegments to colour and hide the
    // labels.
    for (int i = 0; i < kSegmentCount; ++i) {
        auto* label = new SegmentLabel(QString::fromLatin1(captions[i]), this);
        label->setObjectName(QLatin1String(names[i]));
        label->setAutoFillBackground(true);
        label->setMargin(2);
        label->setCursor(Qt::PointingHandCursor);
        segmentLabels[i] = label;
        connect(label, &SegmentLabel::clicked, this, [this, i] { LabelClicked(i); });
    }
    QMName = segmentLabels[0];
    QMReadList = segmentLabels[1];
    QMSortOrder = segmentLabels[2];
    QMRecords = segmentLabels[3];
    QMColumns = segmentLabels[4];
    QMTitle = segmentLabels[5];

    KeepChanges = new QPushButton(QStringLiteral("&Keep"), this);
    TagTest = new QPushButton(QStringLiteral("&Test"), this);
    UndoEdits = new QPushButton(QStringLiteral("&Undo"), this);
    InsertTag = new QPushButton(QStringLiteral("&Insert"), this);
    IfMark = new QPushButton(QStringLiteral("&Mark Ifs"), this);
    SaveQuillDoc = new QPushButton(QStringLiteral("&Save"), this);
    ExitButton = new QPushButton(QStringLiteral("&Exit"), this);
    UndoEdits->setEnabled(false);
    SDAbroad = new QCheckBox(QStringLiteral("&Fuzzy SDA search"), this);
    DrugFormulary = new QCheckBox(QStringLiteral("&Practice Rx Formulary"), this);
    DrugFormulary->setEnabled(false);
    SysInfo = new QLabel(this);
    SysInfo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    InsertWhy = new QLabel(this);
    InsertWhy->setObjectName(QStringLiteral("InsertWhy"));
    TestWith = new QLabel(QStringLiteral("Test &with:"), this);
    TestWith->setObjectName(QStringLiteral("TestWith"));
    TestPatient = new QComboBox(this);
    TestPatient->setObjectName(QStringLiteral("TestPatient"));
    TestPatient->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    TestWith->setBuddy(TestPatient);
    UseDetail = new QPushButton(QStringLiteral("Use &line"), this);
    UseDetail->setObjectName(QStringLiteral("UseDetail"));
    UseDetail->setToolTip(QStringLiteral("Puts the code, field or sort order of the selected line into the Quillmark (Enter)"));
    UseDrug = new QPushButton(QStringLiteral("Use c&ode"), this);
    UseDrug->setObjectName(QStringLiteral("UseDrug"));
    UseDrug->setToolTip(QStringLiteral("Puts the drug's code into the Quillmark's code list (Enter)"));
    Notice = new QLabel(this);
    Notice->setObjectName(QStringLiteral("Notice"));
    Notice->setWordWrap(true);
    Notice->setMargin(3);
    Notice->hide();

    Guidance = ReadOnlyPane(this, "Guidance");
    SDATags = ReadOnlyPane(this, "SDATags");
    ColumnDetail = ReadOnlyPane(this, "ColumnDetail");
    SDATableName = new QLabel(this);
    RdSch = new QLabel(QStringLiteral(" . "), this);
    DrugSelect = new QLineEdit(this);
    DrugCode = new QLineEdit(this);
    DrugCode->setReadOnly(true);
    DrugName = new QLineEdit(DrugSelect);  // laid over DrugSelect, just after the typed text
    DrugName->setReadOnly(true);
    DrugName->setFrame(false);
    DrugName->setAutoFillBackground(true);
    Namestart = new QLabel(this);
    Namestart->hide();
    ReadCodeTimer = new QTimer(this);
    // One lookup every 50 milliseconds, so a full browse of 62 characters takes a little over
    // three seconds.
    ReadCodeTimer->setInterval(50);
    DelayedDrugSearch = new QTimer(this);
    // Only a starting value: DrugTextChanged and DrugTick set the delay from the search's current
    // phase.
    DelayedDrugSearch->setInterval(500);
    const std::pair<QObject*, const char*> named[] = {
        {Label1, "Label1"}, {IfTag, "IfTag"}, {NTP, "NTP"}, {Counting, "Counting"}, {PerCent, "PerCent"},
        {IforNTP, "IforNTP"}, {txtQuillmark, "txtQuillmark"}, {IfTagEnd, "IfTagEnd"}, {KeepChanges, "KeepChanges"},
        {TagTest, "TagTest"}, {UndoEdits, "UndoEdits"}, {InsertTag, "InsertTag"}, {IfMark, "IfMark"},
        {SaveQuillDoc, "SaveQuillDoc"}, {ExitButton, "ExitButton"}, {SDAbroad, "SDAbroad"},
        {DrugFormulary, "DrugFormulary"}, {SysInfo, "SysInfo"}, {SDATableName, "SDATableName"}, {RdSch, "RdSch"},
        {DrugSelect, "DrugSelect"}, {DrugCode, "DrugCode"}, {DrugName, "DrugName"}, {Namestart, "Namestart"},
        {ReadCodeTimer, "ReadCodeTimer"}, {DelayedDrugSearch, "DelayedDrugSearch"}};
    for (const auto& [object, name] : named) object->setObjectName(QLatin1String(name));

    // Top: the heading, the Quillmark between its wrappers, the four boxes against the right edge.
    auto* top = new QHBoxLayout;
    top->addWidget(Label1);
    top->addWidget(IforNTP);
    top->addWidget(txtQuillmark, 1);
    top->addWidget(IfTagEnd);
    for (QCheckBox* box : {IfTag, NTP, Counting, PerCent}) top->addWidget(box);
    top->setSpacing(4);
    // The segment labels side by side, each where the one before ends.
    auto* labels = new QHBoxLayout;
    labels->setSpacing(0);
    for (auto* label : segmentLabels) labels->addWidget(label);
    labels->addStretch(1);
    // The buttons, the search options, and Exit with the system information at the right.
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {KeepChanges, TagTest, UndoEdits, InsertTag, IfMark, SaveQuillDoc}) buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(SysInfo);
    buttons->addWidget(ExitButton);

    // The panes: guidance across the full width; below it the data areas and the detail.
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(SDATags, 1);
    auto* drugRow = new QHBoxLayout;
    drugRow->addWidget(DrugSelect, 5);
    drugRow->addWidget(DrugCode, 1);
    drugRow->addWidget(UseDrug);
    leftLayout->addLayout(drugRow);
    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto* rightTop = new QHBoxLayout;
    rightTop->addWidget(SDATableName, 1);
    rightTop->addWidget(RdSch);
    rightTop->addWidget(UseDetail);
    rightLayout->addLayout(rightTop);
    rightLayout->addWidget(ColumnDetail, 1);
    listSplitter = new QSplitter(Qt::Horizontal);
    listSplitter->setObjectName(QStringLiteral("listSplitter"));
    listSplitter->addWidget(left);
    listSplitter->addWidget(right);
    listSplitter->setChildrenCollapsible(false);
    left->setMinimumWidth(Px(3000));
    right->setMinimumWidth(Px(3000));
    paneSplitter = new QSplitter(Qt::Vertical);
    paneSplitter->setObjectName(QStringLiteral("paneSplitter"));
    paneSplitter->addWidget(Guidance);
    paneSplitter->addWidget(listSplitter);
    paneSplitter->setChildrenCollapsible(false);
    Guidance->setMinimumHeight(Px(1000));
    listSplitter->setMinimumHeight(Px(2000));
    // Spare height is shared one part to the guidance and three parts to the lists below it.
    paneSplitter->setStretchFactor(0, 1);
    paneSplitter->setStretchFactor(1, 3);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(labels);
    layout->addLayout(buttons);
    // Whom Test fills the template for, and the search options.
    auto* patientRow = new QHBoxLayout;
    patientRow->addWidget(TestWith);
    patientRow->addWidget(TestPatient);
    patientRow->addStretch(1);
    patientRow->addWidget(SDAbroad);
    patientRow->addWidget(DrugFormulary);
    // The layout holds the top row, the labels and the buttons as items 0, 1 and 2 by now, so
    // inserting at 2 puts the reason between labels and buttons.
    layout->insertWidget(2, InsertWhy);
    layout->addLayout(patientRow);
    layout->addWidget(Notice);
    layout->addWidget(paneSplitter, 1);
    // Hidden until ShowPanes finds that the checks ask for the drug boxes.
    for (QWidget* w : {static_cast<QWidget*>(DrugSelect), static_cast<QWidget*>(DrugCode), static_cast<QWidget*>(DrugName),
                       static_cast<QWidget*>(UseDrug)})
        w->hide();

    // Every caption whole: a captioned control is never narrower than its text, and the
    // Quillmark box has room for a long Quillmark. The window opens at the design size, or as
    // large as the captions need at the screen's resolution, and is never smaller.
    for (QWidget* w : findChildren<QWidget*>())
        if (qobject_cast<QAbstractButton*>(w) || (qobject_cast<QLabel*>(w) && w != Notice && w != InsertWhy && w != SDATableName))
            w->setSizePolicy(QSizePolicy::Minimum, w->sizePolicy().verticalPolicy());
    txtQuillmark->setMinimumWidth(txtQuillmark->fontMetrics().averageCharWidth() * 36);
    InsertWhy->setWordWrap(true);
    // Sizes follow the screen's resolution: Px(10000) is 666, so at 120 dots an inch the scale of
    // 1.25 gives a least width of 832 pixels, or more if the captions need it.
    const double scale = logicalDpiX() / 96.0;
    const QSize least = layout->minimumSize();
    setMinimumSize(std::max(int(Px(10000) * scale), least.width()), std::max(int(Px(2000) * scale), least.height()));
    resize(std::max(int(Px(9810) * scale), least.width()), std::max(int(Px(9615) * scale), least.height()));

    // The filters let eventFilter see keys and clicks before the controls do, which is how a key
    // can be refused or given another meaning.
    txtQuillmark->installEventFilter(this);
    for (QWidget* w : {static_cast<QWidget*>(DrugSelect), static_cast<QWidget*>(DrugCode), static_cast<QWidget*>(DrugName)})
        w->installEventFilter(this);
    for (QPlainTextEdit* pane : {Guidance, SDATags, ColumnDetail}) pane->installEventFilter(this);
    connect(txtQuillmark, &QLineEdit::textChanged, this, &Helper::TextChanged);
    for (QCheckBox* box : {IfTag, NTP, Counting, PerCent})
        connect(box, &QCheckBox::toggled, this, [this, box] { BoxChanged(box); });
    // The fuzzy option changes which names are accepted, so the current Quillmark has to be
    // checked again.
    connect(SDAbroad, &QCheckBox::toggled, this, [this] { SplitTagSegments(); });
    // The formulary box re-runs the code-list check as a click on its label does.
    connect(DrugFormulary, &QCheckBox::clicked, this, [this] { LabelClicked(CodeListSegment); });
    connect(ReadCodeTimer, &QTimer::timeout, this, &Helper::ReadCodeTick);
    connect(DelayedDrugSearch, &QTimer::timeout, this, &Helper::DrugTick);
    connect(DrugSelect, &QLineEdit::textChanged, this, &Helper::DrugTextChanged);
    connect(IfMark, &QPushButton::clicked, this, &Helper::IfMarkClick);
    connect(InsertTag, &QPushButton::clicked, this, &Helper::InsertTagClick);
    connect(KeepChanges, &QPushButton::clicked, this, &Helper::KeepChangesClick);
    connect(TagTest, &QPushButton::clicked, this, &Helper::TagTestClick);
    connect(UndoEdits, &QPushButton::clicked, this, &Helper::UndoEditsClick);
    connect(SaveQuillDoc, &QPushButton::clicked, this, &Helper::SaveQuillDocClick);
    connect(UseDetail, &QPushButton::clicked, this, &Helper::PickDetailLine);
    connect(UseDrug, &QPushButton::clicked, this, [this] { PutCode(DrugCode->text()); });
    // activated comes only from a choice made by the user, so the selection that FillPatients sets
    // in code does not pass through here.
    connect(TestPatient, &QComboBox::activated, this, [this](int index) {
        patientId_ = TestPatient->itemData(index).toInt();
        SetDefault(TagTest);
    });
    connect(ExitButton, &QPushButton::clicked, this, &Helper::close);
}

// ---------------------------------------------------------------- the Quillmark text

void Helper::TextChanged() {
    if (normalising_) return;
    WrapperBoxes boxes{IfTag->isChecked(), NTP->isChecked(), Counting->isChecked(), PerCent->isChecked(), PerCent->isEnabled()};
    const Normalised n = NormaliseQuillmark(txtQuillmark->text(), txtQuillmark->cursorPosition(), boxes);
    if (n.changed) {
        normalising_ = true;
        txtQuillmark->setText(n.text);
        txtQuillmark->setCursorPosition(n.caret);
        normalising_ = false;
    }
    // The boxes a pasted construct ticked, then the percent box's own state.
    IfTag->setChecked(boxes.IfTag);
    NTP->setChecked(boxes.NTP);
    Counting->setChecked(boxes.Counting);
    // The percent box comes after Counting because a change of Counting runs BoxChanged, which
    // enables or clears it. Set earlier, its state would be overwritten.
    PerCent->setEnabled(boxes.PerCentEnabled);
    PerCent->setChecked(boxes.PerCent);
    SplitTagSegments();
}

// Keeps the boxes consistent: Count excludes If(Tag) and No 3rd Party, and the percent box can be
// used only with Count. Ticking Count while If(Tag) is ticked clears If(Tag) and enables the
// percent box. boxesBusy_ stops the changes made here from running the method again, so the
// wrappers are rebuilt once at the end.
void Helper::BoxChanged(QCheckBox* box) {
    if (boxesBusy_) return;
    boxesBusy_ = true;
    if ((box == IfTag || box == NTP) && box->isChecked()) Counting->setChecked(false);
    if (box == Counting && Counting->isChecked()) {
        IfTag->setChecked(false);
        NTP->setChecked(false);
        PerCent->setEnabled(true);
    }
    if (!Counting->isChecked()) {
        PerCent->setChecked(false);
        PerCent->setEnabled(false);
    }
    boxesBusy_ = false;
    setIfOrNTP();
}

void Helper::setIfOrNTP() {
    const WrapperBoxes boxes{IfTag->isChecked(), NTP->isChecked(), Counting->isChecked(), PerCent->isChecked(), PerCent->isEnabled()};
    const Wrappers w = WrapperTexts(boxes);
    IforNTP->setText(w.prefix);
    IfTagEnd->setText(w.suffix);
    // Each box as wide as its bold text and a little more; the Quillmark takes what is left.
    for (QLineEdit* box : {IforNTP, IfTagEnd}) {
        const int text = box->fontMetrics().horizontalAdvance(box->text());
        // An empty box comes to 18 pixels: no text, 10 for Px(150) and 8 more. With text the
        // addition is 6 and 8.
        box->setFixedWidth(text + (box->text().isEmpty() ? Px(150) : Px(100)) + 8);
    }
}

// Splits the Quillmark at the caret, checks its segments and brings labels, panes, the Insert
// button and the default button into line; answers whether all the segments are acceptable. It
// must run after a mere caret move too, because the guidance follows the segment under the caret.
bool Helper::SplitTagSegments() {
    const QString text = txtQuillmark->text();
    const int caret = txtQuillmark->cursorPosition();
    segments_ = SplitSegments(text, caret);
    Segments parts = segments_.text;
    const int at = segments_.caretSegment;
    // The check may empty parts that the chosen data area does not allow, so it works on a copy.
    // The caret is passed relative to the start of the code list.
    const std::array<bool, kSegmentCount> ok = CheckSegments(parts, at, caret - segments_.begin[CodeListSegment]);
    HelperPanes& panes = names_.panes;

    // With the caret in the name, the text loses the segments the chosen area does not allow.
    if (at == NameSegment) {
        QString rebuilt;
        for (const QString& p : parts) rebuilt += p;
        // A difference means that the check dropped or altered a part. The author's selection or
        // caret is put back, held to the new length, and the segments are split again because
        // their positions have moved.
        if (rebuilt != text) {
            const int start = txtQuillmark->selectionStart();
            const int length = txtQuillmark->selectedText().size();
            // The flag keeps this setText from running TextChanged, which would normalise the text
            // and call this method again.
            normalising_ = true;
            txtQuillmark->setText(rebuilt);
            if (length > 0) txtQuillmark->setSelection(std::min<int>(start, rebuilt.size()), length);
            else txtQuillmark->setCursorPosition(std::min<int>(caret, rebuilt.size()));
            normalising_ = false;
            segments_ = SplitSegments(rebuilt, txtQuillmark->cursorPosition());
        }
    }

    for (int s = 0; s < kSegmentCount; ++s) {
        SegmentLabel* label = segmentLabels[s];
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, WordColour(ok[s] ? kAcceptableColour : kNotAcceptableColour));
        palette.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(palette);
        QFont font = label->font();
        font.setBold(s == segments_.caretSegment);
        label->setFont(font);
        // The name is the one label that stays visible; the others appear only where the chosen
        // area takes such a part.
        label->setVisible(s == NameSegment || panes.labelVisible[s]);
    }
    ShowPanes();
    const bool all = std::all_of(ok.begin(), ok.end(), [](bool b) { return b; });
    // ShowFillState enables Insert by the same three conditions; the two places must agree.
    InsertTag->setEnabled(all && doc_ && !fill_.shown);
    segmentOk_ = ok;
    ShowInsertReason();
    // A button's own choice of default (Keep after Insert, Undo after Test) stands until the
    // Quillmark changes.
    if (txtQuillmark->text() != splitText_ || int(all) != splitAcceptable_) SetDefault(all ? InsertTag : TagTest);
    splitText_ = txtQuillmark->text();
    splitAcceptable_ = all;
    return all;
}

// The fuzzy option is copied into the name check first, so that a change of the box counts from
// the next check on.
std::array<bool, kSegmentCount> Helper::CheckSegments(Segments& parts, int showSegment, int codeCaret) {
    names_.SDAbroad = SDAbroad->isChecked();
    return CheckAllSegments(names_, checks_, parts, showSegment, codeCaret);
}

bool Helper::CheckTerm(const QString& term) {
    // A condition's term checked as the Quillmark it is, with no pane written.
    const auto ok = CheckQuillmarkText(names_, checks_, term);
    return std::all_of(ok.begin(), ok.end(), [](bool b) { return b; });
}

void Helper::ShowPanes() {
    const HelperPanes& panes = names_.panes;
    SetPane(Guidance, panes.Guidance);
    SetPane(SDATags, panes.SDATags);
    SetPane(ColumnDetail, panes.ColumnDetail);
    SDATableName->setText(panes.SDATableName);
    for (QWidget* w : {static_cast<QWidget*>(DrugSelect), static_cast<QWidget*>(DrugCode), static_cast<QWidget*>(DrugName),
                       static_cast<QWidget*>(UseDrug)})
        w->setVisible(panes.drugBoxesVisible);
    DrugFormulary->setEnabled(panes.drugBoxesVisible);
    // With nothing typed the overlay shows a prompt. Once something is typed its text belongs to
    // the running search and is left alone.
    if (panes.drugBoxesVisible && DrugSelect->text().isEmpty()) {
        drugs_.DrugName = QStringLiteral("Drug Readcode Search");
        drugs_.DrugNameColour = kSearchBoxColour;
        drugs_.NameAtStart = true;
        ShowDrugSearch();
    }
}

// Shows the first reason that applies, from the most basic to the most detailed: no document, a
// test fill, an empty box, then the parts not yet accepted. It reads segmentOk_, so it must run
// after the check has stored its result. With no reason left the label is hidden.
void Helper::ShowInsertReason() {
    const std::array<bool, kSegmentCount>& ok = segmentOk_;
    QString why;
    if (!doc_) {
        why = QStringLiteral("Insert needs an open template");
    } else if (fill_.shown) {
        why = QStringLiteral("Insert waits: Undo the test first");
    } else if (txtQuillmark->text().isEmpty()) {
        why = QStringLiteral("Insert needs a Quillmark: type a data area's name");
    } else {
        QStringList red;
        // A part whose label is hidden is not named, as the author would have nothing on the
        // screen to look for.
        for (int s = 0; s < kSegmentCount; ++s)
            if (!ok[s] && (s == NameSegment || names_.panes.labelVisible[s])) red << segmentLabels[s]->text();
        if (!red.isEmpty()) why = QStringLiteral("Insert needs every part green; not yet: ") + red.join(QStringLiteral(", "));
    }
    InsertWhy->setText(why);
    InsertWhy->setVisible(!why.isEmpty());
}

void Helper::FillPatients() {
    // The host's selected patient first, then every patient by name; the one given is chosen.
    TestPatient->clear();
    // The number stored with an entry is the patient's id, and 0 stands for the host's selected
    // patient.
    TestPatient->addItem(QStringLiteral("the patient selected in Nelvia"), 0);
    try {
        if (connection_) {
            ado::RecordsetPtr rs = ExecuteQuery(
                connection_, QStringLiteral("SELECT entity_id, forename1, surname FROM patient ORDER BY surname, forename1, entity_id"));
            if (HasRows(rs))
                for (; !rs->Eof(); rs->MoveNext()) {
                    const int id = rs->Fields(QStringLiteral("entity_id")).Value().toInt();
                    const QString name = qm::ProperCase(QStringList{rs->Fields(QStringLiteral("surname")).Value().toString(),
                                                                    rs->Fields(QStringLiteral("forename1")).Value().toString()}
                                                            .join(QStringLiteral(", ")));
                    TestPatient->addItem(QStringLiteral("%1 (%2)").arg(name).arg(id), id);
                }
        }
    } catch (const platform::Error&) {
        // Without the list the author can still test with the patient given or selected.
    }
    // An id that the list lacks, perhaps because the query failed, gets an entry of its own such
    // as "patient 57". The choice on the screen thus matches patientId_, which Test uses.
    int at = TestPatient->findData(patientId_);
    if (at < 0) {
        TestPatient->addItem(QStringLiteral("patient %1").arg(patientId_), patientId_);
        at = TestPatient->count() - 1;
    }
    TestPatient->setCurrentIndex(at);
}

// Takes a code from the drug box or the detail pane into the Quillmark. The browse is stopped
// first, as it was looking below the code that is about to change. A blank code, or one that
// leaves the text as it is, changes nothing.
void Helper::PutCode(const QString& code) {
    if (code.trimmed().isEmpty()) return;
    StopBrowse();
    const SegmentEdit edit = PlaceCode(txtQuillmark->text(), txtQuillmark->cursorPosition(), code);
    if (edit.text == txtQuillmark->text()) return;
    txtQuillmark->setText(edit.text);
    // setText leaves the caret at the end, so it is placed anew, and the segments are split once
    // more because the result depends on where the caret stands.
    txtQuillmark->setCursorPosition(edit.selectionStart);
    txtQuillmark->setFocus();
    SplitTagSegments();
}

// Marks one button as the default and remembers it. Qt itself presses a default button on Enter
// only in a dialog, so QuillmarkKey does it here through default_.
void Helper::SetDefault(QPushButton* button) {
    for (QPushButton* b : {KeepChanges, TagTest, UndoEdits, InsertTag, IfMark, SaveQuillDoc, ExitButton})
        b->setDefault(b == button);
    default_ = button;
}

void Helper::LabelClicked(int segment) {
    // A click stops the read-code browse.
    StopBrowse();
    // The edit may add the marks of a part that is still missing. What lies between them is then
    // selected, or the caret is put there if it is empty.
    const SegmentEdit edit = ClickSegment(txtQuillmark->text(), segment);
    if (edit.text != txtQuillmark->text()) txtQuillmark->setText(edit.text);
    if (edit.selectionEnd > edit.selectionStart)
        txtQuillmark->setSelection(edit.selectionStart, edit.selectionEnd - edit.selectionStart);
    else
        txtQuillmark->setCursorPosition(edit.selectionStart);
    txtQuillmark->setFocus();
    SplitTagSegments();
}

// ---------------------------------------------------------------- keys and mouse

bool Helper::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtQuillmark) {
        switch (event->type()) {
        case QEvent::KeyPress:
            return QuillmarkKey(static_cast<QKeyEvent*>(event));
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (!(key->key() == Qt::Key_Left && txtQuillmark->hasSelectedText())) SplitTagSegments();
            break;
        }
        case QEvent::MouseButtonPress:
            MouseDown(false);
            break;
        case QEvent::MouseButtonDblClick:
            MouseDown(true);
            // Swallowed so that the line edit's own selection of a word does not replace the one
            // made by MouseDown.
            return true;
        case QEvent::MouseButtonRelease:
            // The filter runs before the box has handled the release, so the check waits for the
            // next turn of the event loop, when caret and selection are final.
            QTimer::singleShot(0, this, [this] { SplitTagSegments(); });
            break;
        default:
            break;
        }
        return false;
    }
    if (watched == DrugSelect) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                PutCode(DrugCode->text());
                return true;
            }
            return DrugSelectKey(static_cast<QKeyEvent*>(event));
        }
        if (event->type() == QEvent::KeyRelease) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Down) drugs_.DownReleased();
            else if (key == Qt::Key_Up) drugs_.UpReleased();
            else return false;
            // Down and Up have set a new phase, and the timer has to be started with it because it
            // stops whenever the search rests.
            if (drugs_.Running) DelayedDrugSearch->start(drugs_.Interval);
            return true;
        }
        // The overlay lies inside this box and has no layout of its own, so it must be placed
        // again when the box changes size.
        if (event->type() == QEvent::Resize) PlaceDrugName();
        return false;
    }
    if (watched == DrugCode) {
        // Read-only: its five characters selected for copying, Ctrl+C copies, nothing else.
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonRelease) {
            // Put off until the box has handled the event itself, as its own caret placement would
            // drop the selection.
            QTimer::singleShot(0, DrugCode, [this] { DrugCode->selectAll(); });
            return false;
        }
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->matches(QKeySequence::Copy)) DrugCode->copy();
            return true;
        }
        return false;
    }
    if (watched == DrugName) {
        if (event->type() == QEvent::FocusIn) {
            // The overlay covers part of the search box, so a click meant for the box can land on
            // it. The focus is handed on, with the caret after the typed text.
            QTimer::singleShot(0, DrugSelect, [this] {
                DrugSelect->setFocus();
                DrugSelect->setCursorPosition(DrugSelect->text().size());
            });
        }
        return false;
    }
    // The three panes copy but take no typing; Ctrl+X copies too; Enter in ColumnDetail takes
    // the selected line into the Quillmark.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* pane = qobject_cast<QPlainTextEdit*>(watched);
        if (pane && key->matches(QKeySequence::Cut)) {
            pane->copy();
            return true;
        }
        if (pane == ColumnDetail && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            PickDetailLine();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Handles the keys that mean something special in the Quillmark box. True means that the key is
// used up or refused; false passes it on to the box.
bool Helper::QuillmarkKey(QKeyEvent* key) {
    const QString text = txtQuillmark->text();
    const int caret = txtQuillmark->cursorPosition();
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    if (ctrl && key->key() == Qt::Key_Left) {
        txtQuillmark->setCursorPosition(PreviousPartBoundary(text, caret));
        return true;
    }
    if (ctrl && key->key() == Qt::Key_Right) {
        txtQuillmark->setCursorPosition(NextPartBoundary(text, caret));
        return true;
    }
    if (ctrl && key->key() == Qt::Key_A) {
        txtQuillmark->selectAll();
        return true;
    }
    // The name's automatic "." (a data area whose sort word is fixed) stands after the caret
    // while the name is typed: typing on past it goes after it, so that the Quillmark stays
    // whole. A "(" stays before it where the area takes a code list.
    const QString typed = key->text();
    if (typed.size() == 1 && QStringLiteral(".(#[").contains(typed[0]) && !txtQuillmark->hasSelectedText() &&
        caret == text.size() - 1 && text.endsWith(QLatin1Char('.')) && SplitSegments(text, caret).caretSegment == NameSegment &&
        !(typed[0] == u'(' && names_.panes.labelVisible[CodeListSegment])) {
        // With "bp." and the caret at 2, typing "#" moves the caret to 3 and gives "bp.#". Typing
        // "." only moves the caret, so no second dot appears.
        txtQuillmark->setCursorPosition(caret + 1);
        return typed[0] == u'.';  // the dot is typed over; the others go in after it
    }
    switch (key->key()) {
    case Qt::Key_Space:
        // A space is refused unless the caret stands in the title, the one part that may hold
        // several words.
        return !CaretInTitle(text, caret);
    case Qt::Key_QuoteLeft:
        return true;
    case Qt::Key_Apostrophe:
        return SplitSegments(text, caret).caretSegment != TitleSegment;
    case Qt::Key_Backspace:
        // Backspace at the very start has nothing to delete, so it takes off a wrapper instead: No
        // 3rd Party first, and If(Tag) at the next press.
        if (caret == 0 && !txtQuillmark->hasSelectedText()) {
            if (NTP->isChecked()) NTP->setChecked(false);
            else IfTag->setChecked(false);
        }
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter presses the default button set by SetDefault. A disabled button is passed over,
        // but the key is still used up.
        if (default_ && default_->isEnabled()) default_->click();
        return true;
    default:
        return false;
    }
}

// Four quick clicks select everything: press, double click, press, double click. The third event
// sets selectAllNext_, and the fourth, arriving as a double click, acts on it. If the fourth is a
// plain press the flag is simply used up.
void Helper::MouseDown(bool doubleClick) {
    // Mouse-down events counted since the last restart, which comes after 4.32 seconds.
    if (!clickClock_.isValid() || clickClock_.elapsed() > 4320) {
        clickClock_.start();
        clicks_ = 0;
    }
    ++clicks_;
    const bool selectAll = selectAllNext_;
    if (selectAllNext_) selectAllNext_ = false;
    else if (clicks_ == 3) selectAllNext_ = true;
    if (!doubleClick) return;
    if (selectAll) {
        txtQuillmark->selectAll();
        return;
    }
    // A double click selects the segment under the caret without its marks.
    const int segment = SplitSegments(txtQuillmark->text(), txtQuillmark->cursorPosition()).caretSegment;
    // ClickSegment can also add marks; the test on the text below makes a double click select
    // only, without altering the Quillmark.
    const SegmentEdit edit = ClickSegment(txtQuillmark->text(), segment);
    if (edit.text == txtQuillmark->text() && edit.selectionEnd > edit.selectionStart)
        txtQuillmark->setSelection(edit.selectionStart, edit.selectionEnd - edit.selectionStart);
}

// ---------------------------------------------------------------- read-code browse and drug search

void Helper::StartBrowse(const QString& code) {
    browse_.BrowseCode = code;
    ReadCodeTimer->start();
}

void Helper::StopBrowse() {
    // The step reached stays: a browse started later carries on from it.
    ReadCodeTimer->stop();
    browse_.BrowseCode.clear();
}

// Works on the text kept in names_.panes and not on the pane's own. The lines found therefore
// survive the next ShowPanes, which writes that text back to the pane.
void Helper::ReadCodeTick() {
    QString detail = names_.panes.ColumnDetail;
    QString rdsch = RdSch->text();
    const bool goOn = browse_.Tick(connection_, names_.panes.drugBoxesVisible, detail, rdsch);
    names_.panes.ColumnDetail = detail;
    SetPane(ColumnDetail, detail);
    RdSch->setText(rdsch);
    if (!goOn) ReadCodeTimer->stop();
}

void Helper::DrugTextChanged() {
    drugs_.TextChanged(DrugSelect->text());
    PlaceDrugName();
    // Starting the timer again on each change puts the search off until the typing pauses.
    DelayedDrugSearch->start(drugs_.Interval);
}

// Lets the search take one step, shows it and fits the timer to the new phase. The delay is set
// only when it differs, because setting it begins a running timer's wait again.
void Helper::DrugTick() {
    drugs_.Tick();
    ShowDrugSearch();
    if (!drugs_.Running) DelayedDrugSearch->stop();
    else if (DelayedDrugSearch->interval() != drugs_.Interval) DelayedDrugSearch->setInterval(drugs_.Interval);
}

void Helper::PlaceDrugName() {
    // Namestart measures the typed text; DrugName sits 60 twips after it inside DrugSelect, or
    // 400 twips in when nothing is typed.
    Namestart->setFont(DrugSelect->font());
    Namestart->setText(DrugSelect->text());
    Namestart->adjustSize();
    const QMargins margins = DrugSelect->textMargins();
    // Px(400) is 26 pixels and Px(60) is 4. With no text margin and a typed text 30 pixels wide,
    // the overlay starts at 4 + 30 + 4 = 38.
    const int left = drugs_.NameAtStart || DrugSelect->text().isEmpty()
                         ? Px(400)
                         : margins.left() + 4 + DrugSelect->fontMetrics().horizontalAdvance(DrugSelect->text()) + Px(60);
    const int room = DrugSelect->width() - left - 1;
    DrugName->move(left, 1);
    // Once the typed text fills the box no room is left, and the overlay keeps its last size.
    if (room > 0) DrugName->resize(room, std::max(1, DrugSelect->height() - 2));
}

void Helper::ShowDrugSearch() {
    if (DrugName->text() != drugs_.DrugName) DrugName->setText(drugs_.DrugName);
    QPalette p = DrugName->palette();
    const Rgb c = drugs_.DrugNameColour;
    p.setColor(QPalette::Base, QColor(c.r, c.g, c.b));
    p.setColor(QPalette::Window, QColor(c.r, c.g, c.b));
    DrugName->setPalette(p);
    // Setting a text leaves the caret at its end; going back to the start shows the beginning of a
    // long drug name.
    DrugName->setCursorPosition(0);
    if (DrugCode->text() != drugs_.DrugCode) DrugCode->setText(drugs_.DrugCode);
    QFont f = DrugCode->font();
    f.setBold(drugs_.DrugCodeBold);
    f.setItalic(drugs_.DrugCodeItalic);
    DrugCode->setFont(f);
    PlaceDrugName();
    // Painted at once, because the search shows its progress texts within a single tick, before
    // the event loop gets a chance to paint.
    if (isVisible()) DrugName->repaint();
}

// Lets through only what KeyTaken accepts and turns capitals into small letters by inserting the
// letter itself and swallowing the key. Keys without text, such as the arrows, go on to the box
// untouched.
bool Helper::DrugSelectKey(QKeyEvent* key) {
    const QString text = key->text();
    if (text.isEmpty() || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete ||
        (key->modifiers() & Qt::ControlModifier))
        return false;  // moving, deleting and the clipboard keys
    const QChar c = text[0];
    if (!c.isPrint()) return false;
    if (!DrugSearch::KeyTaken(c, DrugSelect->cursorPosition())) return true;
    if (c.isUpper()) {
        DrugSelect->insert(c.toLower());
        return true;
    }
    return false;
}

void Helper::PickDetailLine() {
    const QTextCursor cursor = ColumnDetail->textCursor();
    // A code on the line takes precedence; only without one is the line tried as a field, column
    // or sort order for the current segments.
    if (const QString code = CodeOnLine(ColumnDetail->toPlainText(), cursor.selectionStart()); !code.isEmpty()) {
        PutCode(code);
        return;
    }
    const DetailPick pick = PickFromColumnDetail(ColumnDetail->toPlainText(), cursor.selectionStart(), cursor.selectionEnd(),
                                                 segments_.text, names_.panes.labelVisible);
    if (!pick.picked) return;
    // The picked piece is selected in the pane so that the author sees what was taken. The setText
    // below then leads through TextChanged to a new check.
    QTextCursor taken(ColumnDetail->document());
    taken.setPosition(pick.selectStart);
    taken.setPosition(pick.selectEnd, QTextCursor::KeepAnchor);
    ColumnDetail->setTextCursor(taken);
    txtQuillmark->setText(pick.text);
    txtQuillmark->setFocus();
}

// ---------------------------------------------------------------- buttons

void Helper::SetComposeHandler(std::function<void(const QString& quillmark)> compose) { compose_ = std::move(compose); }

void Helper::InsertTagClick() {
    // The percent box is passed as enabled; that changes nothing without Count, since BoxChanged
    // clears its tick whenever Count is off.
    const Wrappers w = WrapperTexts({IfTag->isChecked(), NTP->isChecked(), Counting->isChecked(), PerCent->isChecked(), true});
    // When composing, the finished text goes to the handler and the document is not touched, so
    // neither an open document nor the state of a test matters.
    if (compose_) {
        compose_(w.prefix + txtQuillmark->text() + w.suffix);
        return;
    }
    // A Quillmark typed into a test fill would be lost with it, or saved into a letter.
    if (!doc_ || fill_.shown) return;
    {
        // Text and colour are grouped so that they make one step on the undo list.
        wordproc::UndoGroup step(*doc_);
        wordproc::Selection& sel = doc_->Selection();
        // The new text must still be selected when the colour is set, and only then is the
        // selection collapsed. Standing after the trailing space, it lets a second Insert follow
        // the first instead of replacing it.
        sel.SetText(w.prefix + txtQuillmark->text() + w.suffix + QStringLiteral(" "));
        sel.Font().SetColor(255);
        sel.Collapse(wordproc::wdCollapseEnd);
    }
    SetDefault(KeepChanges);
    UndoEdits->setEnabled(true);
    pane_->Show(doc_);
}

// Accepts the changes made so far by emptying the undo list, after which Undo cannot go back past
// this point.
void Helper::KeepChangesClick() {
    if (!doc_) return;
    doc_->UndoClear();
    // A kept fill is the document from now on; the template is only what is on disk.
    if (fill_.shown) fill_.kept = true;
    ShowFillState();
    SetDefault(TagTest);
}

// Fills the document for the chosen patient as a trial that can be undone. An earlier fill is
// taken back first, the state is pointed at this document and patient, and the run is wrapped in
// one undo step. A run that does not complete is taken back at once; one that changed something is
// recorded in fill_. A kept fill cannot be tested again, as the Quillmarks it was made from are no
// longer in the document.
void Helper::TagTestClick() {
    if (!doc_ || fill_.kept) return;
    // A new Test starts from the template, not from the last one's fill.
    TakeBackFill();
    state_.Quilly = doc_;
    state_.PatId = patientId_;
    // Whether the run changed the document: its step on the undo list, or (should the list be
    // full, when its oldest step goes as this one comes) the text itself.
    const int stepsBefore = doc_->UndoCount();
    const QString textBefore = doc_->Content().Text();
    // Remembered for closing: CloseAsked needs to know whether the template itself had unsaved
    // changes before the fill.
    const bool savedBefore = doc_->Saved();
    RunOutcome outcome;
    {
        // The whole fill is one step, so that Undo takes all of it back; Abort leaves the
        // document open, and the step is taken back below.
        wordproc::UndoGroup step(*doc_);
        state_.KeepDocumentOnAbort = true;
        outcome = FillTemplate(state_);
        state_.KeepDocumentOnAbort = false;
    }
    // Compared outside the block, once the undo group has ended and the fill stands as a single
    // step.
    const bool changed = doc_->UndoCount() > stepsBefore || doc_->Content().Text() != textBefore;
    if (outcome != RunOutcome::Completed) {
        // Without a change there is no step of the run's own, and undoing would take back the
        // author's last edit instead.
        if (changed) doc_->Undo(1);
        // Must come before the notice is written: with no fill shown it hides the notice, and the
        // lines below bring it back with their own text.
        ShowFillState();
        Notice->setText(outcome == RunOutcome::Aborted
                            ? QStringLiteral("The test was aborted and taken back: the template is as it was.")
                            : QStringLiteral("No patient to test with: nothing was filled."));
        Notice->show();
        SetDefault(TagTest);
        pane_->Show(doc_);
        return;
    }
    if (changed) {
        fill_.shown = true;
        fill_.savedBefore = savedBefore;
        fill_.patient = PatientName(state_.PatientDetail);
        if (fill_.patient.isEmpty()) fill_.patient = QStringLiteral("patient %1").arg(state_.FilledPatId);
    }
    ShowFillState();
    UndoEdits->setEnabled(true);
    SetDefault(UndoEdits);
    QSettings settings(QStringLiteral("Quillmarks2"));
    // Stored in twips, 15 to a pixel: a window at 100 pixels is saved as 1500.
    settings.setValue(QStringLiteral("Form/Left"), x() * 15);
    settings.setValue(QStringLiteral("Form/Top"), y() * 15);
    pane_->Show(doc_);
}

void Helper::UndoEditsClick() {
    if (!doc_) return;
    // After a Test, Undo takes back the fill alone: the author's own changes stay.
    if (fill_.shown && !fill_.kept) TakeBackFill();
    else if (!doc_->Undo(100)) UndoEdits->setEnabled(false);
    SetDefault(TagTest);
    pane_->Show(doc_);
}

// Undoes exactly one step, which is right only while the fill is the newest one. Insert and Mark
// Ifs refuse to work during a fill, and that keeps it so. Without a fill, or once the fill is
// kept, this does nothing, so callers need not check first.
void Helper::TakeBackFill() {
    if (!fill_.shown || fill_.kept || !doc_) return;
    doc_->Undo(1);
    fill_ = TestFill{};
    ShowFillState();
}

// Brings the notice, the buttons and the view's title into line with fill_, and must be called
// after each change to it. A kept fill still counts as shown, so kept is tested first.
void Helper::ShowFillState() {
    if (fill_.kept) {
        Notice->setText(QStringLiteral("Test fill for %1 kept — it is not the template and cannot be saved over it; "
                                       "Exit without saving to go back")
                            .arg(fill_.patient));
    } else if (fill_.shown) {
        Notice->setText(QStringLiteral("Test fill for %1 — Undo to go back").arg(fill_.patient));
    }
    // A fill is shown on yellow, as a highlighter would mark it.
    QPalette palette = Notice->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 160));
    palette.setColor(QPalette::WindowText, Qt::black);
    Notice->setPalette(palette);
    Notice->setAutoFillBackground(fill_.shown);
    Notice->setVisible(fill_.shown);
    TagTest->setEnabled(doc_ && !fill_.kept);
    IfMark->setEnabled(doc_ && !fill_.shown);
    // splitAcceptable_ holds the verdict of the last split, so the button can be set without
    // checking the Quillmark again.
    InsertTag->setEnabled(splitAcceptable_ == 1 && doc_ && !fill_.shown);
    ShowInsertReason();
    if (fill_.kept) UndoEdits->setEnabled(false);
    pane_->SetNote(fill_.shown ? QStringLiteral("test fill for %1").arg(fill_.patient) : QString());
}

// Answers whether the document was written. CloseAsked relies on this: a refused or failed save
// answers false and so keeps the window open.
bool Helper::SaveDocument() {
    if (!doc_) return false;
    if (fill_.shown) {
        // Saving now would put the patient's letter in place of the template.
        state_.ui.MessageBox(
            fill_.kept ? QStringLiteral("The test fill for %1 was kept: it is a letter, not the template, and is not "
                                        "saved over %2. Exit without saving to go back to the template.")
                             .arg(fill_.patient, doc_->Name())
                       : QStringLiteral("The document shows the test fill for %1, not the template. Undo the test first, "
                                        "then Save.")
                             .arg(fill_.patient),
            doc_->Name(), int(ui::OKOnly) | int(ui::Exclamation));
        return false;
    }
    try {
        doc_->Save();
        return true;
    } catch (const platform::Error&) {
        state_.ui.MessageBox(QStringLiteral("Failed to Save Document !?!"), doc_->Name(),
                             int(ui::OKOnly) | int(ui::Exclamation));
        return false;
    }
}

void Helper::SaveQuillDocClick() { SaveDocument(); }

void Helper::IfMarkClick() {
    // A marking takes back its earlier shadings by undoing: never across a test fill.
    if (!doc_ || fill_.shown) return;
    StopBrowse();
    MarkNextIf(*doc_, marking_, state_.ui, [this](const QString& term) { return CheckTerm(term); });
    // The term checks used the panes: they show the author's own Quillmark again.
    SplitTagSegments();
    pane_->Show(doc_);
}

// Closes without questions: unloading_ makes CloseAsked take back an unkept fill and agree. The
// flag is cleared again so that a later close by the author does ask.
void Helper::Unload() {
    unloading_ = true;
    close();
    unloading_ = false;
}

// Decides whether the window may close, and answers true to go on. The cases run from the owner's
// unloading through a kept fill and a fill still shown to plain unsaved changes, so that a
// patient's letter is not offered for saving as the template.
bool Helper::CloseAsked() {
    if (!doc_) return true;
    if (unloading_) {
        // CloseHelper: the document stays with its owner, as the template.
        TakeBackFill();
        return true;
    }
    if (fill_.kept) {
        return state_.ui.MessageBox(QStringLiteral("%1 holds the kept test fill for %2, which is not saved over the "
                                                   "template. Close without saving?")
                                        .arg(doc_->Name(), fill_.patient),
                                    QStringLiteral("Quillmarks"), int(ui::YesNo) | int(ui::Exclamation)) == ui::Yes;
    }
    if (fill_.shown) {
        // What may be saved is the template as it was before the Test.
        if (fill_.savedBefore) {
            TakeBackFill();
            return true;
        }
        const int answer = state_.ui.MessageBox(
            QStringLiteral("%1 shows the test fill for %2. Take the test back and save the template's own changes "
                           "before closing?")
                .arg(doc_->Name(), fill_.patient),
            QStringLiteral("Quillmarks"), int(ui::YesNoCancel) | int(ui::Question));
        // Cancel is dealt with before the fill is taken back, so the author returns to the window
        // just as it was.
        if (answer == ui::Cancel) return false;
        // Must come before SaveDocument, which refuses to write while a fill is shown.
        TakeBackFill();
        pane_->Show(doc_);
        return answer != ui::Yes || SaveDocument();
    }
    if (doc_->Saved()) return true;
    const int answer = state_.ui.MessageBox(
        QStringLiteral("%1 has changes that are not saved. Save them before closing?").arg(doc_->Name()),
        QStringLiteral("Quillmarks"), int(ui::YesNoCancel) | int(ui::Question));
    // No closes without saving, Yes closes only if the save worked, and Cancel keeps the window
    // open.
    return answer == ui::No || (answer == ui::Yes && SaveDocument());
}

void Helper::closeEvent(QCloseEvent* event) {
    if (!CloseAsked()) {
        event->ignore();
        return;
    }
    // Unloading drops the window's connection and the progress window.
    ReadCodeTimer->stop();
    DelayedDrugSearch->stop();
    if (connection_) connection_.reset();
    state_.windows.UnloadProgress();
    // The view is a window of its own without a parent, so it would stay on the screen if it were
    // not hidden here.
    pane_->hide();
    event->accept();
    // Sent last, when the timers, the connection and the view have been dealt with.
    emit unloaded();
}

void Helper::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Checks again when the window becomes the active one, so that labels, panes and Insert match
    // the present state after the author has been elsewhere.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) SplitTagSegments();
}

}  // namespace qm::builder
