/*
 * Turns requests, letter results, PDF outcomes and filing results into JSON objects and back, so
 * that both ends of the worker's pipe share one set of key names. The functions come in pairs, one
 * writing and one reading, and a key changed in one has to change in the other. Readers do not
 * report errors: a missing key or a value of the wrong type gives an empty text, zero, false or an
 * empty list. PDF details are added to a fill request or its answer afterwards, so a letter
 * without a PDF carries none of those keys.
 */
#include "server/automation/worker_protocol.h"

#include <QJsonArray>

namespace qm {

namespace {

// These words travel between processes and EndedNamed compares against them, so each must stay
// distinct. The return after the switch covers a value outside the enumeration.
const char* EndedName(LetterResult::Ended ended) {
    switch (ended) {
    case LetterResult::Ended::Saved: return "saved";
    case LetterResult::Ended::CannotOpen: return "cannot-open";
    case LetterResult::Ended::RunFailed: return "failed";
    case LetterResult::Ended::CannotSave: return "cannot-save";
    case LetterResult::Ended::Aborted: return "aborted";
    case LetterResult::Ended::NoPatient: return "no-patient";
    }
    return "failed";
}

LetterResult::Ended EndedNamed(const QString& name) {
    // RunFailed is left out of the list because it is the fallback: "failed", an unknown word and
    // a missing one all end there. An outcome added to the enumeration has to be added here too,
    // or it is read back as a failed run.
    for (const auto ended : {LetterResult::Ended::Saved, LetterResult::Ended::CannotOpen, LetterResult::Ended::CannotSave,
                             LetterResult::Ended::Aborted, LetterResult::Ended::NoPatient})
        if (name == QLatin1String(EndedName(ended))) return ended;
    return LetterResult::Ended::RunFailed;
}

QJsonObject ErrorObject(const ErrorInfo& error) {
    // The number goes out as a 64-bit integer, so codes such as 0x80004005 keep their value and
    // sign.
    return {{QStringLiteral("number"), static_cast<qint64>(error.number)}, {QStringLiteral("description"), error.description}};
}

ErrorInfo ErrorFrom(const QJsonObject& o) {
    return {o.value(QStringLiteral("number")).toInteger(), o.value(QStringLiteral("description")).toString()};
}

}  // namespace

QJsonObject WithPdf(QJsonObject fillRequest, PdfWanted wanted) {
    // For No the key is left out altogether, and PdfWantedBy reads its absence as No again. The
    // request comes in by value, so the caller's own object is unchanged.
    if (wanted != PdfWanted::No)
        fillRequest.insert(QStringLiteral("pdf"), wanted == PdfWanted::Any ? QStringLiteral("any") : QStringLiteral("warm"));
    return fillRequest;
}

PdfWanted PdfWantedBy(const QJsonObject& fillRequest) {
    const QString pdf = fillRequest.value(QStringLiteral("pdf")).toString();
    // Any other word also counts as No, so a misspelt wish gives a letter without a PDF and no
    // error.
    return pdf == QLatin1String("any") ? PdfWanted::Any : pdf == QLatin1String("warm") ? PdfWanted::WarmOnly : PdfWanted::No;
}

void AddPdfAnswer(QJsonObject& letterAnswer, const PdfAnswer& pdf) {
    // Only the parts that say something are written. An empty text or a false flag is what the
    // reader assumes for a missing key, so nothing is lost.
    if (!pdf.pdf.isEmpty()) letterAnswer.insert(QStringLiteral("pdf"), pdf.pdf);
    if (!pdf.problem.isEmpty()) letterAnswer.insert(QStringLiteral("pdfProblem"), pdf.problem);
    if (pdf.unavailable) letterAnswer.insert(QStringLiteral("pdfUnavailable"), true);
    if (!pdf.notice.isEmpty()) letterAnswer.insert(QStringLiteral("pdfNotice"), pdf.notice);
}

PdfAnswer PdfFromAnswer(const QJsonObject& letterAnswer) {
    // The values fill PdfAnswer by position, in the order its fields are declared; three of them
    // are texts, so a swap would still compile.
    return {letterAnswer.value(QStringLiteral("pdf")).toString(), letterAnswer.value(QStringLiteral("pdfProblem")).toString(),
            letterAnswer.value(QStringLiteral("pdfUnavailable")).toBool(),
            letterAnswer.value(QStringLiteral("pdfNotice")).toString()};
}

QJsonObject LetterRequest(std::int32_t patient, const QString& outPath) {
    // The key beside the patient tells the two fills apart: "out" names where to save the letter,
    // while "template" in the next function names what to fill.
    return {{QStringLiteral("patient"), patient}, {QStringLiteral("out"), outPath}};
}

QJsonObject FilledCopyRequest(const QString& templatePath, std::int32_t patient) {
    return {{QStringLiteral("patient"), patient}, {QStringLiteral("template"), templatePath}};
}

QJsonObject FilingRequestLine(std::int32_t patient, const std::array<QVariant, 5>& values) {
    QJsonArray list;
    // All five places are sent, since the values are known by position only. An unset value
    // becomes JSON null and holds its place, and numbers stay numbers instead of turning into
    // text.
    for (const QVariant& v : values) list.append(QJsonValue::fromVariant(v));
    return {{QStringLiteral("call"), QStringLiteral("AddToPtRecord")}, {QStringLiteral("patient"), patient},
            {QStringLiteral("values"), list}};
}

QJsonObject LetterAnswer(const LetterResult& r) {
    // The markers left over are sent twice: as the list "left" with place and text, and as a bare
    // count under "unanswered". With two left, "unanswered" is 2 and "left" has two entries.
    QJsonArray left;
    for (const LeftQuillmark& q : r.unanswered) left.append(QJsonObject{{QStringLiteral("place"), q.place}, {QStringLiteral("text"), q.text}});
    return {{QStringLiteral("patient"), r.patient},
            {QStringLiteral("ended"), QLatin1String(EndedName(r.ended))},
            {QStringLiteral("errors"), r.errorsIgnored},
            {QStringLiteral("unanswered"), static_cast<int>(r.unanswered.size())},
            {QStringLiteral("left"), left},
            {QStringLiteral("name"), r.patientName},
            {QStringLiteral("message"), r.message},
            {QStringLiteral("error"), ErrorObject(r.error)},
            {QStringLiteral("label"), r.errorLabel},
            {QStringLiteral("letter"), r.letter}};
}

LetterResult LetterFromAnswer(const QJsonObject& a) {
    LetterResult r;
    r.patient = static_cast<std::int32_t>(a.value(QStringLiteral("patient")).toInteger());
    r.ended = EndedNamed(a.value(QStringLiteral("ended")).toString());
    r.errorsIgnored = a.value(QStringLiteral("errors")).toInt();
    // The list is rebuilt from "left"; the count is not read, so an answer carrying only
    // "unanswered" gives an empty list.
    for (const QJsonValue q : a.value(QStringLiteral("left")).toArray())
        r.unanswered.push_back({q[QStringLiteral("place")].toString(), q[QStringLiteral("text")].toString()});
    r.patientName = a.value(QStringLiteral("name")).toString();
    r.message = a.value(QStringLiteral("message")).toString();
    r.error = ErrorFrom(a.value(QStringLiteral("error")).toObject());
    r.errorLabel = a.value(QStringLiteral("label")).toString();
    r.letter = a.value(QStringLiteral("letter")).toString();
    return r;
}

QJsonObject FilingAnswerLine(const FilingAnswer& answer) {
    QJsonObject o{{QStringLiteral("filed"), answer.filed}};
    // The key is present only when the filing threw. A plain refusal is "filed" false with no
    // "error".
    if (answer.error) o.insert(QStringLiteral("error"), ErrorObject(*answer.error));
    return o;
}

FilingAnswer FilingFromAnswer(const QJsonObject& a) {
    FilingAnswer answer;
    answer.filed = a.value(QStringLiteral("filed")).toBool();
    // Presence is tested instead of content, so an error with number 0 and no description still
    // counts as one.
    if (a.contains(QStringLiteral("error"))) answer.error = ErrorFrom(a.value(QStringLiteral("error")).toObject());
    return answer;
}

}  // namespace qm
