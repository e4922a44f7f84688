#pragma once
// What the builder tests share: one demo practice for the whole program (the registry file
// points at it), a connection to it, and the offscreen application the windows need.
#include "host/host.h"
#include "tests/common/practice.h"
#include "platform/ado/ado.h"
#include "platform/wordproc/tests/docx_builder.h"  // also prints QStrings readably in failures

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace buildertest {

inline const QDate kToday(2026, 1, 1);

class PracticeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        practice.Open(12, kToday);
        // Settings the window stores go to this run's own folder.
        config = new qmtest::ScopedEnv("XDG_CONFIG_HOME", QDir(practice.path()).filePath(QStringLiteral("config")));
    }
    void TearDown() override {
        delete config;
        practice.Close();
    }
    static inline qmtest::SharedPractice practice;
    qmtest::ScopedEnv* config = nullptr;
};
// One practice for the whole program, whichever test files it links.
inline ::testing::Environment* const kPractice = ::testing::AddGlobalTestEnvironment(new PracticeEnvironment);

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "builder_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit Qt's own globals may already be gone.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace buildertest
