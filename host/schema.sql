-- Nelvia stand-in host database: schema.
--
-- File: the host data directory (registry value SystemInformationPath) holds this database as
-- "nelvia.db". Beside it: "GQL.mdb" and "Appoint0.mdb" (SQLite databases under the host's Jet file
-- names; their tables are at the end of this file), "registry.reg", and the shared drive folder
-- "shared" (drive P:, registry value SharedDrivePath).
--
-- Conventions of the host, which the provider and the engine rely on:
--   * Every row carries auditflag: 1 = the current version, 0 = deleted or superseded.
--   * Dates are ISO text: 'YYYY-MM-DD' for dates, 'YYYY-MM-DD HH:MM:SS' for date-times.
--     Exception: slotapp.slotdate is the host's own 'yyyymmdd' text and slottime 'hhmm'.
--   * A date column X of a clinical record has a precision column _X (INTEGER): 1 = the day is
--     known, 30 = only the month, 365 = only the year.
--   * master_ty says what a row hangs on: 1 patient, 58 person (a contact), 61 practice.
--   * Coded values are six-character pick-list codes (pickitem.code): three letters + three digits,
--     e.g. SEX002, COT009, COM004, ROL001, TTL002, LNK001, RST003, LET003, MMT001, TST001.
--   * Text columns compare without regard to case (COLLATE NOCASE), as on the host.
--
-- Provider functions (the dbo. functions) answer from these tables:
--   PICK(code)          pickitem.text of the row with that code (auditflag=1); NULL when none
--   ROL(code)           staff roles are pick codes too (ROLnnn): the same as PICK(code)
--   STAFF(id)           staff row entity_id=id: title, forename and surname joined by single
--                       spaces, empty parts left out ("Dr Alan Hartley"); NULL when none
--   PERSON(id)          person row entity_id=id: PICK(title), forename and surname joined the same way
--   ORGANISATION(id)    organisation.name of entity_id=id
--   DEPARTMENT(id)      department.name of entity_id=id
--   PRACTICE(id)        practice.name of entity_id=id
--
-- Data areas. The host's catalogue of data areas is the table entity (mnemonic, name, dbf) with
-- the output formats in table format (category 'FMT001', format_ty = entity.entity_id). Every
-- entry filed in a consultation (coded entries, tests, blood pressures, prescriptions issued, fit
-- notes, immunisations, recalls, referrals, letters, attachments, free text) is one row of the
-- journal table clinical; clinical.entity_ty names its data area (an entity_id) and so its format.
-- Each data area mnemonic is also the name of a table or view that holds its records, so that
-- "Select * from <mnemonic in lower case>" reads that area. Repeat masters (repeats) and problems
-- (problems) are tables of their own: they are not entries of a consultation.
-- The catalogue rows themselves (entity, format, pickitem, newread, drug, immuform) are written by
-- the demo-practice generator (host/catalogue.cpp); `quillmarks-host create DIR` makes a full host.

PRAGMA foreign_keys = OFF;

-- ---------------------------------------------------------------------------------------------
-- Catalogue and dictionaries

CREATE TABLE entity (
  entity_id   INTEGER PRIMARY KEY,
  mnemonic    VARCHAR(10) COLLATE NOCASE NOT NULL,
  name        VARCHAR(60) COLLATE NOCASE,
  dbf         VARCHAR(12) COLLATE NOCASE,          -- NULL: not a data area the letters can show
  is_clinical BIT NOT NULL DEFAULT 0,
  auditflag   INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX entity_mnemonic ON entity(mnemonic);

CREATE TABLE format (
  entity_id   INTEGER PRIMARY KEY,
  format_ty   INTEGER NOT NULL,                    -- the entity_id of the data area it formats
  mnemonic    VARCHAR(10) COLLATE NOCASE NOT NULL,
  format_str  VARCHAR(255) COLLATE NOCASE,
  category    VARCHAR(6) COLLATE NOCASE NOT NULL,  -- FMT001: output format
  auditflag   INTEGER NOT NULL DEFAULT 1,
  sysdate     DATETIME
);
CREATE INDEX format_mnemonic ON format(mnemonic, category);
CREATE INDEX format_ty ON format(format_ty, category);

CREATE TABLE pickitem (
  entity_id   INTEGER PRIMARY KEY,
  code        VARCHAR(6) COLLATE NOCASE NOT NULL,
  text        VARCHAR(60) COLLATE NOCASE,
  auditflag   INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX pickitem_code ON pickitem(code);

-- The Read code dictionary is the newread rows with master_id = 0.
CREATE TABLE newread (
  entity_id   INTEGER PRIMARY KEY,
  master_id   INTEGER NOT NULL DEFAULT 0,
  read_code   VARCHAR(7) COLLATE NOCASE NOT NULL,
  read_term   VARCHAR(60) COLLATE NOCASE,
  auditflag   INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX newread_code ON newread(read_code);

-- Drug dictionary. formulary 0 = the national dictionary; main 1 = the main entry of a product;
-- generic 1 = a generic product; discontinu 1 = no longer made; suppress 1 = hidden from searches.
CREATE TABLE drug (
  entity_id   INTEGER PRIMARY KEY,
  drug_code   VARCHAR(10) COLLATE NOCASE NOT NULL,
  name        VARCHAR(80) COLLATE NOCASE,
  nameorder   VARCHAR(80) COLLATE NOCASE,          -- the name in capitals, for searching
  read_code   VARCHAR(7) COLLATE NOCASE,
  strength    DOUBLE,
  form        VARCHAR(30) COLLATE NOCASE,
  units       VARCHAR(20) COLLATE NOCASE,
  bnf_code    VARCHAR(10) COLLATE NOCASE,
  generic     INTEGER NOT NULL DEFAULT 0,
  discontinu  INTEGER NOT NULL DEFAULT 0,
  formulary   INTEGER NOT NULL DEFAULT 0,
  suppress    INTEGER NOT NULL DEFAULT 0,
  main        INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX drug_code ON drug(drug_code);
CREATE INDEX drug_nameorder ON drug(nameorder);
CREATE INDEX drug_read ON drug(read_code);

-- Immunisation types (one row per type and stage).
CREATE TABLE immuform (
  entity_id   INTEGER PRIMARY KEY,
  immscode    VARCHAR(10) COLLATE NOCASE NOT NULL,
  name        VARCHAR(60) COLLATE NOCASE,
  stage       INTEGER,
  auditflag   INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX immuform_code ON immuform(immscode);

-- ---------------------------------------------------------------------------------------------
-- Practice, staff and other organisations

CREATE TABLE practice (
  entity_id   INTEGER PRIMARY KEY,
  category    VARCHAR(6) COLLATE NOCASE NOT NULL,  -- PRA001 main site, PRA002 branch
  name        VARCHAR(60) COLLATE NOCASE,
  nat_code    VARCHAR(10) COLLATE NOCASE,
  auditflag   INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE staff (
  entity_id   INTEGER PRIMARY KEY,
  title       VARCHAR(10) COLLATE NOCASE,
  forename    VARCHAR(40) COLLATE NOCASE,
  surname     VARCHAR(40) COLLATE NOCASE,
  initials    VARCHAR(6) COLLATE NOCASE,
  role        VARCHAR(6) COLLATE NOCASE,           -- ROLnnn pick code
  prof_code   VARCHAR(10) COLLATE NOCASE,          -- GMC or NMC number
  auditflag   INTEGER NOT NULL DEFAULT 1,
  sysdate     DATETIME
);

CREATE TABLE organisation (
  entity_id   INTEGER PRIMARY KEY,
  name        VARCHAR(80) COLLATE NOCASE,
  org_type    VARCHAR(6) COLLATE NOCASE,           -- ORG001 pharmacy, ORG002 hospital trust
  auditflag   INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE department (
  entity_id   INTEGER PRIMARY KEY,
  org_id      INTEGER,
  name        VARCHAR(80) COLLATE NOCASE,
  auditflag   INTEGER NOT NULL DEFAULT 1
);

-- Contacts that are not patients of the practice (carers, next of kin, consultants).
CREATE TABLE person (
  entity_id   INTEGER PRIMARY KEY,
  title       VARCHAR(6) COLLATE NOCASE,           -- TTLnnn pick code
  forename    VARCHAR(40) COLLATE NOCASE,
  surname     VARCHAR(40) COLLATE NOCASE,
  auditflag   INTEGER NOT NULL DEFAULT 1,
  sysdate     DATETIME
);

-- ---------------------------------------------------------------------------------------------
-- Patients, addresses, telephones, links

CREATE TABLE patient (
  entity_id   INTEGER PRIMARY KEY,
  title       VARCHAR(10) COLLATE NOCASE,
  forename1   VARCHAR(40) COLLATE NOCASE,
  forename2   VARCHAR(40) COLLATE NOCASE,
  surname     VARCHAR(40) COLLATE NOCASE,
  dob         DATE,
  sex         VARCHAR(6) COLLATE NOCASE,           -- SEX001 male, SEX002 female
  accept      DATE,                                -- date accepted for registration
  out_date    DATE,                                -- left the practice or died
  reg_gp      INTEGER,
  usual_gp    INTEGER,
  pref_pharm  INTEGER,                             -- organisation.entity_id
  chi_no      VARCHAR(10) COLLATE NOCASE,
  nhs_no      VARCHAR(15) COLLATE NOCASE,          -- old-style number
  newnhsno    VARCHAR(10) COLLATE NOCASE,          -- ten digits
  regstatus   VARCHAR(6) COLLATE NOCASE,           -- REG001 permanent, REG002 temporary
  auditflag   INTEGER NOT NULL DEFAULT 1,
  sysdate     DATETIME
);
CREATE INDEX patient_surname ON patient(surname, forename1);

CREATE TABLE newadd (
  entity_id   INTEGER PRIMARY KEY,
  master_id   INTEGER NOT NULL,
  master_ty   INTEGER NOT NULL,
  category    VARCHAR(6) COLLATE NOCASE NOT NULL,  -- ADD001 main address
  house_name  VARCHAR(40) COLLATE NOCASE,
  house_no    VARCHAR(15) COLLATE NOCASE,
  road_name   VARCHAR(40) COLLATE NOCASE,
  local_name  VARCHAR(40) COLLATE NOCASE,
  town_name   VARCHAR(40) COLLATE NOCASE,
  county_nam  VARCHAR(40) COLLATE NOCASE,
  postcode    VARCHAR(10) COLLATE NOCASE,
  auditflag   INTEGER NOT NULL DEFAULT 1,
  sysdate     DATETIME
);
CREATE INDEX newadd_master ON newadd(master_id, master_ty, sysdate);

CREATE TABLE telephone (
  entity_id   INTEGER PRIMARY KEY,
  master_id   INTEGER NOT NULL,
  master_ty   INTEGER NOT NULL,
  category    VARCHAR(6) COLLATE NOCASE NOT NULL,  -- COM001 home, COM002 practice telephone,
                                                   -- COM003 fax, COM004 mobile, COM007 e-mail,
                                                   -- COM012 emergency, COM013 ex-directory,
                                                   -- COM014 relative, COM015 carer,
                                                   -- COM017 second home, COM018 second e-mail
  number      VARCHAR(80) COLLATE NOCASE,
  source_ty   INTEGER NOT NULL DEFAULT 0,
  auditflag   INTEGER NOT NULL DEFAULT 1,
  sysdate     DATETIME
);
CREATE INDEX telephone_master ON telephone(master_id, master_ty, sysdate);

-- A link from a patient to a contact. text holds the relationship:
-- <Contact><Relationship Carer="true" NextOfKin="false"><![CDATA[Daughter]]></Relationship></Contact>
CREATE TABLE link (
  entity_id   INTEGER PRIMARY KEY,
  from_id     INTEGER NOT NULL,
  from_ty     INTEGER NOT NULL DEFAULT 1,
  to_id       INTEGER NOT NULL,
  to_ty       INTEGER NOT NULL,                    -- 1 patient, 58 person
  link        VARCHAR(6) COLLATE NOCASE NOT NULL,  -- LNK001 contact
  text        TEXT COLLATE NOCASE,
  auditflag   INTEGER NOT NULL DEFAULT 1,
  sysdate     DATETIME
);
CREATE INDEX link_from ON link(from_id, link);

-- ---------------------------------------------------------------------------------------------
-- Consultations and the clinical journal

CREATE TABLE consult (
  entity_id   INTEGER PRIMARY KEY,
  master_id   INTEGER NOT NULL,
  category    VARCHAR(6) COLLATE NOCASE NOT NULL,  -- COTnnn; COT022 entered by a third party
  eventdate   DATETIME,
  _eventdate  INTEGER,
  clinician   INTEGER,
  location    VARCHAR(40) COLLATE NOCASE,
  start_time  VARCHAR(5) COLLATE NOCASE,           -- 'hh:mm'
  end_time    VARCHAR(5) COLLATE NOCASE,           -- NULL while the consultation is open
  duration    INTEGER,
  auditflag   INTEGER NOT NULL DEFAULT 1,
  sysdate     DATETIME
);
CREATE INDEX consult_patient ON consult(master_id, eventdate);
CREATE INDEX consult_category ON consult(master_id, category);

CREATE TABLE clinical (
  entity_id   INTEGER PRIMARY KEY,
  entity_ty   INTEGER NOT NULL,                    -- data area (entity.entity_id)
  master_id   INTEGER NOT NULL,                    -- patient
  consult_id  INTEGER NOT NULL DEFAULT 0,
  eventdate   DATETIME,
  _eventdate  INTEGER,
  clinician   INTEGER,
  category    VARCHAR(6) COLLATE NOCASE,           -- SEDnnn; SED006 third-party information
  topic       INTEGER NOT NULL DEFAULT 0,          -- order of entries within a consultation
  priority    INTEGER,                             -- 1 significant .. 9 minor
  read_code   VARCHAR(7) COLLATE NOCASE,
  read_term   VARCHAR(60) COLLATE NOCASE,
  read_code2  VARCHAR(7) COLLATE NOCASE,
  read_term2  VARCHAR(60) COLLATE NOCASE,
  text        TEXT COLLATE NOCASE,
  recall_id   INTEGER,                             -- a recall row (entity_id) this entry raised
  -- tests
  num_result  DOUBLE,
  operator    VARCHAR(2) COLLATE NOCASE,
  units       VARCHAR(20) COLLATE NOCASE,
  start_rnge  DOUBLE,
  end_rnge    DOUBLE,
  qualifier   VARCHAR(6) COLLATE NOCASE,           -- TSTnnn
  -- blood pressure, weight, scores, smoking, alcohol
  systolic    INTEGER,
  diastolic   INTEGER,
  weightkg    DOUBLE,
  height      DOUBLE,
  bmi         DOUBLE,
  numeric1    DOUBLE,
  smoker      BIT,                                 -- NULL: ex-smoker
  cigs_day    INTEGER,
  drinker     BIT,
  units_week  INTEGER,
  -- prescriptions issued
  drug_code   VARCHAR(10) COLLATE NOCASE,
  drugname    VARCHAR(80) COLLATE NOCASE,
  dosage      VARCHAR(60) COLLATE NOCASE,
  quantity    DOUBLE,
  prep        VARCHAR(20) COLLATE NOCASE,
  issue_no    INTEGER,                             -- NULL/0 not an issue; -1 acute; n-th repeat
  num_issues  INTEGER,
  max_issues  INTEGER,
  repeat_id   INTEGER,
  bnf_code    VARCHAR(10) COLLATE NOCASE,
  -- fit notes
  refrain     BIT,
  off_for     INTEGER,                             -- months
  _off_for    INTEGER,                             -- days, when off_for is 0
  enddate     DATE,
  _enddate    INTEGER,
  -- immunisations
  immstype    VARCHAR(10) COLLATE NOCASE,
  stage       INTEGER,
  batch_no    VARCHAR(20) COLLATE NOCASE,
  -- recalls
  recalldate  DATE,
  _recalldate INTEGER,
  -- referrals
  organisa    INTEGER,
  departmnt   INTEGER,
  person_ref  INTEGER,
  actionstaf  INTEGER,
  ubrn        VARCHAR(12) COLLATE NOCASE,
  urgency     VARCHAR(6) COLLATE NOCASE,           -- URGnnn
  -- letters and attachments (files on the shared drive)
  lettertype  VARCHAR(6) COLLATE NOCASE,           -- LETnnn
  mediatype   VARCHAR(6) COLLATE NOCASE,           -- MMTnnn
  filename    VARCHAR(80) COLLATE NOCASE,
  auditflag   INTEGER NOT NULL DEFAULT 1,
  sysdate     DATETIME
);
CREATE INDEX clinical_patient ON clinical(master_id, eventdate);
CREATE INDEX clinical_area ON clinical(master_id, entity_ty, eventdate);
CREATE INDEX clinical_consult ON clinical(consult_id, master_id);
CREATE INDEX clinical_code ON clinical(master_id, read_code);

-- Repeat masters.
CREATE TABLE repeats (
  entity_id   INTEGER PRIMARY KEY,
  entity_ty   INTEGER NOT NULL DEFAULT 3002,
  master_id   INTEGER NOT NULL,
  consult_id  INTEGER NOT NULL DEFAULT 0,
  eventdate   DATETIME,                            -- started
  _eventdate  INTEGER,
  clinician   INTEGER,
  read_code   VARCHAR(7) COLLATE NOCASE,
  drug_code   VARCHAR(10) COLLATE NOCASE,
  drugname    VARCHAR(80) COLLATE NOCASE,
  dosage      VARCHAR(60) COLLATE NOCASE,
  quantity    DOUBLE,
  prep        VARCHAR(20) COLLATE NOCASE,
  num_issues  INTEGER NOT NULL DEFAULT 0,
  max_issues  INTEGER NOT NULL DEFAULT 0,
  inactive    INTEGER NOT NULL DEFAULT 0,
  lastissue   DATE,
  _lastissue  INTEGER,
  reviewdate  DATE,
  _reviewdate INTEGER,
  bnf_code    VARCHAR(10) COLLATE NOCASE,
  auditflag   INTEGER NOT NULL DEFAULT 1,
  sysdate     DATETIME
);
CREATE INDEX repeats_patient ON repeats(master_id, eventdate);

-- Problems: current ones are the current-problem area (view pf_current).
CREATE TABLE problems (
  entity_id   INTEGER PRIMARY KEY,
  entity_ty   INTEGER NOT NULL DEFAULT 4002,
  master_id   INTEGER NOT NULL,
  consult_id  INTEGER NOT NULL DEFAULT 0,
  clinical_id INTEGER,                             -- the journal entry the problem grew from
  eventdate   DATETIME,                            -- onset
  _eventdate  INTEGER,
  enddate     DATE,
  _enddate    INTEGER,
  clinician   INTEGER,
  read_code   VARCHAR(7) COLLATE NOCASE,
  read_term   VARCHAR(60) COLLATE NOCASE,
  current     BIT NOT NULL DEFAULT 1,
  significance VARCHAR(6) COLLATE NOCASE,          -- PRBnnn major/minor
  text        TEXT COLLATE NOCASE,
  auditflag   INTEGER NOT NULL DEFAULT 1,
  sysdate     DATETIME
);
CREATE INDEX problems_patient ON problems(master_id, eventdate);

-- ---------------------------------------------------------------------------------------------
-- Reminders, groups, appointments

-- source_ty RST001: source_id is CDSSSearches.id in GQL.mdb; RST002: groups.entity_id;
-- RST003..RST006: the row's own reminder text.
CREATE TABLE reminder (
  entity_id   INTEGER PRIMARY KEY,
  master_id   INTEGER NOT NULL,
  source_id   INTEGER,
  source_ty   VARCHAR(6) COLLATE NOCASE,
  active      CHAR(1) COLLATE NOCASE NOT NULL DEFAULT 'Y',
  priority    INTEGER,
  reminddate  DATE,
  canceldate  DATE,
  canceltime  VARCHAR(5) COLLATE NOCASE,
  cancel_by   INTEGER,
  reminder    VARCHAR(100) COLLATE NOCASE,
  auditflag   INTEGER NOT NULL DEFAULT 1,
  sysdate     DATETIME
);
CREATE INDEX reminder_patient ON reminder(master_id, active);

CREATE TABLE groups (
  entity_id   INTEGER PRIMARY KEY,
  name        VARCHAR(60) COLLATE NOCASE,
  reminder    VARCHAR(100) COLLATE NOCASE,
  auditflag   INTEGER NOT NULL DEFAULT 1,
  sysdate     DATETIME
);

-- Appointment book. staff_id is an owner (Owners.id in Appoint0.mdb); type - 3 is a slot type
-- (SlotTypes.id in Appoint0.mdb).
CREATE TABLE slotapp (
  identity    INTEGER PRIMARY KEY,
  auditflag   INTEGER NOT NULL DEFAULT 1,
  audited     BIT,
  operat_id   INTEGER,
  sysdate     DATETIME,
  entity_id   INTEGER,
  master_id   INTEGER,                             -- session
  slotdate    CHAR(8) COLLATE NOCASE,              -- 'yyyymmdd'
  slottime    CHAR(4) COLLATE NOCASE,              -- 'hhmm'
  staff_id    INTEGER,
  type        INTEGER,
  session_id  INTEGER,
  overrun     BIT,
  category    VARCHAR(6) COLLATE NOCASE,
  pat_id      INTEGER,
  pat_label   VARCHAR(60) COLLATE NOCASE,
  arrived     VARCHAR(5) COLLATE NOCASE,
  expdur      INTEGER,
  actdur      INTEGER,
  comment     TEXT COLLATE NOCASE,
  notes_id    INTEGER,
  date_made   CHAR(8) COLLATE NOCASE,
  time_made   CHAR(4) COLLATE NOCASE,
  who_made    INTEGER,
  method      VARCHAR(6) COLLATE NOCASE,
  held_by     INTEGER
);
CREATE INDEX slotapp_patient ON slotapp(pat_id, slotdate);

-- ---------------------------------------------------------------------------------------------
-- Data areas as views over the journal. Tests are every area whose dbf is TEST.DBF.

CREATE VIEW general    AS SELECT * FROM clinical WHERE entity_ty = 1002;
CREATE VIEW clin_srch  AS SELECT * FROM clinical WHERE read_code IS NOT NULL AND read_code <> '';
CREATE VIEW bp         AS SELECT * FROM clinical WHERE entity_ty = 1003;
CREATE VIEW weight     AS SELECT * FROM clinical WHERE entity_ty = 1004;
CREATE VIEW smoking    AS SELECT * FROM clinical WHERE entity_ty = 1005;
CREATE VIEW alcohol    AS SELECT * FROM clinical WHERE entity_ty = 1006;
CREATE VIEW score      AS SELECT * FROM clinical WHERE entity_ty = 1007;
CREATE VIEW bpamb      AS SELECT * FROM clinical WHERE entity_ty = 1008;
CREATE VIEW test       AS SELECT * FROM clinical
  WHERE entity_ty IN (SELECT entity_id FROM entity WHERE dbf = 'TEST.DBF');
CREATE VIEW therapy    AS SELECT * FROM clinical WHERE entity_ty = 3001;
CREATE VIEW recall     AS SELECT * FROM clinical WHERE entity_ty = 3003;
CREATE VIEW refer      AS SELECT * FROM clinical WHERE entity_ty = 3004;
CREATE VIEW imms       AS SELECT * FROM clinical WHERE entity_ty = 3005;
CREATE VIEW letters    AS SELECT * FROM clinical WHERE entity_ty = 3006;
CREATE VIEW attachment AS SELECT * FROM clinical WHERE entity_ty = 3007;
CREATE VIEW emed3      AS SELECT * FROM clinical WHERE entity_ty = 3008;
CREATE VIEW freetext   AS SELECT * FROM clinical WHERE entity_ty = 3009;
CREATE VIEW pf_current AS SELECT * FROM problems WHERE current <> 0;

-- One view per laboratory test area (entity ids 2001.., dbf TEST.DBF).
CREATE VIEW hba1c      AS SELECT * FROM clinical WHERE entity_ty = 2001;
CREATE VIEW gfr        AS SELECT * FROM clinical WHERE entity_ty = 2002;
CREATE VIEW creatinine AS SELECT * FROM clinical WHERE entity_ty = 2003;
CREATE VIEW urea       AS SELECT * FROM clinical WHERE entity_ty = 2004;
CREATE VIEW sodium     AS SELECT * FROM clinical WHERE entity_ty = 2005;
CREATE VIEW potassium  AS SELECT * FROM clinical WHERE entity_ty = 2006;
CREATE VIEW chol       AS SELECT * FROM clinical WHERE entity_ty = 2007;
CREATE VIEW hdl        AS SELECT * FROM clinical WHERE entity_ty = 2008;
CREATE VIEW ldl        AS SELECT * FROM clinical WHERE entity_ty = 2009;
CREATE VIEW triglyc    AS SELECT * FROM clinical WHERE entity_ty = 2010;
CREATE VIEW hb         AS SELECT * FROM clinical WHERE entity_ty = 2011;
CREATE VIEW plt        AS SELECT * FROM clinical WHERE entity_ty = 2012;
CREATE VIEW wbc        AS SELECT * FROM clinical WHERE entity_ty = 2013;
CREATE VIEW alt        AS SELECT * FROM clinical WHERE entity_ty = 2014;
CREATE VIEW ast        AS SELECT * FROM clinical WHERE entity_ty = 2015;
CREATE VIEW alk_phos   AS SELECT * FROM clinical WHERE entity_ty = 2016;
CREATE VIEW bilirubin  AS SELECT * FROM clinical WHERE entity_ty = 2017;
CREATE VIEW albumin    AS SELECT * FROM clinical WHERE entity_ty = 2018;
CREATE VIEW totprotein AS SELECT * FROM clinical WHERE entity_ty = 2019;
CREATE VIEW serum_glob AS SELECT * FROM clinical WHERE entity_ty = 2020;
CREATE VIEW gamma_gt   AS SELECT * FROM clinical WHERE entity_ty = 2021;
CREATE VIEW cpk        AS SELECT * FROM clinical WHERE entity_ty = 2022;
CREATE VIEW ldh        AS SELECT * FROM clinical WHERE entity_ty = 2023;
CREATE VIEW uric_acid  AS SELECT * FROM clinical WHERE entity_ty = 2024;
CREATE VIEW tsh        AS SELECT * FROM clinical WHERE entity_ty = 2025;
CREATE VIEW psa        AS SELECT * FROM clinical WHERE entity_ty = 2026;
CREATE VIEW urine_acr  AS SELECT * FROM clinical WHERE entity_ty = 2027;

-- ---------------------------------------------------------------------------------------------
-- The host's two Jet files (SQLite databases under their Jet names in the data directory); the
-- index the host calls "id" is the primary key column id of each table:
--   GQL.mdb:      CREATE TABLE CDSSSearches (id INTEGER PRIMARY KEY, Name VARCHAR(60),
--                                            ReminderText VARCHAR(255));
--   Appoint0.mdb: CREATE TABLE Owners    (id INTEGER PRIMARY KEY, Description VARCHAR(80));
--                 CREATE TABLE SlotTypes (id INTEGER PRIMARY KEY, Description VARCHAR(80));
