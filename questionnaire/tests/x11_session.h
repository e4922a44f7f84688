#pragma once
// A private X server (Xvfb) for one test, with xdotool to find windows and press keys and xclip
// to read the clipboard as another program would. Skips the test where a tool is missing.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

namespace qm::testing {

struct Ran {
    int exitCode = -1;
    QString out;
    QString err;
};

class X11Session : public ::testing::Test {
protected:
    QProcess xvfb;
    QString display;
    // The environment for programs on this display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The screen, and more options for the server (such as -dpi), set before SetUp runs.
    QString screen = QStringLiteral("1024x768x24");
    QStringList serverOptions;

    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "xclip"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        xvfb.start(QStringLiteral("Xvfb"), QStringList{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                       QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")} +
                                               serverOptions);
        QElapsedTimer timer;
        timer.start();
        QByteArray number;
        while (!number.endsWith('\n') && timer.elapsed() < 15000) {
            xvfb.waitForReadyRead(200);
            number += xvfb.readAllStandardOutput();
        }
        ASSERT_TRUE(number.endsWith('\n')) << "Xvfb did not start";
        display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("XAUTHORITY"));
    }

    void TearDown() override {
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            if (!xvfb.waitForFinished(5000)) xvfb.kill();
            xvfb.waitForFinished(5000);
        }
    }

    Ran Run(const QString& program, const QStringList& arguments) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, arguments);
        Ran ran;
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished();
            return ran;
        }
        ran.exitCode = p.exitCode();
        ran.out = QString::fromUtf8(p.readAllStandardOutput());
        ran.err = QString::fromUtf8(p.readAllStandardError());
        return ran;
    }

    // The id of a shown window whose title matches, other than `previous`; empty after a timeout.
    QString WaitForWindow(const QString& titlePattern, const QString& previous = QString()) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            Ran found = Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                        QStringLiteral("--name"), titlePattern});
            for (const QString& id : found.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                if (id != previous) return id;
            QThread::msleep(100);
        }
        return QString();
    }

    // The titles of the shown windows, for failure messages.
    std::string VisibleWindows() {
        Ran found = Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                    QStringLiteral("--name"), QStringLiteral(".")});
        QStringList titles;
        for (const QString& id : found.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            titles << id + QLatin1Char(' ') +
                          Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id}).out.trimmed();
        return ("shown: [" + titles.join(QStringLiteral("; ")) + "]").toStdString();
    }

    // Focuses the window and types the key there, as a person at the keyboard would.
    bool Press(const QString& window, const QString& key) {
        return Run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window,
                                               QStringLiteral("key"), key})
                   .exitCode == 0;
    }

    QString ClipboardText() {
        return Run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")})
            .out;
    }

    // A live process on this display whose arguments include `argument`; 0 when there is none.
    qint64 ProcessWithArgument(const QByteArray& argument) {
        const QByteArray displayEntry = "DISPLAY=" + display.toLatin1();
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool isPid = false;
            qint64 pid = entry.toLongLong(&isPid);
            if (!isPid) continue;
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!cmdline.open(QIODevice::ReadOnly) || !environ.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
                continue;
            QList<QByteArray> args = cmdline.readAll().split('\0');
            QList<QByteArray> vars = environ.readAll().split('\0');
            QByteArray state = stat.readAll();
            bool zombie = state.mid(state.lastIndexOf(')') + 2, 1) == "Z";
            if (!zombie && args.contains(argument) && vars.contains(displayEntry)) return pid;
        }
        return 0;
    }
};

}  // namespace qm::testing
