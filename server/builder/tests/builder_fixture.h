#pragma once
// What the builder tests share: one demo practice for the whole program (the registry file
// points at it), a connection to it, and the offscreen application the windows need.
#include "host/host.h"
#include "tests/common/scoped_env.h"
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
        dir = new QTemporaryDir;
        host::PracticeOptions options;
        options.patients = 12;
        options.today = kToday;
        host::CreatePractice(dir->path(), options);
        registry = new qmtest::ScopedEnv("QUILLMARKS_REGISTRY", QDir(dir->path()).filePath(host::kRegistryFile));
        // Settings the window stores go to this run's own folder.
        config = new qmtest::ScopedEnv("XDG_CONFIG_HOME", QDir(dir->path()).filePath(QStringLiteral("config")));
    }
    void TearDown() override {
        delete config;
        delete registry;
        delete dir;
        dir = nullptr;
    }
    static inline QTemporaryDir* dir = nullptr;
    qmtest::ScopedEnv* registry = nullptr;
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
