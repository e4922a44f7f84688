#pragma once
// The warm office as the process that converts letters sees it: one quillmarks-pdf-worker
// (pdf_worker.cpp) started at the first letter and kept for the next ones, with a profile of its
// own in a temporary folder (never the user's LibreOffice profile, so it works while the user's
// LibreOffice is open). A converter that passes its time limit is killed, one that dies is let
// go; either way the letter in hand has no PDF and the next letter starts another converter.
// One letter at a time, from one thread.
#include <QString>
#include <QTemporaryDir>
#include <memory>

class QProcess;

namespace qm::office {

struct WarmOfficeOptions {
    QString installDir;            // the office's program folder (libmergedlo.so)
    QString program;               // the converter; empty: PdfWorkerProgram()
    int startLimitMs = 120000;     // to start the office
    int convertLimitMs = 60000;    // to convert one letter
};

// Makes `profileDir` a LibreOffice user installation that the office at `installDir` takes for
// one it has started with before: a profile it has never seen makes it run its graphics
// self-tests first, which take many seconds. False when the folder cannot be made.
bool PrepareProfile(const QString& profileDir, const QString& installDir);

// The converter's program: beside the running program (the build's bin folder), else in the
// package's private folder (libexec/quillmarks beside bin); empty when neither holds it.
QString PdfWorkerProgram();

// The folder a WarmOffice keeps its converters' profiles in is named for the process that owns
// it ("quillmarks-office-PID-XXXXXX" in the temporary folder). An owner killed outright (kill -9,
// a batch killed with its workers) cannot remove its own; the next WarmOffice to start removes,
// from `tempDir`, every such folder of this user whose process is gone.
void RemoveLeftProfiles(const QString& tempDir);

class WarmOffice {
public:
    explicit WarmOffice(WarmOfficeOptions options);
    ~WarmOffice();
    WarmOffice(const WarmOffice&) = delete;
    WarmOffice& operator=(const WarmOffice&) = delete;

    struct Outcome {
        bool written = false;
        // The office cannot start here at all (no converter program, no LibreOfficeKit, a start
        // that failed): another way of converting is wanted, for this letter and the next.
        bool unavailable = false;
        QString problem;  // why there is no PDF
    };
    // Converts the letter into the PDF at `pdf`, saved whole or not at all.
    Outcome Convert(const QString& letter, const QString& pdf);

    // How many converters this object started (the first, and each replacement).
    int starts() const { return starts_; }

private:
    bool Start(QString& problem);
    // One answer line within the deadline; empty when the converter ended or ran out of time.
    QString ReadLine(int limitMs, bool& timedOut);
    void Stop();

    WarmOfficeOptions options_;
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    QString unavailable_;
    int starts_ = 0;
    int converted_ = 0;
};

}  // namespace qm::office
