#pragma once
// The builder's own windows for what a run asks while the author tests a template: message
// boxes and the Abort / Retry / Ignore question, as Qt dialogs; the progress lines keep the
// window painting.
#include "platform/ui/run_windows.h"

namespace qm::builder {

class BuilderUI : public ui::RunUI {
public:
    int MessageBox(const QString& text, const QString& title, int style) override;
    void ProgressChanged(const ui::ProgressWindow& window, ui::ProgressChange change) override;
    int ShowErrorWindow(const ui::ErrorWindow& window) override;
};

}  // namespace qm::builder
