// The quillmarks-qt-ui plugin: the run's Qt windows and the QApplication they need, for
// MakeRunUI and MakeApplication (window_choice.cpp). Only this module links Qt Widgets for a run.
#include "platform/core/plugin.h"
#include "platform/ui/qt_run_ui.h"

#include <QApplication>

QM_PLUGIN_EXPORT ui::RunUI* qm_qt_run_ui() { return new ui::QtRunUI(); }

// `argc` lives as long as the application, as QApplication requires.
QM_PLUGIN_EXPORT QCoreApplication* qm_qt_application(int* argc, char** argv) { return new QApplication(*argc, argv); }
