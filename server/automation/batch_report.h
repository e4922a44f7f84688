#pragma once
// The report of a many-patient run, one entry per patient asked for, CSV or JSON by the file's
// extension. It is a whole file at every moment: each update is written to a temporary file in
// the report's folder and renamed into place (platform/core/save_file.h), never through a link
// at its name, with the mode a letter would get. It is updated as letters finish, so a batch
// killed at any moment leaves a valid report of what it had done (a JSON report then says
// "complete": false).
#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <functional>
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
    void Count(const BatchEntry& entry);
};

class BatchReport {
public:
    // Why `path` cannot take a report (its extension is not .csv or .json); empty when it can.
    static QString PathProblem(const QString& path);

    // Puts an empty report at `path` (the old one, if any, is replaced only by a whole file);
    // false with `problem` set when it cannot be written.
    bool Open(const QString& path, QString& problem);
    bool IsOpen() const { return !path_.isEmpty(); }
    // PDFs are made only once every letter is written: until Release, entries name none.
    void HoldBack() { holding_ = true; }
    void Add(const BatchEntry& entry);
    // Gives each held entry to `complete` (its PDF made or not) and writes them as they are now.
    void Release(const std::function<void(BatchEntry&)>& complete);
    // Writes the report if entries were added since the last write, unless the last write was
    // just now: the writes take at most a fifth of the batch's time however long the report.
    void WriteIfDue();
    // Writes the report whole, with `summary`; false when it could not be written.
    bool Close(const BatchSummary& summary);

    // A CSV field: quoted when it must be, and a text a spreadsheet would take as a formula
    // (starting with = + - @ or a tab) led by an apostrophe.
    static QString CsvField(const QString& text);

private:
    QByteArray Line(const BatchEntry& entry) const;
    bool Write(const BatchSummary& summary, bool complete);

    QString path_;
    bool json_ = false;
    bool holding_ = false;
    bool dirty_ = false;
    QByteArray lines_;                // the entries written so far, each a line
    std::vector<BatchEntry> held_;    // waiting for their PDFs
    BatchSummary sofar_;
    QElapsedTimer sinceWrite_;
    qint64 lastWriteNs_ = 0;
    QString writeProblem_;
};

}  // namespace qm
