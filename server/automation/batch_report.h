#pragma once
// The report of a many-patient run, one entry per patient asked for, written as the letters are
// done (the run keeps nothing of a letter once it is written here): CSV or JSON by the file's
// extension.
#include <QFile>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qm {

struct BatchEntry {
    std::int32_t patient = 0;
    QString surname;
    QString status;  // "filled", "errors", "failed", "aborted" or "not run"
    int errors = 0;       // errors passed over while filling
    int unanswered = 0;   // Quillmarks left as written in the letter
    QString letter;       // the letter's path; empty when none was written
    QString pdf;          // its PDF's path; empty when none was made
    QString message;      // why, when not filled cleanly
};

struct BatchSummary {
    int filled = 0, withErrors = 0, failed = 0, notRun = 0, withUnanswered = 0;
};

class BatchReport {
public:
    // Why `path` cannot take a report (its extension is not .csv or .json); empty when it can.
    static QString PathProblem(const QString& path);

    // Opens the file (made anew) and writes the head; false with `problem` set when it cannot.
    bool Open(const QString& path, QString& problem);
    bool IsOpen() const { return file_ != nullptr; }
    // Entries held back until Release: their PDFs are made only once every letter is written.
    void HoldBack() { holding_ = true; }
    void Add(const BatchEntry& entry);
    // Writes the held entries, each first given to `complete`.
    void Release(const std::function<void(BatchEntry&)>& complete);
    // Writes the tail (JSON: the summary) and closes; false when the file could not be written whole.
    bool Close(const BatchSummary& summary);

    // A CSV field: quoted when it must be, and a text a spreadsheet would take as a formula
    // (starting with = + - @ or a tab) led by an apostrophe.
    static QString CsvField(const QString& text);

private:
    std::unique_ptr<QFile> file_;
    bool json_ = false;
    bool first_ = true;
    bool holding_ = false;
    std::vector<BatchEntry> held_;
};

}  // namespace qm
