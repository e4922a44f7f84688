#pragma once
// The lines between quillmarks3 run-worker and the process that started it (the many-patient
// run, quillmarks3 serve): one JSON object a line each way, one answer per request, in order.
//
//   fill  {"patient": ID, "out": PATH}           the worker's template, saved as PATH
//         {"patient": ID, "template": PATH}      that template, saved beside it (FilledCopyPath)
//   file  {"call": "AddToPtRecord", "patient": ID, "values": [5 × text, number or truth value]}
//
// A fill may add "pdf": "warm" or "any": the saved letter's PDF beside it too, made by the
// worker's warm office (pdf_output.h); with "warm" a worker whose office cannot start leaves the
// PDF to its parent ("pdfUnavailable"), with "any" it starts LibreOffice for the letter instead.
//
// A fill is answered with its LetterResult (and "pdf" / "pdfProblem" / "pdfUnavailable" /
// "pdfNotice" when a PDF was asked), a filing with whether the host filed it or the error it
// failed with.
#include "server/automation/letter_fill.h"

#include <QJsonObject>
#include <QVariant>
#include <array>
#include <cstdint>
#include <optional>

namespace qm {

QJsonObject LetterRequest(std::int32_t patient, const QString& outPath);
QJsonObject FilledCopyRequest(const QString& templatePath, std::int32_t patient);
QJsonObject FilingRequestLine(std::int32_t patient, const std::array<QVariant, 5>& values);

enum class PdfWanted { No, WarmOnly, Any };
QJsonObject WithPdf(QJsonObject fillRequest, PdfWanted wanted);
PdfWanted PdfWantedBy(const QJsonObject& fillRequest);

// What became of a letter's PDF.
struct PdfAnswer {
    QString pdf;               // written here; empty when not
    QString problem;           // why not
    bool unavailable = false;  // no warm office in the worker: the parent makes it
    QString notice;            // the worker's office cannot start, and why
};
void AddPdfAnswer(QJsonObject& letterAnswer, const PdfAnswer& pdf);
PdfAnswer PdfFromAnswer(const QJsonObject& letterAnswer);

QJsonObject LetterAnswer(const LetterResult& result);
LetterResult LetterFromAnswer(const QJsonObject& answer);

struct FilingAnswer {
    bool filed = false;
    std::optional<ErrorInfo> error;  // set when the filing threw
};
QJsonObject FilingAnswerLine(const FilingAnswer& answer);
FilingAnswer FilingFromAnswer(const QJsonObject& answer);

}  // namespace qm
