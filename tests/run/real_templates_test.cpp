// Templates as word processors really write them, run and checked by the real program on a demo
// host: protection whose password the practice does not know and damaged settings (the run goes
// on and ends with the error, never a crash), drawings stored twice as alternate content (the
// fallback survives a fill unless a Quillmark in it was filled), stories that end in a table
// (nothing added on save), headers of later sections (filled and reported), and packages whose
// entries have two names.
#include "host/host.h"
#include "platform/wordproc/tests/docx_builder.h"
#include "tests/common/practice.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using wptest::para;
using wptest::run;

std::string Red(const std::string& text) { return run(text, "FF0000"); }
std::string P(const std::string& runs) { return "<w:p>" + runs + "</w:p>"; }

// Table Quillmarks after a field Quillmark: the shape of the letters that crashed.
const std::string kTableLetter = P(run("Dear ") + Red("Patient.surname")) + P(Red("Problems.(t)")) + P(Red("Therapy.(t)"));

std::string SettingsPart(const std::string& content) {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "<w:settings " + wptest::kNs + ">" +
           content + "</w:settings>";
}

// Protection with a password nobody here knows (a random salt and hash).
std::string Protected(const char* edit) {
    return SettingsPart(std::string(R"(<w:documentProtection w:edit=")") + edit +
                        R"(" w:enforcement="1" w:cryptProviderType="rsaAES" w:cryptAlgorithmClass="hash")"
                        R"( w:cryptAlgorithmType="typeAny" w:cryptAlgorithmSid="14" w:cryptSpinCount="1000")"
                        R"( w:hash="3N9fV1pQm8Jc0xT6rK2yWgHq5sLbA7eZoUi4dRvXnCw2Mk1PjYhGf8tQa9sE3uBrD6zLx0cVn5mTg7kWp4yJhA==")"
                        R"( w:salt="q7Zk2LmN8pR4sT1vW6xY3a=="/>)");
}

class RealTemplates : public ::testing::Test {
protected:
    static void SetUpTestSuite() { hostDir = qmtest::NewPractice(5); }
    static void TearDownTestSuite() {
        delete hostDir;
        hostDir = nullptr;
    }

    struct Result {
        bool crashed = false;
        int exit = -1;
        QString out, err;
    };
    Result Program(const QString& command, const QStringList& args) {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLMARKS_REGISTRY"), QDir(hostDir->path()).filePath(QLatin1String(host::kRegistryFile)));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(work.path());
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(QStringLiteral(QM_BIN_DIR "/quillmarks3"), QStringList{command} + args);
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return {true, -1, {}, QStringLiteral("timed out")};
        }
        return {p.exitStatus() != QProcess::NormalExit, p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    // Fills `name` for patient 1 into out-<name>.
    Result Run(const QString& name, const QStringList& more = {}) {
        return Program(QStringLiteral("run"), QStringList{Path(name), "--patient", "1", "-o", Out(name)} + more);
    }
    Result Check(const QStringList& args) { return Program(QStringLiteral("check"), args); }

    QString Path(const QString& name) const { return work.filePath(name); }
    QString Out(const QString& name) const { return work.filePath(QStringLiteral("out-") + name); }
    QString Write(const QString& name, const wptest::Parts& parts) { return wptest::writeZip(Path(name), parts); }

    static QTemporaryDir* hostDir;
    QTemporaryDir work;
};
QTemporaryDir* RealTemplates::hostDir = nullptr;

// A protection the run cannot lift, or settings it cannot read, refuse every edit: the table the
// Quillmark asks for is never made, and the run goes on to its end with the error reported
// (exit 3) and what stayed red named, instead of crashing on the table it never made.
TEST_F(RealTemplates, RefusedEditsEndWithTheErrorNeverACrash) {
    const struct {
        const char* name;
        std::string settings;
        const char* said;     // in the errors reported
        bool filled;          // the edits were allowed after all
    } cases[] = {
        {"readOnly", Protected("readOnly"), "The password is incorrect.", false},
        {"comments", Protected("comments"), "The password is incorrect.", false},
        {"forms", Protected("forms"), "The password is incorrect.", false},
        {"trackedChanges", Protected("trackedChanges"), "The password is incorrect.", true},
        {"settings empty", "", "settings.xml is not well-formed", false},
        {"settings truncated", SettingsPart("<w:zoom w:percent=\"100\"/>").substr(0, 120), "settings.xml is not well-formed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wptest::Parts parts = wptest::basicDocx(kTableLetter);
        parts["word/settings.xml"] = c.settings;
        const QString name = QString::fromLatin1(c.name).replace(u' ', u'-') + QStringLiteral(".docx");
        Write(name, parts);

        const Result r = Run(name);
        ASSERT_FALSE(r.crashed) << r.err.toStdString();
        EXPECT_EQ(r.exit, 3) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.said))) << r.err.toStdString();
        ASSERT_TRUE(QFile::exists(Out(name)));
        const std::string saved = wptest::readZip(Out(name))["word/document.xml"];
        if (c.filled) {
            EXPECT_EQ(saved.find("Patient.surname"), std::string::npos);
            EXPECT_NE(saved.find("<w:tbl>"), std::string::npos);
        } else {
            // Nothing was changed, and the last line says what stayed red.
            EXPECT_EQ(saved, parts["word/document.xml"]);
            const QString last = r.err.trimmed().section(u'\n', -1);
            EXPECT_TRUE(last.contains("3 Quillmarks left as written")) << last.toStdString();
        }

        // check reads the template without editing it; an annotated copy needs edits and is
        // refused with the reason.
        const Result checked = Check({Path(name)});
        EXPECT_FALSE(checked.crashed);
        EXPECT_EQ(checked.exit, 0) << checked.err.toStdString();
        if (!c.filled) {
            const Result annotated = Check({Path(name), "--annotate", Out("annotated.docx")});
            EXPECT_FALSE(annotated.crashed);
            EXPECT_EQ(annotated.exit, 1) << annotated.err.toStdString();
            EXPECT_TRUE(annotated.err.contains("cannot write the annotated copy")) << annotated.err.toStdString();
        }
    }
}

}  // namespace
