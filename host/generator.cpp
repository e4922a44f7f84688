// The demo practice: a main site and a branch, their staff, and patients with years of records.
// Everything is drawn from one seed and the practice's "today", so the same options always give
// the same database. What each kind of record holds is made in the generate_*.cpp beside this.
#include "host/generator_internal.h"

namespace host::generator {

// Builds the demo practice's database and the files around it. CreatePractice checks the target
// directory, clears an old host, and fills a database under a temporary name before renaming it
// into place. Inside that, Run writes the practice, organisations, groups and catalogue, then the
// patients one by one. Prepare compiles the INSERT statements that Add, Consult and the record
// makers run, so it has to come before them. Record ids come from counters in the Generator, which
// lets callers link rows by the id that Add or Consult returns.
void Generator::Prepare() {
    // Values are bound by position. When a column or a ? changes in one of these statements, the
    // Run() calls that use it must change in the same place.
    auto s = [&](const char* sql) { return std::make_unique<Statement>(db_.handle(), sql); };
    patient_ = s("INSERT INTO patient(entity_id, title, forename1, forename2, surname, dob, sex, accept, out_date,"
                 " reg_gp, usual_gp, pref_pharm, chi_no, nhs_no, newnhsno, regstatus, auditflag, sysdate)"
                 " VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,1,?)");
    // auditflag is bound here instead of being fixed at 1, so a superseded address can be stored
    // with 0, as Practice() does for its old one.
    address_ = s("INSERT INTO newadd(master_id, master_ty, category, house_name, house_no, road_name, local_name,"
                 " town_name, county_nam, postcode, auditflag, sysdate) VALUES(?,?,'ADD001',?,?,?,?,?,?,?,?,?)");
    phone_ = s("INSERT INTO telephone(master_id, master_ty, category, number, source_ty, auditflag, sysdate)"
               " VALUES(?,?,?,?,?,1,?)");
    person_ = s("INSERT INTO person(entity_id, title, forename, surname, auditflag, sysdate) VALUES(?,?,?,?,1,?)");
    link_ = s("INSERT INTO link(entity_id, from_id, from_ty, to_id, to_ty, link, text, auditflag, sysdate)"
              " VALUES(?,?,1,?,?,'LNK001',?,1,?)");
    consult_ = s("INSERT INTO consult(entity_id, master_id, category, eventdate, _eventdate, clinician, location,"
                 " start_time, end_time, duration, auditflag, sysdate) VALUES(?,?,?,?,1,?,?,?,?,?,1,?)");
    // One wide table takes several kinds of entry, from readings to therapy and letters. Add()
    // lists its values in exactly this column order, 63 of them, so a new field needs a column, a
    // ? and a value there.
    clinical_ = s("INSERT INTO clinical(entity_id, entity_ty, master_id, consult_id, eventdate, _eventdate,"
                  " clinician, category, topic, priority, read_code, read_term, read_code2, read_term2, text,"
                  " recall_id, num_result, operator, units, start_rnge, end_rnge, qualifier, systolic, diastolic,"
                  " weightkg, height, bmi, numeric1, smoker, cigs_day, drinker, units_week, drug_code, drugname,"
                  " dosage, quantity, prep, issue_no, num_issues, max_issues, repeat_id, bnf_code, refrain,"
                  " off_for, _off_for, enddate, _enddate, immstype, stage, batch_no, recalldate, _recalldate,"
                  " organisa, departmnt, person_ref, actionstaf, ubrn, urgency, lettertype, mediatype, filename,"
                  " auditflag, sysdate) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,"
                  "?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    repeat_ = s("INSERT INTO repeats(entity_id, master_id, consult_id, eventdate, _eventdate, clinician, read_code,"
                " drug_code, drugname, dosage, quantity, prep, num_issues, max_issues, inactive, lastissue,"
                " _lastissue, reviewdate, _reviewdate, bnf_code, auditflag, sysdate)"
                " VALUES(?,?,?,?,1,?,?,?,?,?,?,?,?,?,?,?,1,?,1,?,1,?)");
    problem_ = s("INSERT INTO problems(entity_id, master_id, consult_id, clinical_id, eventdate, _eventdate, enddate,"
                 " _enddate, clinician, read_code, read_term, current, significance, text, auditflag, sysdate)"
                 " VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,1,?)");
    reminder_ = s("INSERT INTO reminder(entity_id, master_id, source_id, source_ty, active, priority, reminddate,"
                  " canceldate, reminder, auditflag, sysdate) VALUES(?,?,?,?,?,?,?,?,?,1,?)");
    // Constants sit between the placeholders, so the position of a value in Run() is not that of
    // its column: the row has 26 columns but takes 17 values.
    slot_ = s("INSERT INTO slotapp(identity, auditflag, audited, operat_id, sysdate, entity_id, master_id, slotdate,"
              " slottime, staff_id, type, session_id, overrun, category, pat_id, pat_label, arrived, expdur, actdur,"
              " comment, notes_id, date_made, time_made, who_made, method, held_by)"
              " VALUES(?,1,0,10,?,?,?,?,?,?,?,?,0,?,?,?,?,10,?,?,NULL,?,?,10,'APP001',NULL)");
}

// Takes the entry by value, so filling in sysdate leaves the caller's copy alone and the caller
// can go on using it. Without a sysdate the entry counts as filed at ten on its own day:
// "2024-03-05" becomes "2024-03-05 10:00:00". The returned id is the row's entity_id.
int Generator::Add(Entry e) {
    const int id = nextClinical_++;
    if (e.sysdate.isEmpty()) e.sysdate = e.date.left(10) + QStringLiteral(" 10:00:00");
    // A clinician of 0 is stored as an empty Value, not as staff id 0. The literal 0 after the
    // category fills the topic column.
    clinical_->Run({id, e.area, e.patient, e.consult, e.date, e.precision, e.clinician ? Value(e.clinician) : Value(),
                    e.category, 0, e.priority, e.readCode, e.readTerm, e.readCode2, e.readTerm2, e.text, e.recallId,
                    e.numResult, e.op, e.units, e.startRange, e.endRange, e.qualifier, e.systolic, e.diastolic,
                    e.weight, e.height, e.bmi, e.numeric1, e.smoker, e.cigs, e.drinker, e.unitsWeek, e.drugCode,
                    e.drugName, e.dosage, e.quantity, e.prep, e.issueNo, e.numIssues, e.maxIssues, e.repeatId, e.bnf,
                    e.refrain, e.offFor, e.offForDays, e.endDate, e.endPrecision, e.immsType, e.stage, e.batch,
                    e.recallDate, e.recallPrecision, e.organisa, e.departmnt, e.personRef, e.actionStaf, e.ubrn,
                    e.urgency, e.letterType, e.mediaType, e.fileName, e.auditflag, e.sysdate});
    return id;
}

// Writes the consultation row and returns its id for the entries that belong to it, so it is
// called before them. With open set, the end time stays empty while the usual duration is still
// stored.
int Generator::Consult(const Profile& p, const QDate& date, const char* category, int clinician, Random& r, bool open) {
    const int id = nextConsult_++;
    const QString cat = QString::fromLatin1(category);
    // Minutes since midnight in steps of ten: 48 gives 480, which is 08:00, and 102 gives 1020,
    // which is 17:00.
    const int start = r.Between(8 * 6, 17 * 6) * 10;
    const int duration = cat == QLatin1String("COT002") ? 25 : (cat == QLatin1String("COT010") ? 5 : 10);
    // The site is drawn only for categories other than COT002 and COT010, so the category also
    // affects how many numbers are taken from r.
    const char* location = cat == QLatin1String("COT002") ? "PATIENT'S HOME"
                           : cat == QLatin1String("COT010") ? "TELEPHONE"
                           : (r.Chance(0.8) ? "MAIN SURGERY" : "MILLBROOK SURGERY");
    consult_->Run({id, p.id, category, Iso(date), clinician, location, Clock(start),
                   open ? Value() : Value(Clock(start + duration)), duration, Stamp(date, start)});
    return id;
}

void Generator::Practice() {
    db_.Exec("INSERT INTO practice(entity_id, category, name, nat_code, auditflag) VALUES"
             "(1, 'PRA001', 'RIVERSIDE MEDICAL PRACTICE', 'B86999', 1),"
             "(2, 'PRA002', 'MILLBROOK SURGERY', 'B86999', 1),"
             "(3, 'PRA001', 'WHARFEDALE HEALTH CENTRE (CLOSED)', 'B86998', 0)");
    // Type 61 with master_id 1 or 2 ties an address to the practice rows above. The last row is a
    // superseded address of site 1, hence its auditflag of 0.
    db_.Exec("INSERT INTO newadd(master_id, master_ty, category, house_name, house_no, road_name, local_name,"
             " town_name, county_nam, postcode, auditflag, sysdate) VALUES"
             "(1, 61, 'ADD001', 'RIVERSIDE HEALTH CENTRE', '12', 'MILL LANE', NULL, 'OTLEY', 'WEST YORKSHIRE',"
             " 'LS21 3AB', 1, '2015-06-01 09:00:00'),"
             "(2, 61, 'ADD001', NULL, '4', 'CHURCH LANE', 'MENSTON', 'ILKLEY', 'WEST YORKSHIRE', 'LS29 6HT', 1,"
             " '2015-06-01 09:00:00'),"
             "(1, 61, 'ADD001', NULL, '3', 'OLD MILL YARD', NULL, 'OTLEY', NULL, 'LS21 1AA', 0,"
             " '2009-01-01 09:00:00')");
    db_.Exec("INSERT INTO telephone(master_id, master_ty, category, number, source_ty, auditflag, sysdate) VALUES"
             "(1, 61, 'COM002', '0113 496 0500', 0, 1, '2015-06-01 09:00:00'),"
             "(1, 61, 'COM003', '0113 496 0501', 0, 1, '2015-06-01 09:00:00'),"
             "(1, 61, 'COM007', 'riverside.practice@example.nhs.uk', 0, 1, '2015-06-01 09:00:00'),"
             "(2, 61, 'COM002', '0113 496 0600', 0, 1, '2015-06-01 09:00:00')");
    Statement staff(db_.handle(), "INSERT INTO staff(entity_id, title, forename, surname, initials, role, prof_code,"
                                  " auditflag, sysdate) VALUES(?,?,?,?,?,?,?,1,'2015-06-01 09:00:00')");
    // A member without a professional code gets an empty Value. Id 11 is used by the retired
    // partner below, so a new entry in kStaff needs another.
    for (const auto& s : kStaff)
        staff.Run({s.id, s.title, s.forename, s.surname, s.initials, s.role, s.profCode ? Value(s.profCode) : Value()});
    // A partner who retired: the host keeps the row, superseded.
    db_.Exec("INSERT INTO staff(entity_id, title, forename, surname, initials, role, auditflag, sysdate) VALUES"
             "(11, 'Dr', 'Geoffrey', 'Pickles', 'GP', 'ROL001', 0, '1998-03-01 09:00:00')");
}

void Generator::Organisations() {
    db_.Exec("INSERT INTO organisation(entity_id, name, org_type, auditflag) VALUES"
             "(1, 'Boots the Chemist, Kirkgate, Otley', 'ORG001', 1),"
             "(2, 'Wharfedale Pharmacy, Bridge Street', 'ORG001', 1),"
             "(3, 'Lloyds Pharmacy, Guiseley', 'ORG001', 1),"
             "(4, 'Menston Village Pharmacy', 'ORG001', 1),"
             "(20, 'Leeds Teaching Hospitals NHS Trust', 'ORG002', 1),"
             "(21, 'Airedale NHS Foundation Trust', 'ORG002', 1),"
             "(22, 'Harrogate and District NHS Foundation Trust', 'ORG002', 1)");
    // org_id refers to the organisation ids above, 20 to 22; renumbering those means changing
    // these as well.
    db_.Exec("INSERT INTO department(entity_id, org_id, name, auditflag) VALUES"
             "(1, 20, 'Cardiology', 1), (2, 20, 'Diabetes and Endocrinology', 1), (3, 20, 'Respiratory Medicine', 1),"
             "(4, 21, 'Trauma and Orthopaedics', 1), (5, 21, 'Dermatology', 1), (6, 22, 'General Surgery', 1),"
             "(7, 22, 'Ophthalmology', 1), (8, 20, 'Renal Medicine', 1)");
}

void Generator::Groups() {
    db_.Exec("INSERT INTO groups(entity_id, name, reminder, auditflag, sysdate) VALUES"
             "(1, 'Diabetic Register', 'Diabetic register: annual review and foot check due', 1, '2018-01-01 09:00:00'),"
             "(2, 'Asthma Register', 'Asthma register: inhaler technique check due', 1, '2018-01-01 09:00:00'),"
             "(3, 'Carers', 'Registered carer: offer carers health check and flu vaccination', 1, '2018-01-01 09:00:00'),"
             "(4, 'High Risk Drugs', 'High risk drug monitoring: bloods due before next issue', 1, '2018-01-01 09:00:00')");
}

QList<DemoPatient> Generator::Run() {
    Practice();
    Organisations();
    Groups();
    WriteCatalogue(db_);
    for (int id = 1; id <= options_.patients; ++id) {
        // Each patient gets a Random forked with the patient's id, not one shared stream passed
        // from patient to patient.
        Patient(id, rng_.Fork(static_cast<std::uint64_t>(id)));
        if (options_.progress) options_.progress(id, options_.patients);
    }
    GenerateScoreTerms(db_);
    // Patient 1 is there even in the smallest practice, since CreatePractice refuses a count below
    // 1.
    GenerateGraphHistory(db_, 1, 16, 91, today_.addDays(-30));  // patient 1's clinic readings for the graphs
    QList<DemoPatient> demo;
    // These descriptions are fixed text, not read back from the database, so they must be kept in
    // step with what Patient() makes for ids 1 to 5.
    const struct { int id; const char* name; const char* what; } known[] = {
        {1, "Mr Arthur James Whitfield",
         "type 2 diabetes, hypertension, current smoker; many tests (two HbA1c on one day), an open consultation, "
         "a third-party consultation, repeats (one stopped), letters and an attachment, carer daughter, reminders "
         "of every kind, a past and a future appointment"},
        {2, "Ms Chloe Ann Brennan", "asthma and depression, ex-smoker; two fit notes; PHQ-9 score"},
        {3, "Mrs Dorothy May Ackroyd",
         "aged 88: heart disease, hypertension, hypothyroidism; CHI and old-style NHS number, house name; carers"},
        {4, "Mr Kenneth Naylor", "left the practice in 2020 (born 1950); hypertension"},
        {5, "Miss Isla Nguyen", "registered 20 days ago: almost no record"},
    };
    // A practice of 3 patients lists just the first three.
    for (const auto& k : known)
        if (k.id <= options_.patients) demo.push_back({k.id, QString::fromLatin1(k.name), QString::fromLatin1(k.what)});
    return demo;
}

}  // namespace host::generator

namespace host {

using generator::Generator;

QString SchemaSql();

PracticeSummary CreatePractice(const QString& dirIn, const PracticeOptions& optionsIn) {
    PracticeOptions options = optionsIn;
    if (options.patients < 1) throw Error(QStringLiteral("the number of patients must be at least 1"));
    // Without a given date the result depends on the day it is run; callers who need the same
    // database again must pass today.
    if (!options.today.isValid()) options.today = QDate::currentDate();
    QElapsedTimer timer;
    timer.start();
    const QString dir = QDir(dirIn).absolutePath();
    if (HostExists(dir) && !options.force)
        throw Error(QStringLiteral("%1 already holds a host; use --force to replace it").arg(dir));
    if (!QDir().mkpath(dir)) throw Error(QStringLiteral("cannot create the directory %1").arg(dir));
    QDir d(dir);
    // The check on this folder must come before the old files are removed, because it relies on
    // HostExists() still recognising the host that is being replaced.
    QDir shared(d.filePath(QLatin1String(kSharedFolder)));
    // Only a host being replaced loses its shared drive; a folder of that name that belongs to
    // something else is never touched.
    if (!HostExists(dir) && shared.exists() && !shared.isEmpty())
        throw Error(QStringLiteral("%1 already exists and is not a host's shared drive; choose another directory")
                        .arg(shared.path()));
    // Idle provider sessions of this process keep the old database and its log open; a new
    // database at the same path must not meet them.
    ado::EmptyConnectionPool();
    for (const char* f : {kDatabaseFile, kGqlFile, kAppointFile, kRegistryFile}) d.remove(QLatin1String(f));
    // The results of remove() are not looked at, so this second check is what notices an old host
    // that could not be deleted, for instance because a file is in use. It stops the run before
    // the old shared drive is deleted.
    if (HostExists(dir)) throw Error(QStringLiteral("cannot remove the old host in %1").arg(dir));
    shared.removeRecursively();
    d.mkpath(QLatin1String(kLettersFolder));
    d.mkpath(QLatin1String(kAttachmentsFolder));
    d.mkpath(QStringLiteral("shared/WordProc/Templates"));
    WriteMailMergeSource(dir);

    // Build under a temporary name so that a failed run leaves no half-made host behind.
    const QString dbPath = d.filePath(QLatin1String(kDatabaseFile));
    const QString building = dbPath + QStringLiteral(".building");
    // A run that failed earlier may have left its file here, and the schema has to go into an
    // empty database.
    QFile::remove(building);
    PracticeSummary summary;
    {
        // The block closes the database before the rename below. g is declared after db, so it is
        // destroyed first, along with the statements it holds on db's handle.
        Database db(building);
        // Speed is bought with durability: with no rollback journal a failed build can't be
        // undone, only thrown away, which the temporary name allows. The negative cache size is in
        // KiB, so 65536 means 64 MiB.
        db.Exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -65536;");
        db.Exec(SchemaSql());
        // One transaction for the whole build spares a commit per inserted row.
        db.Exec("BEGIN");
        Generator g(db, dir, options);
        summary.demoPatients = g.Run();
        AddBloodPanels(db, options.today);
        db.Exec("COMMIT");
        const char* tables[] = {"patient", "consult", "clinical", "repeats", "problems", "newadd", "telephone",
                                "link", "person", "reminder", "slotapp", "entity", "format", "newread", "drug"};
        // A table name can't be bound as a parameter, so it is put into the text; the names come
        // from the fixed list above. Counting after the blood panels includes their rows.
        for (const char* t : tables)
            summary.rowCounts.push_back({QLatin1String(t), db.Scalar(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(t))).toLongLong()});
        db.Exec("ANALYZE");
        // Readers then never hold up the host's writers: a letter reads one snapshot for its whole
        // run, and the practice goes on filing meanwhile.
        db.Exec("PRAGMA journal_mode = WAL");
    }
    // QFile::rename() does not overwrite, so the old database must already be gone. WAL mode is
    // recorded in the database file itself and therefore survives the move.
    if (!QFile::rename(building, dbPath)) throw Error(QStringLiteral("cannot write %1").arg(dbPath));
    // The companion files come last, so a build that throws leaves none of them behind.
    WriteGqlFile(d.filePath(QLatin1String(kGqlFile)));
    WriteAppointFile(d.filePath(QLatin1String(kAppointFile)));
    WriteFile(d.filePath(QLatin1String(kRegistryFile)), RegistryText(dir).toUtf8());
    summary.dataDir = dir;
    summary.patients = options.patients;
    summary.today = options.today;
    summary.seconds = timer.elapsed() / 1000.0;
    return summary;
}

}  // namespace host
