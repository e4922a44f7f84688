// The quillmarks-updater plugin: the updater's window (Qt Widgets) for `quillmarks3 upgrade`,
// which loads it only when the window is shown.
#include "platform/core/plugin.h"
#include "platform/ui/qt_run_ui.h"
#include "platform/wordproc/wordproc.h"
#include "server/automation/quillmarks3.h"
#include "server/updater/upgrade_window.h"

#include <QApplication>
#include <QFileInfo>
#include <memory>

namespace qm {

// The updater window until it is closed; a refusal is told in `failure`.
QM_PLUGIN_EXPORT int qm_upgrade_window(const QString* masterPath, QString* failure) {
    const QString& master = *masterPath;
    wordproc::Application word;
    wordproc::Document* doc = nullptr;
    if (!master.isEmpty()) {
        if (!QFileInfo(master).isFile()) {
            *failure = QStringLiteral("cannot read the master template %1").arg(master);
            return 1;
        }
        try {
            doc = &word.Documents().Open(QFileInfo(master).absoluteFilePath());
        } catch (const platform::Error& e) {
            *failure = QStringLiteral("cannot open the master template %1: %2").arg(master, e.description());
            return 1;
        }
    }
    ui::QtRunUI runUI;
    SystemClock clock;
    std::unique_ptr<updater::QmkUpgradeWindow> window;
    Quillmarks3::Handlers handlers;
    handlers.showUpgrade = [&](RunState& state) {
        if (!window) {
            window = std::make_unique<updater::QmkUpgradeWindow>(word, state.Quilly);
            QObject::connect(window.get(), &updater::QmkUpgradeWindow::unloaded, qApp, &QApplication::quit, Qt::QueuedConnection);
        }
        window->show();
        window->raise();
        window->activateWindow();
    };
    handlers.closeUpgrade = [&](RunState&) {
        if (window) window->close();
    };
    Quillmarks3 object(runUI, clock, RunSettings{}, handlers);
    object.RunQMarksUpgrade(doc);
    return QApplication::exec();
}

}  // namespace qm
