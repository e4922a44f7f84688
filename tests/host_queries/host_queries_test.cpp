// Every query text of the system, as the engine builds it (sample values spliced in where the
// engine splices them), run through NelOLEDB against a generated demo practice.
#include "host/host.h"
#include "platform/ado/ado.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

// Runs asks for an open recordset and says nothing about its rows, Rows asks for at least one row
// as well, and Refused asks for an ado::Error with the provider failure number.
enum class Expect { Runs, Rows, Refused };

// An aggregate filled by position. The two defaults let an entry stop after its text; one with
// parameters has to spell out expect too, even when it is Runs, because params comes after it.
struct Query {
    const char* where;  // the procedure that sends it
    QString sql;        // {name} placeholders are filled from the practice
    Expect expect = Expect::Runs;
    // Bound to the ? marks of the text by position, so their number and order must follow the
    // text. Empty for texts with their values spliced in.
    std::vector<QVariant> params = {};
};

// The date literals in the texts are chosen to fit this day: '15/01/2016' is ten years earlier,
// and '01/10/2025' to '01/01/2026' is the quarter before it. Moving the date means going through
// those literals as well, or queries marked Rows may find nothing.
const QDate kToday(2026, 1, 15);

// One practice, one open connection and one set of sample values serve the whole suite. They are
// static because generating a practice for each test would repeat the slowest step.
class HostQueries : public ::testing::Test {
protected:
    // The steps depend on each other: the practice must be on disk before the connection opens it,
    // and the connection must be open before the sample values can be read through it.
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        // Size, seed and date are all fixed, so that the queries expected to return rows meet the
        // same data in each run.
        host::PracticeOptions options;
        options.patients = 120;
        options.seed = 7;
        options.today = kToday;
        host::CreatePractice(dir_->path(), options);
        connection_ = std::make_shared<ado::Connection>();
        connection_->SetConnectionString("Provider=NelOLEDB; Data Source='" + dir_->path() + "'; Location=''; User ID=''; Password=''");
        connection_->Open();
        // Queries that ask for the time count from here and not from the machine's clock. In the
        // most seen GP text, DATEADD(Year,-2,GETDATE()) then gives 15 January 2024.
        connection_->SetNow([] { return QDateTime(kToday, QTime(10, 0)); });
        // Returns the first column of the first row as text, or an empty string when there is no
        // row. An empty sample is not reported here; the test checks for it before it runs any
        // query.
        auto first = [](const QString& sql) {
            auto rs = connection_->Execute(sql);
            return rs->Eof() ? QString() : rs->Fields(0).Value().toString();
        };
        values_["practice"] = first("select entity_id from practice where category='PRA001'");
        // A consultation with clinical entries for patient 1, the latest by event date. Zero is
        // left out so that {consult} names a real consultation and the details query, which
        // filters on the same patient, has rows to find.
        values_["consult"] = first("select consult_id from clinical where master_id=1 and consult_id<>0 order by eventdate desc");
        // The near end of a carer link, for the query that starts from from_id; the next line
        // takes the far end. No query uses both values, so they need not come from the same link
        // row.
        values_["linked"] = first("select from_id from link where link='LNK001' and to_ty=58");
        values_["person"] = first("select to_id from link where link='LNK001' and to_ty=58");
        // Any link whose target type is 1 will do here, since the text that uses it reads the
        // patient table by entity_id alone.
        values_["linkedpatient"] = first("select to_id from link where to_ty=1");
        values_["group"] = first("select entity_id from groups");
        values_["recall"] = first("select entity_id from recall where master_id=1");
        // Null codes are skipped because they would give an empty sample. This value goes between
        // quotes in its text, as '{drug}', while the other samples are spliced in bare.
        values_["drug"] = first("select drug_code from clinical where master_id=1 and drug_code is not null");
        // The usual GP of patient 1, passed as the argument of dbo.STAFF in the clinician lookup.
        values_["staff"] = first("select usual_gp from patient where entity_id=1");
    }
    // The connection is dropped first so that nothing still holds the practice's files open when
    // the directory is removed.
    static void TearDownTestSuite() {
        connection_.reset();
        delete dir_;
    }

    // Works on its own copy of the text and replaces each occurrence of a name in braces. If the
    // practice sample is 5, master_id = {practice} becomes master_id = 5. A name that is not in
    // values_ is left as it stands and reaches the provider with its braces.
    static QString Fill(QString sql) {
        for (const auto& [name, value] : values_) sql.replace("{" + name + "}", value);
        return sql;
    }

    static inline QTemporaryDir* dir_ = nullptr;
    static inline ado::ConnectionPtr connection_;
    // Keyed by the placeholder name without its braces; filled once during setup and only read
    // after that.
    static inline std::map<QString, QString> values_;
};

// The texts, concatenated exactly as the procedures build them.
std::vector<Query> Queries() {
    // Spacing is part of what is tested, so the double space stays. With a table and the shared
    // condition this becomes "Select *  from clinical where auditflag=1 and master_id=1".
    const QString getRecordsHead = "Select *  from ";
    // This head and the one for repeats already name their table, so the condition is added
    // directly. The plain head and the test head stop after from and need a table name first.
    const QString bpHead = "Select *, dbo.CONCATSPACE(systolic,'/',diastolic) as bp_reading  from bp ";
    const QString repeatsHead = "Select *, dbo.CONCATSPACE(num_issues,'/',max_issues) as issue_seq from repeats ";
    const QString testHead = "Select *, dbo.CONCATSPACE('(',start_rnge,'-',end_rnge,')') as lab_range  from ";
    // Starts with a space so that it can follow a bare table name. It ends on a complete
    // condition, which lets each query add its own with "and" or go straight to order by.
    const QString where = " where auditflag=1 and master_id=1";
    // Stops after the patient condition so that both consultation queries can add their own filter
    // and order. The literal 'FMT001' runs straight into where without a space, and the provider
    // has to accept that.
    const QString details =
        "select mnemonic, format_str, * , dbo.CONCATSPACE(systolic,'/',diastolic) as bp_reading "
        ", dbo.CONCATSPACE(num_issues,'/',max_issues) as issue_seq "
        ", dbo.CONCATSPACE('(',start_rnge,'-',end_rnge,')') as lab_range "
        "from clinical left join format on format.auditflag=1 and clinical.entity_ty=format.format_ty and format.category='"
        "FMT001'where clinical.auditflag=1  and consult_id ={consult} and master_id =1";
    // The (@@) marks where the choice of tests goes and must be replaced before the text is run.
    // The text ends in a quoted literal with no space after it, so the sort clause added below
    // gives 'FMT001'order by.
    const QString testsQuery =
        "select test.*, entity.name, format.mnemonic  from test "
        "left join format on test.auditflag=format.auditflag and test.entity_ty = format.format_ty "
        "left join entity on entity.auditflag=format.auditflag and test.entity_ty=entity.entity_id "
        "where test.auditflag=1 and master_id=1 and (@@) and format.category='FMT001'";
    QString noIssues = details + " and category<>'SED006'  order by topic asc, eventdate desc, clinical.sysdate desc";
    // QString::replace changes each match, and details has two: format.auditflag=1 in the join and
    // clinical.auditflag=1 in the where clause. The issue condition therefore lands in both
    // places.
    noIssues.replace("auditflag=1", "auditflag=1 and (issue_no is NULL or issue_no = 0)");
    QString tableOfTests = testsQuery + "order by eventdate desc, entity_ty asc";
    // The brackets are part of what is replaced, so the new text brings its own. Without them the
    // "or" would split the chain of "and" conditions, and the first test type would escape the
    // format filter.
    tableOfTests.replace("(@@)", "(test.entity_ty=2001 or test.entity_ty=2002)");
    QString tableOfTestsFirst = tableOfTests;
    // Only the date order is turned round; entity_ty asc stays, so results of one day keep the
    // same order of tests in both variants.
    tableOfTestsFirst.replace("eventdate desc", "eventdate asc");
    QString graphTests = testsQuery + "order by eventdate asc, entity_ty asc";
    // Several conditions go in where the table query puts a single bracketed choice. They are
    // joined by "and" alone, so they need no outer brackets among their neighbours. The QString in
    // the middle is needed because two plain literals cannot be added with +.
    graphTests.replace("(@@)", "(test.entity_ty=2011) " + QString(" and num_result > 100") + "  and num_result is not NULL" +
                                   " and ( read_code like '42%')" + " and eventdate >= '15/01/2016'");
    // Writes the day without separators, where the table function form further down has
    // '01/01/2025'. Both stand for 1 January 2025, so the two forms ask for the same appointments.
    const QString slotPlain =
        "Select * from slotapp where auditflag = 1 and pat_id = 1 and slotdate > '20250101' order by slotdate desc";
    QString slotNoDate = slotPlain;
    // The pattern takes the space on either side and puts one back, leaving "pat_id = 1 order by
    // slotdate desc". When nothing matches, replace changes nothing and gives no sign, so a new
    // date in slotPlain has to be repeated here.
    slotNoDate.replace(" and slotdate > '20250101' ", " ");
    // The patient number is compared as text padded on the left to 11 characters, so "1" becomes
    // ten spaces and a 1. The practice's provider is expected to refuse this form, as it is the
    // other text that reads through OPENTABLE.
    const QString slotTableFunction =
        QString("SELECT * FROM (SELECT                           [identity] = [IDENTITY],         [auditflag] = I1([AUDITFLAG]), ") +
        "[audited] = B3([AUDITED]),      [operat_id] = B64([OPERAT_ID]), [sysdate] = D86([SYSDATE],       [SYSTIME]), "
        "[held_by] = S5([HELD_BY]),      [SHOW_CMNTS] = B3([SHOW_CMNTS]) FROM OpenTable(\"CB\", \"*\", \"SLOTAPP\") ) AS slot "
        "where auditflag = 1 and pat_id = '" + QString("1").rightJustified(11) + "' and slotdate > '01/01/2025' order by slotdate desc";

    // Each label is the procedure, with the variant after a colon, and appears in the trace of a
    // failure. An entry gets Rows where the demo practice is known to hold matching data; the
    // others only have to run, because an empty result is acceptable there. The tag builder
    // entries at the end are the ones with ? marks, and each lists one value per mark.
    return {
        // The run driver.
        {"GetOpenConsultations", "SELECT entity_id FROM consult WHERE master_id = '1' AND category = 'COT022' AND auditflag = 1 "},
        // Patient details.
        {"PatientDetails", "Select *,dbo.STAFF(reg_gp) as reggp, dbo.STAFF(usual_gp) as usualgp, "
                           "dbo.ORGANISATION(pref_pharm) as rxsend from patient WHERE patient.entity_id = 1 AND auditflag = 1 ",
         Expect::Rows},
        {"PatientDetails: most seen GP",
         "Select count(auditflag) as consults, doctor from ( "
         "Select staff.auditflag,  clinician, dbo.STAFF(clinician) as doctor, dbo.ROL(staff.role) as role, dbo.PICK(category) as consultation "
         "from consult left join staff on clinician=staff.entity_id "
         "where consult.auditflag=1 and staff.auditflag=1 and master_id=1 "
         "and (dbo.ROL(staff.role) like '%Partner%' or dbo.ROL(staff.role) like '%Registrar%') and eventdate >=DATEADD(Year,-2,GETDATE())  "
         "and (dbo.PICK(category) like '%Visit%' or dbo.PICK(category) like'%Surgery%' or dbo.PICK(category) like '%Telephone%') "
         "order by doctor desc ) as GPAppts group by doctor order by consults desc",
         Expect::Rows},
        {"PatientDetails: address", "Select * from newadd where auditflag=1 and master_ty=1 and master_id=1 and category='ADD001' ", Expect::Rows},
        {"PatientDetails: telephone", "Select * from telephone where auditflag=1 and master_ty=1 and master_id=1 order by sysdate desc, source_ty desc", Expect::Rows},
        {"GetDBOentry", "Select dbo.PICK('SEX001') as dboItem", Expect::Rows},
        {"GetDBOentry: fallback", "Select dbo.PICK('COT001') as dboItem", Expect::Rows},
        // Practice details.
        {"PracticeDetails", "Select entity_id , PracticeTitle = dbo.PRACTICE(entity_id) FROM practice WHERE category = 'PRA001' AND auditflag = 1", Expect::Rows},
        {"PracticeDetails: address",
         "Select number, telephone.category as ptype , house_name, house_no, road_name, local_name, town_name, county_nam, postcode"
         " FROM newadd LEFT JOIN telephone ON telephone.auditflag=1 and newadd.auditflag = 1 and telephone.master_ty=61 and newadd.master_id = telephone.master_id"
         " WHERE newadd.master_ty = 61 And newadd.master_id = {practice} AND newadd.category = 'ADD001' AND newadd.auditflag = 1 ",
         Expect::Rows},
        // Entity lookup.
        {"FindEntity: mnemonic", "Select mnemonic, name, dbf, is_clinical from entity where auditflag=1 and mnemonic like 'CLIN%' order by mnemonic", Expect::Rows},
        {"FindEntity: PF_CURR", "Select mnemonic, name, dbf, is_clinical from entity where auditflag=1 and mnemonic like 'PF_CURR%' order by mnemonic", Expect::Rows},
        {"FindEntity: name", "Select mnemonic, name, dbf, is_clinical from entity where auditflag=1 and (name like '%Blood%' or name like '% blood%') order by mnemonic", Expect::Rows},
        {"GetEntity", "Select mnemonic, format_str from format where auditflag=1 and mnemonic='BP' and category='FMT001'", Expect::Rows},
        {"GetEntity: PF_CURRENT", "Select mnemonic, format_str from format where auditflag=1 and mnemonic='PF_CURRENT' and category='FMT001'", Expect::Rows},
        // Record queries.
        {"GetRecords: last with codes", getRecordsHead + "clinical" + where +
             " and eventdate >= '15/01/2016' and category<> 'SED006' and (read_code LIKE 'C10%' or (read_code >= 'G20' and read_code <= 'G2z'))"
             " and (read_code NOT LIKE '137%') order by eventdate desc", Expect::Rows},
        {"GetRecords: read_code2", getRecordsHead + "clin_srch" + where + " and (read_code2 LIKE 'H33%' or (read_code2 >= 'G30' and read_code2 <= 'G3z'))"
             " order by eventdate asc"},
        {"GetRecords: first", getRecordsHead + "general" + where + " and eventdate <= '14/03/1990' order by eventdate asc"},
        {"GetRecords: quarter", getRecordsHead + "clinical" + where + " and eventdate < '01/01/2026' and eventdate >= '01/10/2025' order by eventdate desc"},
        {"GetRecords: quote in code", getRecordsHead + "clinical" + where + " and (read_code LIKE 'O''B%') order by eventdate desc"},
        {"GetRecords: bp", bpHead + where + " order by eventdate desc", Expect::Rows},
        {"GetRecords: repeats", repeatsHead + where + " and inactive=0 and max_issues<>0  order by bnf_code", Expect::Rows},
        {"GetRecords: test", testHead + "hba1c" + where + " and eventdate >= '15/01/2016' order by num_result desc", Expect::Rows},
        {"GetRecords: significant", getRecordsHead + "general" + where + " and priority='1' order by eventdate desc"},
        {"GetRecords: priorities", getRecordsHead + "general" + where + " and (priority=1 or priority=2) order by eventdate desc"},
        {"GetRecords: active problems", getRecordsHead + "problems" + where + " and current order by eventdate desc", Expect::Rows},
        {"GetRecords: old problems", getRecordsHead + "problems" + where + " and not current order by eventdate desc"},
        {"GetRecords: current problems area", getRecordsHead + "pf_current" + where + " order by eventdate desc", Expect::Rows},
        {"GetRecords: acute", getRecordsHead + "therapy" + where + " and issue_no<>0 and issue_no<1 order by eventdate desc"},
        {"GetRecords: repeats issued", getRecordsHead + "therapy" + where + " and issue_no>0  order by eventdate desc", Expect::Rows},
        {"GetRecords: consultations", getRecordsHead + "consult" + where +
             " and  (consult.category='COT009' or consult.category='COT010') and (consult.category<>'COT022') order by eventdate desc", Expect::Rows},
        {"GetRecords: imms", getRecordsHead + "imms" + where + " and (immstype LIKE 'FLU%') and (immstype NOT LIKE 'PNEU%') order by eventdate desc"},
        {"GetRecords: letters", getRecordsHead + "letters" + where + " and (lettertype LIKE 'LET007' or lettertype LIKE 'LET001')"
             " and LOWER(filename) not like '%.xxx'  order by eventdate desc"},
        {"GetRecords: attachments", getRecordsHead + "attachment" + where + " and (mediatype NOT LIKE 'MMT002') and LOWER(filename) not like '%.xxx'  order by eventdate desc"},
        {"GetRecords: fit notes", getRecordsHead + "emed3" + where + " order by eventdate desc"},
        {"GetRecords: recalls", getRecordsHead + "recall" + where + " order by eventdate desc"},
        {"GetRecords: referrals", getRecordsHead + "refer" + where + " order by eventdate desc"},
        // Field formatting lookups.
        {"DrugCode", "Select * from drug where drug_code='{drug}' and formulary=0", Expect::Rows},
        {"GetClinician", "Select dbo.STAFF({staff}) as clinician", Expect::Rows},
        {"ReCallID", "Select recalldate,_recalldate from recall where auditflag=1 and entity_id={recall}", Expect::Rows},
        {"ReadTermFromCode", "Select * from newread where auditflag=1 and master_id=0 and read_code='C10..'"},
        // Consultations.
        {"LastConsultation", "Select consult.*,dbo.PICK(consult.category) as condesc, format_str from consult "
                             "left join format on mnemonic='CONSULT' and format.category='FMT001' "
                             "where consult.auditflag=1 and master_id = 1 and  consult.category='COT009' and eventdate > '15/01/2016' order by eventdate desc",
         Expect::Rows},
        {"ShowConsultationDetails", details + " and category<>'SED006'  order by topic asc, eventdate desc, clinical.sysdate desc", Expect::Rows},
        {"ShowConsultationDetails: no issues", noIssues},
        // Carers and contacts.
        {"GetCarersForPatient: links", "Select sysdate,from_id,to_id,to_ty,dbo.PICK(link) as link,text as relationship "
                                       "from link where auditflag =1 and from_id = {linked} and link = 'LNK001'", Expect::Rows},
        {"GetCarersForPatient: patient", "Select sysdate,entity_id,title,surname,forename1 as forename from patient where auditflag = 1 and entity_id = {linkedpatient}"},
        {"GetCarersForPatient: person", "Select sysdate,entity_id,dbo.PICK(title) as title,surname,forename from person where auditflag = 1 and entity_id = {person}", Expect::Rows},
        {"GetCarersForPatient: telephone", "Select sysdate,category,number from telephone where auditflag = 1 and master_ty = 58 and master_id = {person} order by category, sysdate asc"},
        {"GetCarersForPatient: address", "Select sysdate, house_name, house_no, road_name, local_name, town_name, county_nam, postcode "
                                         "from newadd where auditflag = 1 and master_ty = 58 and master_id = {person} order by sysdate desc"},
        // Reminders.
        {"GetRemindersPGS: table function",
         QString("Select source_id, source_ty, reminder FROM (Select [master_id] = B64([MASTER_ID]), [source_id] = B64([SOURCE_ID]), ") +
             "[source_ty] = S5([SOURCE_TY]), [active] = B3([ACTIVE]), [priority] = I1([PRIORITY]), [reminddate] = D8([REMINDDATE]), "
             "[canceldate] = D8([CANCELDATE]), [canceltime] = S5([CANCELTIME]), [cancel_by] = B64([CANCEL_BY]), [reminder] = S5([REMINDER])"
             "From OPENTABLE(\"CB\", \"*\", \"REMINDER\") ) AS reminder where master_id = 1 and active = 1",
         Expect::Refused},
        {"GetRemindersPGS", "Select source_id, source_ty, reminder from reminder where master_id = 1 and active = 'Y'"},
        {"GetRemindersPGS: group", "Select * from groups where entity_id = {group} and auditflag = 1", Expect::Rows},
        // Appointments.
        {"GetAppointments", slotPlain},
        {"GetAppointments: no date", slotNoDate},
        {"GetAppointments: table function", slotTableFunction, Expect::Refused},
        // Table of tests and graphs.
        {"TableOfTests: id", "select mnemonic, name, entity_id from entity where auditflag=1 and entity_id=2001", Expect::Rows},
        {"TableOfTests: mnemonic", "select mnemonic, name, entity_id from entity where auditflag=1 and mnemonic like 'GAMMA_GT%' ", Expect::Rows},
        {"TableOfTests: results", tableOfTests, Expect::Rows},
        {"TableOfTests: oldest", tableOfTestsFirst, Expect::Rows},
        {"GraphResults: id", "select mnemonic, name, entity_id, dbf from entity where auditflag=1 and entity_id=2011", Expect::Rows},
        {"GraphResults: mnemonic", "select mnemonic, name, entity_id, dbf from entity where auditflag=1 and mnemonic like 'WEIGHT%' "
                                   "and (dbf='CLINICAL.DBF' or dbf='TEST.DBF') order by mnemonic", Expect::Rows},
        {"GraphResults: tests", graphTests},
        {"GraphResults: clinical check", "select format_str, entity.name, entity.dbf from format "
                                         "left join entity on entity.auditflag=format.auditflag and entity.mnemonic = format.mnemonic "
                                         "where format.mnemonic = 'WEIGHT' and format.auditflag=1 and category ='FMT001' order by format.mnemonic",
         Expect::Rows},
        {"GraphResults: clinical", "select eventdate, weightkg, bmi from weight where auditflag=1 and master_id = 1 "
                                   " and eventdate >= '15/01/2016' order by eventdate asc", Expect::Rows},
        {"GraphResults: score", "select eventdate, numeric1 from score where auditflag=1 and master_id = 1 and read_code like '38%'"
                                " order by eventdate asc"},
        // Filing.
        {"FileEntry", "select sysdate, start_time, end_time, clinician, category, eventdate, entity_id  from consult "
                      "where master_id = 1 and auditflag = 1 and end_time is NULL order by sysdate desc"},
        // The tag builder (typed text only ever as parameters).
        {"PickListText", "Select RIGHT(code,3) as read_code, text as description, code from pickitem "
                         "where auditflag=1 and LEFT(code,3)='COT' order by SUBSTRING(code,4,1) asc, description asc", Expect::Rows},
        {"CheckAreaName", "Select entity.*, format_str from entity left join format on entity.mnemonic = format.mnemonic "
                          "where entity.mnemonic like ? and entity.auditflag=1 and format.auditflag=1 and format.category='FMT001' order by entity.mnemonic",
         Expect::Rows, {QVariant("CLIN%")}},
        {"CheckAreaName: fuzzy", "Select entity.*, format_str from entity left join format on entity.mnemonic = format.mnemonic "
                                 "where (entity.mnemonic like ? or entity.name like ? or entity.name like ?) and entity.auditflag=1 "
                                 "and format.auditflag=1 and format.category='FMT001' order by entity.mnemonic",
         Expect::Rows, {QVariant("PRES%"), QVariant("%Pressure%"), QVariant("% pressure%")}},
        {"DescribeGraphItem", "Select entity.*, format_str from entity left join format on entity.mnemonic = format.mnemonic "
                              "where entity.mnemonic like ? and entity.auditflag=1 and format.auditflag=1 and format.category='FMT001' "
                              "and (entity.dbf='CLINICAL.DBF' or entity.dbf='TEST.DBF') order by entity.mnemonic",
         Expect::Rows, {QVariant("HB%")}},
        {"PickItemText", "Select text from pickitem where auditflag=1 and code=? order by text", Expect::Rows, {QVariant("LET001")}},
        {"LookupReadCode", "Select read_code, read_term as description from newread where auditflag=1 and master_id=0 and read_code like ?",
         Expect::Rows, {QVariant("C10%")}},
        {"LookupDrugCode", "Select name as description, read_code from drug where read_code like ? and generic=1 and suppress=0 "
                           "and formulary='0' and main=1", Expect::Runs, {QVariant("b%")}},
        {"LookupImmsCode", "Select distinct immscode, name from immuform where auditflag=1 and immscode like ?", Expect::Runs, {QVariant("FLU%")}},
        {"DrugSearch: name", "Select name as description, read_code, nameorder, generic, discontinu from drug where nameorder like ? "
                             "and formulary='0' and read_code<>'' and main=1 and suppress=0", Expect::Rows, {QVariant("MET%")}},
        {"DrugSearch: strength", "Select name as description, read_code, nameorder, generic, discontinu from drug where nameorder like ? "
                                 "and strength=? and formulary='0' and read_code<>'' and main=1 and suppress=0", Expect::Runs,
         {QVariant("METFORMIN%"), QVariant(500)}},
        {"ReadCodeBrowse", "Select read_code, read_term as description from newread where auditflag=1 and master_id=0 and read_code like ?",
         Expect::Rows, {QVariant("H3%")}},
    };
}

// One test walks the whole list. A query that raises an ado::Error is recorded and the loop goes
// on, so a single run can show several failing texts.
TEST_F(HostQueries, EveryQueryTextRunsAgainstTheDemoPractice) {
    // An empty sample would leave a gap in the text, such as "entity_id=" with nothing after it,
    // and the syntax error would hide the real cause. The const in the pair type matches the map's
    // own element, so v refers to the entry and not to a converted copy.
    for (const std::pair<const QString, QString>& v : values_) EXPECT_FALSE(v.second.isEmpty()) << "no sample " << v.first.toStdString();
    for (const Query& q : Queries()) {
        const QString sql = Fill(q.sql);
        // Adds the label and the filled text to each failure reported in this pass of the loop;
        // the checks below do not name the query themselves.
        SCOPED_TRACE(std::string(q.where) + ": " + sql.toStdString());
        // A new command for each query, so that parameters appended for one text cannot carry over
        // to the next.
        ado::Command command;
        command.SetActiveConnection(connection_);
        command.SetCommandText(sql);
        for (const QVariant& p : q.params) command.Parameters().Append(p);
        try {
            auto rs = command.Execute();
            // Reached only when Execute did not throw, which for a Refused entry is itself the
            // failure.
            EXPECT_NE(q.expect, Expect::Refused) << "ran, though the provider should refuse it";
            // Asserted because Eof is read next and needs an open recordset. Unlike the other
            // checks, this one ends the test and leaves the remaining queries unrun.
            ASSERT_EQ(rs->State(), ado::adStateOpen);
            if (q.expect == Expect::Rows) EXPECT_FALSE(rs->Eof()) << "no rows";
        } catch (const ado::Error& e) {
            // For Runs and Rows this fails and prints the provider's description. For Refused it
            // passes, and the number below must still be the provider failure, so an error of
            // another kind does not count as a refusal.
            EXPECT_EQ(q.expect, Expect::Refused) << e.description().toStdString();
            EXPECT_EQ(e.number(), ado::kProviderFailure);
        }
    }
}

}  // namespace
