/*
 * Files clinical entries sent as an XML message into the host's SQLite database and answers with
 * an XML response. BeginFiling notes the patient and, if it is known, the consultation;
 * SubmitFiling then accepts a message for that same patient only, and EndFiling clears the note. A
 * submission is first read through the xsd plugin, then held against the saved host settings,
 * which may cancel or refuse it, and at last checked and written in one transaction. A broken rule
 * is thrown as a Refusal and becomes a refused response, while other errors undo the writing and
 * go on to the caller.
 */
#include "host/host_filer.h"

#include "host/filer_message.h"
#include "host/host.h"
#include "host/sqlite_db.h"
#include "platform/core/plugin.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <cstring>
#include <memory>
#include <vector>

namespace hostcom {

namespace {

constexpr int kGeneralArea = 1002;  // entity ids of the data areas a filed entry joins
constexpr int kScoreArea = 1007;

QString Escaped(const QString& text) { return text.toHtmlEscaped(); }

// The body goes in as it is, so callers must escape any text inside it. It is also filled in last,
// because a later arg call would replace a %1 that happened to stand in the body.
QString Response(std::int32_t result, const QString& body) {
    return QStringLiteral("<?xml version='1.0' encoding='UTF-8'?><filing_response><result>%1</result>%2</filing_response>")
        .arg(result)
        .arg(body);
}

QString Fault(const QString& message) {
    return QStringLiteral("<fault><message>%1</message></fault>").arg(Escaped(message));
}

// Carries the reason for turning a filing down to the catch in SubmitFiling. It has no base class,
// so a handler for platform::Error would miss it; helpers that throw it must be called inside that
// try block.
class Refusal {
public:
    explicit Refusal(QString m) : message(std::move(m)) {}
    QString message;
};

// An id of the message (the schema has checked its digits); 0 when the element is absent.
std::int32_t Id(const QString& text) {
    // Only a null string counts as absent. An element that is present but empty fails the
    // conversion and is refused, as is a number too large for 32 bits.
    if (text.isNull()) return 0;
    bool ok = false;
    const std::int32_t id = text.trimmed().toInt(&ok);
    if (!ok) throw Refusal(QStringLiteral("%1 is not an id the host knows").arg(text.trimmed()));
    return id;
}

// Unlike Id, this treats a blank element as absent. The C locale makes "7.5" read the same
// whatever the regional settings of the machine.
std::optional<double> Number(const std::optional<QString>& text, const char* what) {
    if (!text || text->trimmed().isEmpty()) return std::nullopt;
    bool ok = false;
    const double d = QLocale::c().toDouble(text->trimmed(), &ok);
    if (!ok) throw Refusal(QStringLiteral("%1 %2 is not a number").arg(QLatin1String(what), *text));
    return d;
}

// Looks the code up as given, without trimming, and returns the term to be stored beside it. An
// unknown code refuses the whole filing.
QString ReadTerm(host::Database& db, const QString& code) {
    host::Statement s(db.handle(),
                      QStringLiteral("SELECT read_term FROM newread WHERE master_id = 0 AND auditflag = 1 AND read_code = ?"));
    const QVariant term = s.Scalar({code});
    if (!term.isValid()) throw Refusal(QStringLiteral("%1 is not a read code of the host").arg(code));
    return term.toString();
}

std::unique_ptr<host::Database> OpenDatabase(const QString& dir) {
    const QString path = QDir(dir).filePath(QLatin1String(host::kDatabaseFile));
    // Checked before opening, because opening a path that does not exist would create a new, empty
    // database there.
    if (!QFileInfo(path).isFile())
        throw Error(platform::kGeneralFailure, QStringLiteral("The host database %1 is missing").arg(path));
    auto db = std::make_unique<host::Database>(path);
    // Waits up to 5000 milliseconds for another connection's lock before giving up.
    db->Exec(QStringLiteral("PRAGMA busy_timeout = 5000"));
    return db;
}

// Undoes what a refused filing wrote; nothing to undo when it had not begun writing.
void RollBack(host::Database& db) {
    // SQLite reports an error for ROLLBACK when no transaction is open, as after a refusal that
    // came before BEGIN. It is swallowed here so that the first reason is the one reported.
    try {
        db.Exec(QStringLiteral("ROLLBACK"));
    } catch (const platform::Error&) {
    }
}

// Staff ids are checked against the practice: a filing never names a stranger.
void CheckStaff(host::Database& db, std::int32_t staff) {
    host::Statement s(db.handle(), QStringLiteral("SELECT 1 FROM staff WHERE entity_id = ? AND auditflag = 1"));
    if (!s.Scalar({staff}).isValid()) throw Refusal(QStringLiteral("%1 is not a member of staff").arg(staff));
}

}  // namespace

// Returns nothing on success and the list of faults on failure, so a result that holds a value
// means the message was bad. The plugin's function is looked up by name, so the signature in
// Reader has to be kept the same as the exported one.
std::optional<QStringList> ReadFilingMessage(const QString& message, FilingMessage& read) {
    using Reader = bool(const QString*, FilingMessage*, QStringList*);
    QStringList faults;
    if (platform::PluginFunction<Reader>("xsd", "qm_xsd_read_filing_message")(&message, &read, &faults))
        return std::nullopt;
    return faults;
}

std::optional<QString> ValidateFilingMessage(const QString& message) {
    FilingMessage read;
    if (const auto faults = ReadFilingMessage(message, read)) return faults->join(QLatin1Char('\n'));
    return std::nullopt;
}

HostFiler::HostFiler(QString dataDirectory) : dir_(std::move(dataDirectory)) {}

// Returns 0 when the consultation exists and belongs to this patient, and 1 otherwise. The filing
// counts as begun in both cases, but after a 1 the message must bring its own consultation header.
// The patient is not looked up until SubmitFiling, and a second call replaces the first. If the
// database cannot be opened, the earlier state stays as it was.
std::int32_t HostFiler::BeginFiling(std::int32_t patient, std::int32_t consultation) {
    auto db = OpenDatabase(dir_);
    bool known = false;
    if (consultation > 0) {
        host::Statement s(db->handle(),
                          QStringLiteral("SELECT 1 FROM consult WHERE entity_id = ? AND master_id = ? AND auditflag = 1"));
        known = s.Scalar({consultation, patient}).isValid();
    }
    begun_ = true;
    patient_ = patient;
    consultation_ = known ? consultation : 0;
    return known ? 0 : 1;
}

void HostFiler::EndFiling(std::int32_t patient, std::int32_t) {
    // A call for another patient leaves the current filing open.
    if (begun_ && patient == patient_) {
        begun_ = false;
        patient_ = consultation_ = 0;
    }
}

// Gives the staff member set in the host state, or the lowest current staff id when the setting is
// negative. Returns 1 with an id above 0, and otherwise 0 with an empty name.
std::int32_t HostFiler::CurrentStaff(const QString&, std::int32_t& staff, QString& name) {
    const HostState state = LoadHostState(dir_);
    auto db = OpenDatabase(dir_);
    staff = state.filer.staff;
    if (staff < 0) {
        const QVariant first = db->Scalar(QStringLiteral("SELECT MIN(entity_id) FROM staff WHERE auditflag = 1"));
        // MIN over no rows still gives one row holding NULL, which becomes 0, meaning nobody.
        staff = first.isNull() ? 0 : first.toInt();
    }
    name.clear();
    if (staff > 0) {
        // In SQL, joining NULL to text gives NULL, so each part falls back to an empty string.
        // simplified then closes the gap that a missing part leaves: "Dr", no forename and "Marsh"
        // give "Dr Marsh".
        host::Statement s(db->handle(), QStringLiteral("SELECT trim(coalesce(title,'') || ' ' || coalesce(forename,'') "
                                                       "|| ' ' || coalesce(surname,'')) FROM staff WHERE entity_id = ?"));
        name = s.Scalar({staff}).toString().simplified();
    }
    return staff > 0 ? 1 : 0;
}

std::int32_t HostFiler::SubmitFiling(const QString& message, QString& response) {
    response.clear();
    FilingMessage read;
    // Done before the host settings are read, so an invalid message does not use up one of the
    // counted refusals below.
    if (const auto faults = ReadFilingMessage(message, read)) {
        response = Response(kMessageInvalid, Fault(QStringLiteral("The message is not a valid nelvia_filer message")) +
                                                 QStringLiteral("<schema>NelviaFiler.xsd</schema>") +
                                                 QStringLiteral("<faults>%1</faults>").arg(Escaped(faults->join(QStringLiteral("; ")))));
        return kMessageInvalid;
    }

    // The person at the host may cancel the host's form, or the host may be set to refuse.
    HostState state = LoadHostState(dir_);
    if (state.filer.answer != FilerAnswer::File) {
        // Answer and response are copied first because the next step may reset the settings they
        // come from.
        const FilerAnswer answer = state.filer.answer;
        const QString given = state.filer.response;
        // A count above 0 runs down with each submission, and at 0 the host goes back to filing
        // with its staff setting kept. With times at 2, two submissions are turned away and the
        // third is filed. A count that starts at 0 never runs down, so the answer stays until it
        // is changed.
        if (state.filer.times > 0 && --state.filer.times == 0) state.filer = FilerSettings{FilerAnswer::File, {}, 0, state.filer.staff};
        SaveHostState(dir_, state);
        if (answer == FilerAnswer::Cancel) {
            response = Response(kFormCancelled, QStringLiteral("<message>%1</message>").arg(kFormCancelledText));
            return kFormCancelled;
        }
        response = given.isEmpty() ? Response(kFilingRefused, Fault(QStringLiteral("The host refused the filing"))) : given;
        return kFilingRefused;
    }

    // Opened outside the try because both handlers need it for the rollback. A missing database
    // therefore reaches the caller as an error and not as a refusal.
    std::unique_ptr<host::Database> db = OpenDatabase(dir_);
    try {
        const std::int32_t patient = Id(read.patientId);
        if (!begun_) throw Refusal(QStringLiteral("No filing was begun (BeginFiling) for patient %1").arg(patient));
        if (patient != patient_)
            throw Refusal(QStringLiteral("The message is for patient %1 but the filing was begun for patient %2")
                              .arg(patient)
                              .arg(patient_));
        {
            host::Statement s(db->handle(), QStringLiteral("SELECT 1 FROM patient WHERE entity_id = ? AND auditflag = 1"));
            if (!s.Scalar({patient}).isValid()) throw Refusal(QStringLiteral("There is no patient %1").arg(patient));
        }

        const std::vector<FilingEntry>& entries = read.entries;

        // The clock is read once, so that date, time and stamp agree even when the filing runs
        // past midnight.
        const QDateTime now = QDateTime::currentDateTime();
        const QString today = now.date().toString(Qt::ISODate);
        const QString time = now.toString(QStringLiteral("hh:mm"));
        const QString stamp = now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));

        // IMMEDIATE takes the write lock at once, so any waiting happens here and no other writer
        // can change the topic numbers while they are being worked out. From here on a refusal
        // also undoes a consultation made for this message.
        db->Exec(QStringLiteral("BEGIN IMMEDIATE"));
        std::int32_t consultation = consultation_;
        std::int32_t clinician = 0;
        // A header in the message takes precedence over the consultation given to BeginFiling.
        if (const auto& header = read.consultation) {
            // A new consultation for these entries, ended as it is made.
            clinician = Id(header->clinicianId);
            if (clinician == 0) {
                QString ignored;
                CurrentStaff(QString(), clinician, ignored);
            }
            if (clinician > 0) CheckStaff(*db, clinician);
            QString date = header->date.trimmed();
            // "t" stands for the day of filing; any other date must be day first, and is stored in
            // ISO form: 05/03/2024 becomes 2024-03-05.
            QDate day = date == QLatin1String("t") ? now.date() : QDate::fromString(date, QStringLiteral("dd/MM/yyyy"));
            if (!day.isValid()) throw Refusal(QStringLiteral("%1 is not a date").arg(date));
            QString start = header->startTime.trimmed();
            QString end = header->endTime.trimmed();
            // The start is settled first because a missing end copies it.
            if (start.isEmpty()) start = time;
            if (end.isEmpty()) end = start;
            // Written with auditflag 1, which the lookup in BeginFiling requires, so a later
            // filing can join this consultation.
            host::Statement insert(db->handle(),
                                   QStringLiteral("INSERT INTO consult(master_id, category, eventdate, _eventdate, clinician, "
                                                  "location, start_time, end_time, duration, auditflag, sysdate) "
                                                  "VALUES(?,?,?,1,?,?,?,?,0,1,?)"));
            insert.Run({patient, header->type.trimmed(), day.toString(Qt::ISODate),
                        clinician > 0 ? host::Value(clinician) : host::Value(), "MAIN SURGERY", start, end, stamp});
            // Must be read before the next insert on this connection, which would change it.
            consultation = db->Scalar(QStringLiteral("SELECT last_insert_rowid()")).toInt();
        } else {
            if (consultation == 0) throw Refusal(QStringLiteral("There is no consultation to file into"));
            clinician = Id(read.clinicianId);
            if (clinician > 0) CheckStaff(*db, clinician);
            else {
                // A consultation without a clinician reads as 0 here, and the entries then store
                // NULL.
                host::Statement s(db->handle(), QStringLiteral("SELECT clinician FROM consult WHERE entity_id = ?"));
                clinician = s.Scalar({consultation}).toInt();
            }
        }
        // Entries take the date of their consultation, not of the filing. Only the first ten
        // characters are kept, so "2024-03-05 09:05:00" gives "2024-03-05"; today serves when the
        // consultation has no date.
        QString eventDate = today;
        {
            host::Statement s(db->handle(), QStringLiteral("SELECT eventdate FROM consult WHERE entity_id = ?"));
            const QVariant d = s.Scalar({consultation});
            if (d.isValid() && !d.isNull()) eventDate = d.toString().left(10);
        }

        // Each entry gets the topic after the highest in its consultation: if that is 3, two new
        // entries get 4 and 5, and an empty consultation starts at 1. The subquery needs the
        // consultation id again, which is why Run passes it twice.
        host::Statement insert(
            db->handle(),
            QStringLiteral("INSERT INTO clinical(entity_ty, master_id, consult_id, eventdate, _eventdate, clinician, "
                           "category, topic, priority, read_code, read_term, read_code2, read_term2, text, num_result, "
                           "numeric1, auditflag, sysdate) VALUES(?,?,?,?,1,?,'SED003',"
                           "(SELECT coalesce(max(topic), 0) + 1 FROM clinical WHERE consult_id = ?),?,?,?,?,?,?,?,?,1,?)"));
        QStringList filed;
        for (const FilingEntry& e : entries) {
            // Entries not marked for processing are passed over unchecked and do not appear in the
            // response. If that leaves none, the transaction still commits, along with any new
            // consultation.
            if (!e.process) continue;
            const QString term = ReadTerm(*db, e.readCode);
            const bool hasCode2 = e.readCode2 && !e.readCode2->isEmpty();
            const QString term2 = hasCode2 ? ReadTerm(*db, *e.readCode2) : QString();
            const std::optional<double> number = Number(e.numResult, "NUM_RESULT");
            const std::optional<double> score = Number(e.numeric1, "NUMERIC1");
            // A missing or blank priority is stored as 9; one that is given must be a whole number
            // from 1 to 9.
            int priority = 9;
            if (e.priority && !e.priority->trimmed().isEmpty()) {
                bool ok = false;
                priority = e.priority->trimmed().toInt(&ok);
                if (!ok || priority < 1 || priority > 9)
                    throw Refusal(QStringLiteral("PRIORITY %1 is not from 1 to 9").arg(*e.priority));
            }
            const QString text = e.text.value_or(QString());
            // An entry that brings NUMERIC1 joins area 1007, and one without it joins 1002.
            // Optional values that are empty are stored as NULL and not as empty text or zero.
            insert.Run({e.numeric1 ? kScoreArea : kGeneralArea, patient, consultation, eventDate,
                        clinician > 0 ? host::Value(clinician) : host::Value(), consultation, priority, e.readCode, term,
                        hasCode2 ? host::Value(*e.readCode2) : host::Value(),
                        hasCode2 ? host::Value(term2) : host::Value(),
                        text.isEmpty() ? host::Value() : host::Value(text),
                        number ? host::Value(*number) : host::Value(), score ? host::Value(*score) : host::Value(), stamp});
            const int id = db->Scalar(QStringLiteral("SELECT last_insert_rowid()")).toInt();
            filed << QStringLiteral("<entry><entry_id>%1</entry_id><read_code>%2</read_code></entry>").arg(id).arg(Escaped(e.readCode));
        }
        // The response is built only after the commit succeeds, so kFiled is never reported for
        // entries that were not stored.
        db->Exec(QStringLiteral("COMMIT"));
        response = Response(kFiled, QStringLiteral("<patient_id>%1</patient_id><consultation_id>%2</consultation_id>%3")
                                        .arg(patient)
                                        .arg(consultation)
                                        .arg(filed.join(QString())));
        return kFiled;
    } catch (const Refusal& r) {
        RollBack(*db);
        response = Response(kFilingRefused, Fault(r.message));
        return kFilingRefused;
    } catch (...) {
        // Errors other than a Refusal are undone and passed on; response is still empty then, as
        // it was cleared at the start.
        RollBack(*db);
        throw;
    }
}

}  // namespace hostcom
