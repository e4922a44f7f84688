// quillmarks3 upgrade without a window: real letters converted by the installed program against a
// stand-in host named by a registry file, one line per letter, and the exit status.
#include "letters.h"
#include "platform/hostcom/host_messenger.h"
#include "platform/registry/registry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Outcome {
    int status = -1;
    QString out, err;
};

class UpgradeCommand : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    QString path(const QString& name) const { return dir.filePath(name); }

    void SetUp() override {
        QDir d(dir.path());
        for (const char* folder : {"host", "shared/WordProc/TEMPLATE", "letters", "out"}) d.mkpath(QLatin1String(folder));
        QFile source(path(QStringLiteral("shared/WordProc/TEMPLATE/MMRefer.txt")));
        ASSERT_TRUE(source.open(QIODevice::WriteOnly));
        source.write("Surname,Forename\r\n");
        source.close();
        registry::RegFile reg;
        const QString key = QStringLiteral("Software\\NelviaSystem");
        reg.SetString(registry::HKEY_LOCAL_MACHINE, key, QStringLiteral("SystemInformationPath"), path(QStringLiteral("host")));
        reg.SetString(registry::HKEY_LOCAL_MACHINE, key, QStringLiteral("SharedDrivePath"), path(QStringLiteral("shared")));
        reg.SetDword(registry::HKEY_LOCAL_MACHINE, key, QStringLiteral("RegistrySequence"), 480);
        ASSERT_TRUE(reg.Save(path(QStringLiteral("registry.reg"))));
        env.insert(QStringLiteral("QUILLMARKS_REGISTRY"), path(QStringLiteral("registry.reg")));
        // A session's private runtime folder, so that a window program starts without a warning.
        d.mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(path(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        LogIn(true);
        wptest::writeZip(path(QStringLiteral("Master Quillmarks.docm")), wptest::MasterTemplate());
        wptest::writeZip(path(QStringLiteral("letters/Referral (old).docx")), wptest::ReferralLetter());
        wptest::writeZip(path(QStringLiteral("letters/Referral.docx")), wptest::basicDocx(wptest::para("Dear Doctor")));
    }

    void LogIn(bool in) {
        hostcom::HostState state;
        if (in) state.windows = hostcom::LoggedInWindows();
        hostcom::SaveHostState(path(QStringLiteral("host")), state);
    }

    Outcome Run(const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(QM_BIN_DIR "/quillmarks3"), QStringList{QStringLiteral("upgrade")} + args);
        p.waitForFinished(300000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    QStringList OutFiles() const { return QDir(path(QStringLiteral("out"))).entryList(QDir::Files, QDir::Name); }
};

TEST_F(UpgradeCommand, BadCommandLinesAreRefusedWithAClearLineAndNothingWritten) {
    struct Case {
        QStringList args;
        int status;
        const char* firstLine;
    } cases[] = {
        {{"--help"}, 0, "usage: quillmarks3 upgrade [MASTER]"},
        {{"--save-to", "out", "letters/Referral.docx"}, 1, "quillmarks3 upgrade: --save-to needs --master"},
        {{"--master", "letters/Referral.docx", "letters/Referral.docx"}, 1,
         "quillmarks3 upgrade: --master, --suffix, --docm and --remove-fields convert without a window and need --save-to"},
        {{"--master", "registry.reg", "--save-to", "out", "letters/Referral.docx"}, 1,
         "quillmarks3 upgrade: the master template registry.reg is not a .doc, .docx or .docm file"},
        {{"--master", "Master Quillmarks.docm", "--save-to", "nowhere", "letters/Referral.docx"}, 1,
         "quillmarks3 upgrade: no folder nowhere to save to"},
        {{"--master", "Master Quillmarks.docm", "--save-to", "out"}, 1,
         "quillmarks3 upgrade: no letters given (see 'quillmarks3 upgrade --help')"},
        {{"--master", "Master Quillmarks.docm", "--save-to", "out", "letters/Missing.docx"}, 1,
         "quillmarks3 upgrade: cannot read the letter letters/Missing.docx"},
        {{"--master", "Master Quillmarks.docm", "--master", "x.docm", "--save-to", "out"}, 1,
         "quillmarks3 upgrade: --master may be given only once"},
        {{"--master", "Master Quillmarks.docm", "--save-to", "out", "--colour", "red"}, 1,
         "quillmarks3 upgrade: unknown option --colour"},
    };
    for (const Case& c : cases) {
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.status, c.status) << c.args.join(' ').toStdString();
        const QString first = (c.status == 0 ? o.out : o.err).section(QLatin1Char('\n'), 0, 0);
        EXPECT_EQ(first, QString::fromUtf8(c.firstLine)) << c.args.join(' ').toStdString();
    }
    EXPECT_TRUE(OutFiles().isEmpty());
}

TEST_F(UpgradeCommand, LettersAreConvertedOneLineEachAndAFailureIsNamed) {
    QFile broken(path(QStringLiteral("letters/Broken.docx")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a package");
    broken.close();
    LogIn(false);
    const QStringList args = {"--master=Master Quillmarks.docm", "--save-to", "out", "--suffix", "Quillmarks3x3", "--docm",
                              "--remove-fields", "letters/Referral (old).docx", "letters/Broken.docx", "letters/Referral.docx"};
    Outcome o = Run(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.startsWith(QStringLiteral("quillmarks3 upgrade: Please Login to Nelvia"))) << o.err.toStdString();
    EXPECT_TRUE(OutFiles().isEmpty());

    LogIn(true);
    o = Run(args);
    EXPECT_EQ(o.status, 3) << o.err.toStdString();
    const QStringList lines = o.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << o.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("converted %1 -> %2")
                            .arg(path(QStringLiteral("letters/Referral (old).docx")), path(QStringLiteral("out/Referral (Quillmarks3x3).docm"))));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("not converted %1: ").arg(path(QStringLiteral("letters/Broken.docx")))));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("converted %1").arg(path(QStringLiteral("letters/Referral.docx")))));
    EXPECT_TRUE(o.err.contains(QStringLiteral("1 of 3 letter(s) not converted")));
    EXPECT_EQ(OutFiles(), QStringList({"Referral (Quillmarks3x3).docm", "Referral(Quillmarks3x3).docm"}));
    const wptest::Parts out = wptest::readZip(path(QStringLiteral("out/Referral (Quillmarks3x3).docm")));
    EXPECT_TRUE(out.count("word/vbaProject.bin"));
    EXPECT_EQ(out.at("word/document.xml").find("ffData"), std::string::npos) << "--remove-fields answered the question";
    EXPECT_EQ(out.at("word/document.xml").find("w:name=\"Reason\""), std::string::npos);
}

TEST_F(UpgradeCommand, ALegacyDocLetterIsReadThroughLibreOfficeWithoutWritingBesideIt) {
    // Without LibreOffice the letter is refused, naming what is missing.
    QFile legacy(path(QStringLiteral("letters/Old referral.doc")));
    ASSERT_TRUE(legacy.open(QIODevice::WriteOnly));
    legacy.write(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0'));
    legacy.close();
    env.insert(QStringLiteral("QUILLMARKS_SOFFICE"), path(QStringLiteral("no-such-office")));
    Outcome o = Run({"--master", "Master Quillmarks.docm", "--save-to", "out", "letters/Old referral.doc"});
    EXPECT_EQ(o.status, 3);
    EXPECT_TRUE(o.out.contains(QStringLiteral("LibreOffice (soffice) is needed to read it and is not installed"))) << o.out.toStdString();

    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty()) GTEST_SKIP() << "soffice is not installed";
    env.remove(QStringLiteral("QUILLMARKS_SOFFICE"));
    QProcess convert;
    convert.start(office, {QStringLiteral("-env:UserInstallation=file://") + path(QStringLiteral("profile")), QStringLiteral("--headless"),
                           QStringLiteral("--convert-to"), QStringLiteral("doc"), QStringLiteral("--outdir"), path(QStringLiteral("letters")),
                           path(QStringLiteral("letters/Referral.docx"))});
    ASSERT_TRUE(convert.waitForFinished(180000));
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("letters/Referral.docx"))));
    const QStringList before = QDir(path(QStringLiteral("letters"))).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    o = Run({"--master", "Master Quillmarks.docm", "--save-to", "out", "letters/Referral.doc"});
    EXPECT_EQ(o.status, 0) << o.out.toStdString() << o.err.toStdString();
    EXPECT_EQ(OutFiles(), QStringList({"Referral.docx"}));
    EXPECT_EQ(QDir(path(QStringLiteral("letters"))).entryList(QDir::Files | QDir::Hidden, QDir::Name), before);
    EXPECT_NE(wptest::readZip(path(QStringLiteral("out/Referral.docx"))).at("word/document.xml").find("Dear Doctor"), std::string::npos);
}

TEST_F(UpgradeCommand, TheExampleLettersBecomeTemplatesThatLibreOfficeShowsInOrder) {
    const QString examples = QStringLiteral(QM_SOURCE_DIR "/examples/upgrade/");
    const Outcome o = Run({"--master", examples + "Master Quillmarks.docm", "--save-to", "out", "--suffix", "Quillmarks3x3",
                           "--docm", "--remove-fields", examples + "Practice letter.docx", examples + "Sick note (old).docx"});
    ASSERT_EQ(o.status, 0) << o.out.toStdString() << o.err.toStdString();
    EXPECT_EQ(OutFiles(), QStringList({"Practice letter(Quillmarks3x3).docm", "Sick note (Quillmarks3x3).docm"}));
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (office.isEmpty() || pdftotext.isEmpty()) GTEST_SKIP() << "soffice or pdftotext is not installed";
    QProcess convert;
    convert.start(office, {QStringLiteral("-env:UserInstallation=file://") + path(QStringLiteral("profile")), QStringLiteral("--headless"),
                           QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"), path(QStringLiteral("pdf")),
                           path(QStringLiteral("out/Practice letter(Quillmarks3x3).docm"))});
    ASSERT_TRUE(convert.waitForFinished(180000));
    QProcess text;
    text.start(pdftotext, {QStringLiteral("-layout"), path(QStringLiteral("pdf/Practice letter(Quillmarks3x3).pdf")), QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString page = QString::fromUtf8(text.readAllStandardOutput()).simplified();
    // The master's header Quillmarks, the letter's words in order, the master's footer; the form
    // field's text went with it.
    int at = 0;
    for (const char* words : {"Practice.name", "Riverside Surgery, 4 Mill Lane", "Dear «Title» «Surname»,",
                              "Your review appointment is with at the surgery.", "urine test.", "Yours sincerely,",
                              "Practice Manager", "Patient.name"}) {
        const int found = page.indexOf(QString::fromUtf8(words), at);
        EXPECT_GE(found, 0) << words << " in " << page.toStdString();
        if (found >= 0) at = found;
    }
    EXPECT_FALSE(page.contains(QStringLiteral("Dr Hale")));
}

TEST_F(UpgradeCommand, TheWindowNeedsADisplay) {
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const Outcome o = Run({});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.startsWith(QStringLiteral("quillmarks3 upgrade: the updater window needs a display"))) << o.err.toStdString();
}

}  // namespace
