#pragma once
// The lines between quillmarks3 run-worker and the process that started it (the many-patient
// run, quillmarks3 serve): one JSON object a line each way, one answer per request, in order.
//
//   fill  {"patient": ID, "out": PATH}           the worker's template, saved as PATH
//         {"patient": ID, "template": PATH}      that template, saved beside it (FilledCopyPath)
//   file  {"call": "AddToPtRecord", "patient": ID, "values": [5 × text, number or truth value]}
//
// A fill is answered with its LetterResult, a filing with whether the host filed it or the error
// it failed with.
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

QJsonObject LetterAnswer(const LetterResult& result);
LetterResult LetterFromAnswer(const QJsonObject& answer);

struct FilingAnswer {
    bool filed = false;
    std::optional<ErrorInfo> error;  // set when the filing threw
};
QJsonObject FilingAnswerLine(const FilingAnswer& answer);
FilingAnswer FilingFromAnswer(const QJsonObject& answer);

}  // namespace qm
