#include "server/automation/batch_report.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace qm {

namespace {

bool EndsWith(const QString& path, const char* suffix) {
    return path.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

}  // namespace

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
        field.replace(QLatin1String("\""), QLatin1String("\"\""));
        field = QLatin1Char('"') + field + QLatin1Char('"');
    }
    return field;
}

bool BatchReport::Open(const QString& path, QString& problem) {
    json_ = EndsWith(path, ".json");
    file_ = std::make_unique<QFile>(path);
    if (!file_->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        problem = QStringLiteral("cannot write the report %1: %2").arg(path, file_->errorString());
        file_.reset();
        return false;
    }
    file_->write(json_ ? "{\"letters\": [\n" : "patient,surname,status,errors,unanswered,letter,pdf,message\r\n");
    return true;
}

void BatchReport::Release(const std::function<void(BatchEntry&)>& complete) {
    holding_ = false;
    for (BatchEntry& e : held_) {
        if (complete) complete(e);
        Add(e);
    }
    held_.clear();
}

void BatchReport::Add(const BatchEntry& e) {
    if (!file_) return;
    if (holding_) {
        held_.push_back(e);
        return;
    }
    if (json_) {
        const QJsonObject o{{QStringLiteral("patient"), e.patient},   {QStringLiteral("surname"), e.surname},
                            {QStringLiteral("status"), e.status},     {QStringLiteral("errors"), e.errors},
                            {QStringLiteral("unanswered"), e.unanswered}, {QStringLiteral("letter"), e.letter},
                            {QStringLiteral("pdf"), e.pdf},           {QStringLiteral("message"), e.message}};
        if (!first_) file_->write(",\n");
        file_->write("  " + QJsonDocument(o).toJson(QJsonDocument::Compact));
    } else {
        const QStringList fields{QString::number(e.patient), CsvField(e.surname), e.status, QString::number(e.errors),
                                 QString::number(e.unanswered), CsvField(e.letter), CsvField(e.pdf), CsvField(e.message)};
        file_->write(fields.join(QLatin1Char(',')).toUtf8() + "\r\n");
    }
    first_ = false;
}

bool BatchReport::Close(const BatchSummary& s) {
    if (!file_) return true;
    Release({});
    if (json_) {
        const QJsonObject o{{QStringLiteral("filled"), s.filled},
                            {QStringLiteral("with_errors"), s.withErrors},
                            {QStringLiteral("failed"), s.failed},
                            {QStringLiteral("not_run"), s.notRun},
                            {QStringLiteral("with_unanswered"), s.withUnanswered}};
        file_->write(first_ ? "" : "\n");
        file_->write("], \"summary\": " + QJsonDocument(o).toJson(QJsonDocument::Compact) + "}\n");
    }
    const bool ok = file_->error() == QFileDevice::NoError && file_->flush();
    file_->close();
    file_.reset();
    return ok;
}

}  // namespace qm
