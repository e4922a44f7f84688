/*
 * Builds an XML message for a coded entry, submits it to the host and lets go of the host
 * components afterwards. FileEntry wraps FileSteps, which settles patient, clinician and
 * consultation, attaches the messenger and calls AddFilingData twice, first to build the message
 * and then to submit it. filingXml_ carries the message between the two calls, and whether it is
 * empty decides if a new message is started. begun_ and attached_ record which host calls still
 * need their counterpart, so Release can end a filing that stopped part way.
 */
#include "server/filing/add_to_record.h"

#include "server/common/consultation_managers.h"
#include "server/common/query.h"

#include <utility>
#include <vector>

namespace qm {

namespace {

const QString kTitle = QStringLiteral("Quillmarks");
const QString kBreak = QStringLiteral("\r\n");
// Opens the root element but does not close it; AddFilingData appends the closing tag just before
// submitting.
const QString kHeader =
    QStringLiteral("<?xml version='1.0' encoding='UTF-8'?> <nelvia_filer "
                   "xmlns:xsi='http://www.w3.org/2000/10/XMLSchema-instance' "
                   "xsi:noNamespaceSchemaLocation='NelviaFiler.xsd'>");
// A response nested deeper than this is shown as it stands below that depth.
constexpr int kDeepestIndent = 64;

// Ids are written in decimal after one space.
QString IdText(std::int32_t id) { return QStringLiteral(" ") + QString::number(id); }

// Attributes keep the order of the list. Values and the read code are escaped here, so callers
// pass them raw; attribute names are written unescaped and must be plain literals.
QString DataElement(const QString& readCode, const std::vector<std::pair<const char*, QString>>& attributes) {
    QString content = XmlElement(QStringLiteral("process"), QStringLiteral("Y")) +
                      XmlElement(QStringLiteral("read_code"), XmlText(readCode));
    for (const auto& [name, value] : attributes)
        content += XmlElement(QStringLiteral("attribute"), XmlElement(QStringLiteral("name"), QLatin1String(name)) +
                                                               XmlElement(QStringLiteral("value"), XmlText(value)));
    return XmlElement(QStringLiteral("data"), content);
}

// Eats the text from the front: each pass writes one piece at this level and cuts it off, and an
// element's content is handled by a call one level deeper.
void IndentInto(QString& out, QString text, int level) {
    const QString pad(level, QLatin1Char(' '));
    for (text = text.trimmed(); !text.isEmpty();) {
        // Bounds the recursion, since the nesting depth comes from the host's response.
        if (level >= kDeepestIndent) {
            out += pad + text + kBreak;
            return;
        }
        if (!text.startsWith(QLatin1Char('<'))) {
            // Text outside any element: shown on its own line up to the next element.
            const qsizetype next = text.indexOf(QLatin1Char('<'));
            out += pad + (next < 0 ? text : text.left(next).trimmed()) + kBreak;
            text = next < 0 ? QString() : text.mid(next).trimmed();
            continue;
        }
        const qsizetype gt = text.indexOf(QLatin1Char('>'));
        // A "<" without any ">" after it cannot be split further, so the rest goes out as one
        // line.
        if (gt < 0) {
            out += pad + text + kBreak;
            return;
        }
        const QString openTag = text.left(gt + 1);
        QString name = openTag.mid(1, openTag.size() - 2);
        // Attributes must not get into the closing tag that is searched for: an opening tag "item
        // id='1'" is matched by the closing tag of "item".
        if (const qsizetype space = name.indexOf(QLatin1Char(' ')); space >= 0) name.truncate(space);
        const QString closeTag = QStringLiteral("</") + name + QStringLiteral(">");
        const qsizetype close = text.indexOf(closeTag, gt + 1);
        if (close < 0) {
            // An empty element, a closing tag or one never closed: the tag alone.
            out += pad + openTag + kBreak;
            // Goes on right behind the tag, so whatever follows an unclosed element is shown at
            // the same level, not indented under it.
            text = text.mid(gt + 1).trimmed();
            continue;
        }
        const QString content = text.mid(gt + 1, close - gt - 1);
        // An element holding just text stays on one line. An element "a" around an element "b"
        // with the text 1 gives three lines: the opening of a, the whole of b one space further
        // in, the closing of a.
        if (content.contains(QLatin1Char('<'))) {
            out += pad + openTag + kBreak;
            IndentInto(out, content, level + 1);
            out += pad + closeTag + kBreak;
        } else {
            out += pad + text.left(close + closeTag.size()) + kBreak;
        }
        text = text.mid(close + closeTag.size()).trimmed();
    }
}

}  // namespace

// Nested elements are passed as the value, so nothing is escaped here; plain text has to go
// through XmlText first.
QString XmlElement(const QString& name, const QString& value) {
    return QStringLiteral("<") + name + QStringLiteral(">") + value + QStringLiteral("</") + name + QStringLiteral(">");
}

// The ampersand must be replaced first. Done later, it would also hit the ampersands that the
// other two replacements bring in, and "<" would be escaped twice.
QString XmlText(const QString& value) {
    QString t = value;
    return t.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"));
}

QString IndentXml(const QString& textIn, int level) {
    QString text = textIn;
    // At level 0 the response's own line breaks and tabs are dropped, so the layout comes from
    // IndentInto alone. Other levels keep them.
    if (level == 0) text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).replace(QLatin1Char('\t'), QLatin1Char(' '));
    QString out;
    if (const qsizetype start = text.toLower().indexOf(QLatin1String("<?xml")); start >= 0) {
        const qsizetype end = text.indexOf(QLatin1String("?>"), start);
        if (end >= 0) {
            // Anything in front of the declaration stays on its line, and what follows starts at
            // level 0 again. Without a closing "?>" the whole text is formatted as ordinary
            // content.
            out = text.left(end + 2) + kBreak;
            text = text.mid(end + 2);
            level = 0;
        }
    }
    IndentInto(out, text, level);
    return out;
}

// Later assignments override earlier ones, so the order of the tests is the order of preference,
// with c3 ahead of c2. For patient 7, p3 = 7, c3 = 12, p2 = 9 and c2 = 30 the result is 12.
std::int32_t CombineOpenConsultation(std::int32_t& patient, std::int32_t p3, std::int32_t p2, std::int32_t c3,
                                     std::int32_t c2) {
    std::int32_t consultation = 0;
    if (patient == 0 && p2 == p3) patient = p2;
    if (p2 == patient) consultation = c2;
    if (p3 == patient) consultation = c3;
    // When both windows show the same patient, an answer of 0 must not hide the other one. With p3
    // = p2 = 7, c3 = 0 and c2 = 12, the line for p3 has just set 0, and this block brings back 12.
    if (p3 == p2) {
        if (c2 == c3) consultation = c2;
        if (c2 != 0) consultation = c2;
        if (c3 != 0) consultation = c3;
    }
    return consultation;
}

void FindOpenConsultation(const FilingContext& context, std::int32_t& patient, std::int32_t& consultation) {
    // Cleared first, so the early returns below leave 0, meaning none found.
    consultation = 0;
    std::unique_ptr<hostcom::IHostMessenger> messenger = context.createMessagingInterface();
    if (!messenger) throw platform::Error(platform::kGeneralFailure, QStringLiteral("The host's messaging component is not available"));
    const std::int32_t patientMessage = messenger->RegisterMessage(hostcom::kSelectedPatientMessage);
    const std::int32_t consultationMessage = messenger->RegisterMessage(hostcom::kOpenConsultationMessage);
    if (patientMessage <= 0) return;
    if (!CountConsultationManagers(*messenger, context.boxes)) return;

    // Asks afresh after each OK, so the user can close screens while the box is up. The loop ends
    // with a positive consultation or when the user does not choose OK.
    for (;;) {
        // Reset on each pass, so an answer from the previous round cannot stand in for a send that
        // fails now.
        std::int32_t p3 = 0, p2 = 0, c3 = 0, c2 = 0;
        // The answer is a reference to one of the four locals above, so a send fills them
        // directly.
        struct Send {
            std::int32_t message;
            const QString& name;
            std::int32_t selector;
            std::int32_t& answer;
        } sends[] = {{patientMessage, hostcom::kSelectedPatientMessage, 3, p3},
                     {patientMessage, hostcom::kSelectedPatientMessage, 2, p2},
                     {consultationMessage, hostcom::kOpenConsultationMessage, 3, c3},
                     {consultationMessage, hostcom::kOpenConsultationMessage, 2, c2}};
        // The first failed send ends the round and leaves the later answers at 0. What did arrive
        // is still combined: if the last send fails, c3 can yield the consultation.
        for (Send& s : sends) {
            if (messenger->SendToWindows(hostcom::kConsultationManager, s.message, 0, 0, s.answer, s.selector) == 0) {
                context.boxes.MessageBox(QStringLiteral("Failed to send message to Nelvia.") + kBreak +
                                             QStringLiteral("Windows Message = ") + s.name + kBreak,
                                         kTitle, int(ui::OKOnly) | int(ui::Critical));
                break;
            }
        }
        // A patient found here is kept for the following rounds, because only a patient of 0 is
        // replaced.
        consultation = CombineOpenConsultation(patient, p3, p2, c3, c2);
        if (consultation > 0) return;
        const QString text = QStringLiteral("No relevant open consultation found.") + kBreak + kBreak +
                             QStringLiteral("Please close excess consultation screens and open a single consultation. ");
        if (context.boxes.MessageBox(text, kTitle, ui::OKCancel) != ui::OK) {
            consultation = 0;
            return;
        }
    }
}

AddToRecord::AddToRecord(FilingContext context) : context_(std::move(context)) {}

// Quiet, because an exception leaving a destructor would end the program. After FileEntry there is
// nothing left to release; this matters when AddFilingData was called directly.
AddToRecord::~AddToRecord() { Release(true); }

bool AddToRecord::FileEntry(std::int32_t& patient, const QString& readCode, const QString& readCode2,
                            const QString& comment, const QString& number, const QString& score) {
    bool filed = false;
    try {
        filed = FileSteps(patient, readCode, readCode2, comment, number, score);
    } catch (...) {
        // A host component failed: nothing of this filing may stay behind.
        Release(true);
        throw;
    }
    // Also reached when FileSteps gave up early with false. A failure in here is thrown to the
    // caller even if the host has already filed the entry.
    Release(false);
    return filed;
}

bool AddToRecord::FileSteps(std::int32_t& patient, const QString& readCode, const QString& readCode2,
                            const QString& comment, const QString& number, const QString& score) {
    if (!connection_ && !context_.connect(connection_)) {
        context_.boxes.MessageBox(QStringLiteral("Cannot connect to Nelvia"), kTitle, ui::OKOnly);
        return false;
    }

    std::int32_t clinician = 0, consultation = 0;
    {
        ado::Command command;
        command.SetActiveConnection(connection_);
        command.SetCommandText(QStringLiteral("select sysdate, start_time, end_time, clinician, category, eventdate, "
                                              "entity_id  from consult where master_id = ") +
                               QString::number(patient) +
                               QStringLiteral(" and auditflag = 1 and end_time is NULL order by sysdate desc"));
        ado::RecordsetPtr rs = command.Execute();
        // Rows come newest first, so this is the clinician of the latest unended consultation, and
        // consultation stays 0. Without a row it is the other way round: the host is asked for the
        // consultation and clinician stays 0.
        if (HasRows(rs)) clinician = rs->Fields(QStringLiteral("Clinician")).Value().toInt();
        else FindOpenConsultation(context_, patient, consultation);
        if (rs && rs->State() == ado::adStateOpen) rs->Close();
    }
    // Without a patient there is nothing to file for; the host would only refuse the message.
    if (patient <= 0) return false;

    messenger_ = context_.createMessenger();
    if (!messenger_) throw platform::Error(platform::kGeneralFailure, QStringLiteral("The host's messaging component is not available"));
    std::int32_t unused = 0;
    messenger_->Slot7(unused);
    // Set after Slot7 has returned, so if it throws, Release does not call Slot8.
    attached_ = true;

    // The result is ignored because a call with a read code never submits. If readCode is empty,
    // this call adds nothing and the next one returns false without creating a filer.
    AddFilingData(patient, clinician, consultation, readCode, readCode2, comment, QStringLiteral("9"),
                  QStringLiteral("t"), number, score);
    return AddFilingData(patient, clinician, consultation, QString(), QString(), QString(), QStringLiteral("9"),
                         QStringLiteral("t"), QString(), QString());
}

// Calls with a read code add to the message and one without submits it. They must pass the same
// patient and consultation, since the head is written once and EndFiling gets the values of the
// last call.
bool AddToRecord::AddFilingData(std::int32_t patient, std::int32_t clinician, std::int32_t consultation,
                                const QString& readCode, const QString& readCode2, const QString& comment,
                                const QString& priority, const QString& date, const QString& number,
                                const QString& score) {
    if (filingXml_.isEmpty() && !readCode.isEmpty()) {
        filingXml_ = kHeader;
        filer_ = context_.createFiler();
        if (!filer_) throw platform::Error(platform::kGeneralFailure, QStringLiteral("The host's filing component is not available"));
        const std::int32_t begin = filer_->BeginFiling(patient, consultation);
        begun_ = true;
        // Kept because Release has no other way to know which filing to end.
        begunPatient_ = patient;
        begunConsultation_ = consultation;
        // On 0 the message gets no consultation element, just the host's current staff member as
        // clinician. Any other result describes a consultation, with the clinician passed in. A
        // staff id of 0 is left out in both cases.
        if (begin == 0) {
            std::int32_t staff = 0;
            QString text;
            filer_->CurrentStaff(QString(), staff, text);
            if (staff != 0)
                filingXml_ += XmlElement(QStringLiteral("clinician"), XmlElement(QStringLiteral("staff_id"), IdText(staff)));
        } else {
            QString content = XmlElement(QStringLiteral("type"), QStringLiteral("COT019")) +
                              XmlElement(QStringLiteral("date"), XmlText(date)) +
                              XmlElement(QStringLiteral("start_time"), QString());
            if (clinician != 0)
                content += XmlElement(QStringLiteral("clinician"), XmlElement(QStringLiteral("staff_id"), IdText(clinician)));
            content += XmlElement(QStringLiteral("end_time"), QString());
            filingXml_ += XmlElement(QStringLiteral("consultation"), content);
        }
        filingXml_ += XmlElement(QStringLiteral("options"), XmlElement(QStringLiteral("validation"), QStringLiteral(" 2")));
        filingXml_ += XmlElement(QStringLiteral("patient"), XmlElement(QStringLiteral("patient_id"), IdText(patient)));
    }

    // Number and score are independent: with both, the read code gets two data elements, with
    // neither, one that has just comment and priority. readCode2 goes out with a score and is
    // otherwise dropped.
    if (!readCode.isEmpty() && !number.isEmpty())
        filingXml_ += DataElement(readCode, {{"NUM_RESULT", number}, {"TEXT", comment}, {"PRIORITY", priority}});
    if (!readCode.isEmpty() && !score.isEmpty())
        filingXml_ += DataElement(
            readCode, {{"READ_CODE2", readCode2}, {"NUMERIC1", score}, {"TEXT", comment}, {"PRIORITY", priority}});
    if (number.isEmpty() && score.isEmpty() && !readCode.isEmpty())
        filingXml_ += DataElement(readCode, {{"TEXT", comment}, {"PRIORITY", priority}});

    // With a read code the message stays open for the next call; without one and with nothing
    // built there is nothing to submit.
    if (!readCode.isEmpty() || filingXml_.isEmpty()) return false;

    filingXml_ += QStringLiteral("</nelvia_filer>");
    bool filed = false;
    // Retry submits the same message again. A response saying the form was cancelled ends the loop
    // without a box, as the user has already decided.
    for (;;) {
        QString response;
        const std::int32_t result = filer_->SubmitFiling(filingXml_, response);
        if (result == hostcom::kFiled) {
            filed = true;
            break;
        }
        if (response.contains(hostcom::kFormCancelledText)) break;
        const int answer = context_.boxes.MessageBox(
            IndentXml(response, 0), QStringLiteral("Nelvia Filing Error: ") + QString::number(result), ui::RetryCancel);
        if (answer != ui::Retry) break;
    }
    filer_->EndFiling(patient, consultation);
    // Cleared after EndFiling has returned; if SubmitFiling or EndFiling throws, it is still set
    // and Release ends the filing.
    begun_ = false;
    filingXml_.clear();
    return filed;
}

// Ends the filing first, then detaches the messenger, then closes the connection. Flags and
// pointers are cleared whether or not a step fails, so a second call does nothing.
void AddToRecord::Release(bool quietly) {
    auto step = [quietly](const std::function<void()>& f) {
        if (!quietly) return f();
        try {
            f();
        } catch (...) {
        }
    };
    // Each release goes ahead even when an earlier one fails; the first failure is passed on.
    std::exception_ptr failure;
    // In quiet mode step has already swallowed the exception, so failure stays empty and nothing
    // is rethrown at the end.
    auto guarded = [&](const std::function<void()>& f) {
        try {
            step(f);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    };
    if (begun_ && filer_) guarded([this] { filer_->EndFiling(begunPatient_, begunConsultation_); });
    begun_ = false;
    if (attached_ && messenger_) guarded([this] { messenger_->Slot8(); });
    attached_ = false;
    messenger_.reset();
    filer_.reset();
    if (connection_) {
        guarded([this] {
            if (connection_->State() == ado::adStateOpen) connection_->Close();
        });
        connection_.reset();
    }
    filingXml_.clear();
    // Comes last, so the object is fully reset before the exception leaves.
    if (failure) std::rethrow_exception(failure);
}

}  // namespace qm
