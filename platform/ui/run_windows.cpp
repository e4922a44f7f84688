/*
 * Keeps the contents of a run's two windows and passes changes of the progress window to the
 * RunUI. The setters go through Progress(), which loads the window on first use, then send the
 * whole window with a tag for what changed. The error window takes another path: the caller fills
 * Error(), and ShowErrorModal waits in the RunUI until a choice comes back.
 */
#include "platform/ui/run_windows.h"

namespace ui {

QString SystemInformationText(const QString& wordVersion, const QString& registrySequence) {
    return QStringLiteral("W") + wordVersion + QStringLiteral(" V") + registrySequence;
}

RunWindows::RunWindows(RunUI& ui, WindowSettings settings) : ui_(ui), settings_(std::move(settings)) {}

bool RunWindows::RequestTopmost(WindowId id) {
    if (ui_.MakeTopmost(id)) return true;
    // The window still works when it cannot stay on top; say once that the run is going on.
    ui_.MessageBox(QStringLiteral("Quillmarks is Running - click OK"), QStringLiteral("Quillmarks 'hwnd' Started"),
                   OKOnly);
    return false;
}

void RunWindows::LoadProgress() {
    if (progress_.loaded) return;
    progress_ = ProgressWindow{};
    // Set before RequestTopmost, which may put up a message box: a call back into Progress()
    // meanwhile finds the window loaded instead of loading it again.
    progress_.loaded = true;
    RequestTopmost(WindowId::Progress);
    progress_.lblQuillmarks = kProductName + QStringLiteral(" ") + kProductVersion;
    progress_.lblCopyRight = settings_.creditLine + QStringLiteral(": ") + kBuild;
    // Calling an empty std::function throws, so an unset one gives an empty text instead.
    progress_.SysInfo = systemInformation ? systemInformation() : QString();
}

void RunWindows::LoadError() {
    if (error_.loaded) return;
    error_ = ErrorWindow{};
    error_.loaded = true;
    RequestTopmost(WindowId::Error);
    error_.lblQuillmarks = kProductName + QStringLiteral(" ") + kProductVersion + QStringLiteral(": ") + kBuild;
    error_.lblHelp = QStringLiteral("Please send the problem details to ") + settings_.helpAddress;
    error_.SysINfo = systemInformation ? systemInformation() : QString();
}

ProgressWindow& RunWindows::Progress() {
    LoadProgress();
    return progress_;
}

ErrorWindow& RunWindows::Error() {
    LoadError();
    return error_;
}

void RunWindows::ShowStatus(const QString& text) {
    Progress().lblMessage = text;
    ui_.ProgressChanged(progress_, ProgressChange::Message);
}

void RunWindows::ShowSql(const QString& text) {
    Progress().lblSQL = text;
    ui_.ProgressChanged(progress_, ProgressChange::Sql);
}

void RunWindows::ShowCurrentQuillmark(const QString& text) {
    Progress().lblQuillmark = text;
    ui_.ProgressChanged(progress_, ProgressChange::Quillmark);
}

void RunWindows::ShowProgress() {
    Progress().visible = true;
    ui_.ProgressChanged(progress_, ProgressChange::Shown);
}

void RunWindows::HideProgress() {
    // Reads progress_ directly, since Progress() would load a window just to hide it.
    if (!progress_.loaded || !progress_.visible) return;
    progress_.visible = false;
    ui_.ProgressChanged(progress_, ProgressChange::Hidden);
}

void RunWindows::SetProgressCaption(const QString& caption) {
    Progress().caption = caption;
    ui_.ProgressChanged(progress_, ProgressChange::Caption);
}

void RunWindows::SetPathName(const QString& path) {
    Progress().txtPathName = path;
    // The path has no tag of its own, so a UI that shows txtPathName must refresh it on Caption.
    ui_.ProgressChanged(progress_, ProgressChange::Caption);
}

void RunWindows::SetCompanyProduct(const QString& text) {
    auto& w = Progress();
    w.lblCompanyProduct = text;
    w.companyFontSize = 8;
    w.companyBold = false;
    ui_.ProgressChanged(progress_, ProgressChange::Company);
}

void RunWindows::SetProblemVisible(bool visible) {
    Progress().problemVisible = visible;
    ui_.ProgressChanged(progress_, ProgressChange::Problem);
}

void RunWindows::UnloadProgress() {
    if (progress_.loaded) {
        // Only the flags are cleared: the last texts stay readable through progress() until
        // LoadProgress resets them.
        progress_.visible = false;
        progress_.loaded = false;
        ui_.ProgressChanged(progress_, ProgressChange::Unloaded);
    }
    // Outside the if, because the error window can be loaded while the progress window is not.
    UnloadError();
}

int RunWindows::ShowErrorModal() {
    auto& w = Error();
    w.visible = true;
    int choice = ui_.ShowErrorWindow(w);
    // Any other value, such as 0, is stored and counted as Ignore (5).
    if (choice != Abort && choice != Retry && choice != Ignore) choice = Ignore;  // the default button
    error_.ErrorCode = choice;
    if (choice == Ignore) ++errorsIgnored_;
    error_.visible = false;
    return choice;
}

// This also puts ErrorCode back to 0, while errorsIgnored_ keeps its count.
void RunWindows::UnloadError() { error_ = ErrorWindow{}; }

}  // namespace ui
