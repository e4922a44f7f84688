#pragma once
// The two windows of a run and the seam a run speaks to.
//
// The progress window (frmSplash) carries the three status lines every engine procedure writes
// and a problem panel; the error window (frmError) asks Abort / Retry / Ignore. Their contents
// are plain data here, so the same run can be shown by Qt windows, printed on a console or
// recorded by a test script. RunWindows holds the contents for one run and tells the RunUI
// whenever something visible changes.
#include "platform/ui/message_box.h"

#include <QString>
#include <functional>

namespace ui {

// Fixed texts of the windows.
inline const QString kProductName = QStringLiteral("Quillmarks");
inline const QString kProductVersion = QStringLiteral("3.3x");
inline const QString kBuild = QStringLiteral("Build 3.301x");
inline const QString kRunningCaption = QStringLiteral("Quillmarks Running: please wait  ..  .");
inline const QString kErrorCaption = QStringLiteral("Quillmarks has encountered an error");

// "W" + word-processor version + " V" + the host's registry sequence, e.g. "W16.0 V460".
QString SystemInformationText(const QString& wordVersion, const QString& registrySequence);

// frmSplash. Sizes and positions are in twips, as the windows were designed.
struct ProgressWindow {
    bool loaded = false;
    bool visible = false;
    QString caption;
    int left = 0, top = 0, width = 6345, height = 4950;

    // The problem panel (QuillmarksError frame), visible only while the error window is up.
    bool problemVisible = false;
    QString problemCaption = QStringLiteral("Quillmarks has encountered a problem");
    QString lblToContinue = QStringLiteral("Please <Click> here to continue");
    QString ErrDetails = QStringLiteral("Error Details");
    QString ErrTitle = QStringLiteral("MessageTitle");

    QString SysInfo;
    QString txtPathName = QStringLiteral("ActiveX Full Path Name");
    QString lblSQL = QStringLiteral("SQL Statements");            // ShowSql
    QString lblMessage = QStringLiteral("Messages");               // ShowStatus
    QString lblQuillmark = QStringLiteral("Last Quillmark used");  // ShowCurrentQuillmark
    QString Label4 = QStringLiteral("For Windows, the word processor 16 and the Nelvia clinical system");
    QString Label2 = QStringLiteral(
        "A word processor macro is now extracting the specified clinical data from the patient record");
    QString lblCompanyProduct;
    int companyFontSize = 8;
    bool companyBold = false;
    QString lblCopyRight;
    QString lblQuillmarks;
};

// frmError.
struct ErrorWindow {
    bool loaded = false;
    bool visible = false;
    QString caption = kErrorCaption;
    int left = 0, top = 0, width = 6360, height = 3600;

    bool problemVisible = false;
    QString problemCaption = QStringLiteral("Problem details");
    QString errSQL;
    QString ErrTitle;
    QString ErrDetails;
    QString lblHelp;
    QString SysINfo;
    QString lblQuillmarks;
    // The user's last choice: 3 Abort, 4 Retry, 5 Ignore; 0 until the first choice of a run.
    int ErrorCode = 0;
};

enum class WindowId { Progress, Error };

// What changed in the progress window.
enum class ProgressChange { Shown, Hidden, Unloaded, Message, Sql, Quillmark, Caption, Company, Problem };

// The seam: message boxes plus the run windows. A windowed UI repaints and lets pending
// window events run in ProgressChanged; a console prints; a script records.
class RunUI : public MessageBoxes {
public:
    virtual void ProgressChanged(const ProgressWindow& window, ProgressChange change) = 0;
    // Keeps a window above all others; false when the windowing system refused.
    virtual bool MakeTopmost(WindowId) { return true; }
    // Shows the error window until a button is pressed; returns Abort 3, Retry 4 or Ignore 5.
    virtual int ShowErrorWindow(const ErrorWindow& window) = 0;
};

// Settings the windows show that belong to the installation, not to the code.
struct WindowSettings {
    QString creditLine = QStringLiteral("Quillmarks clinical letters");
    QString helpAddress = QStringLiteral("your practice's system administrator");
};

// The contents of one run's two windows. Windows load on first use (the load step sets the
// topmost request, the version labels and the system-information text) and are unloaded by
// the run driver at the end of a run.
class RunWindows {
public:
    explicit RunWindows(RunUI& ui, WindowSettings settings = {});

    // The system-information text, asked for when a window loads.
    std::function<QString()> systemInformation;

    RunUI& ui() { return ui_; }
    const WindowSettings& settings() const { return settings_; }

    // The status lines. They load the progress window if needed, without showing it.
    void ShowStatus(const QString& text);
    void ShowSql(const QString& text);
    void ShowCurrentQuillmark(const QString& text);

    ProgressWindow& Progress();  // loads it when not loaded
    const ProgressWindow& progress() const { return progress_; }
    void ShowProgress();
    void HideProgress();
    void SetProgressCaption(const QString& caption);
    void SetPathName(const QString& path);
    void SetCompanyProduct(const QString& text);
    void SetProblemVisible(bool visible);
    // Unloading the progress window unloads the error window too.
    void UnloadProgress();

    ErrorWindow& Error();  // loads it when not loaded
    const ErrorWindow& error() const { return error_; }
    // Shows the error window modally; stores and returns the choice.
    int ShowErrorModal();
    // How many times the error window was answered Ignore (the run went on past a failure).
    int errorsIgnored() const { return errorsIgnored_; }
    void UnloadError();

private:
    void LoadProgress();
    void LoadError();
    bool RequestTopmost(WindowId id);

    RunUI& ui_;
    WindowSettings settings_;
    ProgressWindow progress_;
    ErrorWindow error_;
    int errorsIgnored_ = 0;
};

}  // namespace ui
