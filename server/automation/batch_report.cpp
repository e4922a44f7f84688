/*
 * Keeps the report's entries as ready-made text in memory and rewrites the whole file from it at
 * each save. Open picks the format and proves the path writable, Add appends an entry and saves if
 * enough time has passed, and Close writes the final state. When entries are held back, Add also
 * keeps the originals, from which Release rebuilds the text; HoldBack must therefore come before
 * the first Add, or earlier entries would drop out.
 */
#include "server/automation/batch_report.h"

#include "platform/core/save_file.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>

namespace qm {

namespace {

bool EndsWith(const QString& path, const char* suffix) {
    return path.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

const char kCsvHead[] = "patient,surname,status,errors,unanswered,letter,pdf,message\r\n";

}  // namespace

// An "aborted" entry falls into the last branch and counts as failed. Unanswered is counted on top
// of the status, so one letter can add to two totals.
void BatchSummary::Count(const BatchEntry& e) {
    if (e.status == QLatin1String("filled")) ++filled;
    else if (e.status == QLatin1String("errors")) ++withErrors;
    else if (e.status == QLatin1String("not run")) ++notRun;
    else ++failed;
    if (e.unanswered > 0) ++withUnanswered;
}

QString BatchReport::PathProblem(const QString& path) {
    if (EndsWith(path, ".csv") || EndsWith(path, ".json")) return {};
    return QStringLiteral("the report %1 needs a .csv or .json name (its format follows the name)").arg(path);
}

QString BatchReport::CsvField(const QString& text) {
    QString field = text;
    // Surnames and messages come from the host: a spreadsheet opening the report must not run them.
    if (!field.isEmpty() && QStringLiteral("=+-@\t\r").contains(field.front())) field.prepend(QLatin1Char('\''));
    if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) || field.contains(QLatin1Char('\n')) ||
        field.contains(QLatin1Char('\r'))) {
        // Inner quotes are doubled before the outer pair goes on, or the outer ones would be
        // doubled too.
        field.replace(QLatin1String("\""), QLatin1String("\"\""));
        field = QLatin1Char('"') + field + QLatin1Char('"');
    }
    return field;
}

bool BatchReport::Open(const QString& path, QString& problem) {
    path_ = path;
    json_ = EndsWith(path, ".json");
    // This first write needs path_ and json_ already set. On failure path_ is cleared, so IsOpen
    // is false and later Add and Close calls do nothing.
    if (!Write({}, false)) {
        problem = QStringLiteral("cannot write the report %1: %2").arg(path, writeProblem_);
        path_.clear();
        return false;
    }
    return true;
}

QByteArray BatchReport::Line(const BatchEntry& e) const {
    if (json_) {
        const QJsonObject o{{QStringLiteral("patient"), e.patient},   {QStringLiteral("surname"), e.surname},
                            {QStringLiteral("status"), e.status},     {QStringLiteral("errors"), e.errors},
                            {QStringLiteral("unanswered"), e.unanswered}, {QStringLiteral("letter"), e.letter},
                            {QStringLiteral("pdf"), e.pdf},           {QStringLiteral("message"), e.message}};
        // The comma leads the entry and depends on lines_ being empty or not, so each result must
        // be appended before Line is called again.
        return (lines_.isEmpty() ? "  " : ",\n  ") + QJsonDocument(o).toJson(QJsonDocument::Compact);
    }
    const QStringList fields{QString::number(e.patient), CsvField(e.surname), e.status, QString::number(e.errors),
                             QString::number(e.unanswered), CsvField(e.letter), CsvField(e.pdf), CsvField(e.message)};
    return fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
}

void BatchReport::Add(const BatchEntry& e) {
    if (!IsOpen()) return;
    sofar_.Count(e);
    if (holding_) {
        held_.push_back(e);
        BatchEntry shown = e;
        // Only the copy shown in the file loses its PDF; the held entry keeps it for Release.
        shown.pdf.clear();
        lines_ += Line(shown);
    } else {
        lines_ += Line(e);
    }
    dirty_ = true;
    WriteIfDue();
}

void BatchReport::Release(const std::function<void(BatchEntry&)>& complete) {
    if (!holding_) return;
    holding_ = false;
    // Must be emptied before the loop, or the first JSON entry would start with a comma. Nothing
    // is saved here: the dirty flag leaves that to the next write. Entries are not counted again,
    // so sofar_ stays as Add left it.
    lines_.clear();
    for (BatchEntry& e : held_) {
        if (complete) complete(e);
        lines_ += Line(e);
    }
    held_.clear();
    dirty_ = true;
}

void BatchReport::WriteIfDue() {
    if (!IsOpen() || !dirty_) return;
    // After a write of 50 ms the next waits until 200 ms have passed, so writing takes 50 of every
    // 250 ms. Failed writes are timed too, which spaces out the retries.
    if (sinceWrite_.isValid() && sinceWrite_.nsecsElapsed() < 4 * lastWriteNs_) return;
    Write(sofar_, false);
}

bool BatchReport::Write(const BatchSummary& s, bool complete) {
    QByteArray bytes;
    if (json_) {
        const QJsonObject summary{{QStringLiteral("filled"), s.filled},
                                  {QStringLiteral("with_errors"), s.withErrors},
                                  {QStringLiteral("failed"), s.failed},
                                  {QStringLiteral("not_run"), s.notRun},
                                  {QStringLiteral("with_unanswered"), s.withUnanswered}};
        bytes = "{\"letters\": [\n" + lines_ + (lines_.isEmpty() ? "" : "\n") + "], \"summary\": " +
                QJsonDocument(summary).toJson(QJsonDocument::Compact) + ", \"complete\": " +
                (complete ? "true" : "false") + "}\n";
    } else {
        // CSV has no place for the summary or the complete flag; both go into JSON alone.
        bytes = kCsvHead + lines_;
    }
    QElapsedTimer took;
    took.start();
    const int err = platform::SaveFileAtomically(path_, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    lastWriteNs_ = took.nsecsElapsed();
    sinceWrite_.start();
    if (err != 0) {
        // Left dirty: the next letter tries again, and Close says whether the end was written.
        writeProblem_ = QString::fromLocal8Bit(std::strerror(err));
        return false;
    }
    dirty_ = false;
    return true;
}

bool BatchReport::Close(const BatchSummary& summary) {
    if (!IsOpen()) return true;
    Release({});
    // Written even when nothing is dirty, since the final summary and "complete": true are not in
    // the file yet.
    const bool written = Write(summary, true);
    path_.clear();
    return written;
}

}  // namespace qm
