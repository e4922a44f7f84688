#pragma once
// The host's fixed catalogue: data areas and their output formats, pick lists, the Read code
// dictionary, the drug dictionary and immunisation types. The generator writes it into every
// host database and draws the practice's records from it.
#include <vector>

namespace host {

class Database;

struct AreaDef {
    int id;                  // entity_id, and format_ty of its format
    const char* mnemonic;
    const char* name;
    const char* dbf;         // nullptr: not a data area letters can show
    bool clinical;
    const char* format;      // nullptr: the area has no output format
};

struct TestDef {
    int id;                  // entity_id = clinical.entity_ty of its results
    const char* mnemonic;
    const char* name;
    const char* readCode;
    const char* readTerm;
    const char* units;
    double low, high;        // normal range; a bound below -1e8 is absent
    double typical, spread;  // results are drawn around typical
    int decimals;
};

struct DrugDef {
    const char* code;
    const char* name;
    const char* readCode;
    double strength;
    const char* form;
    const char* units;
    const char* bnf;
    bool generic;
    bool discontinued;
    const char* dosage;      // usual dosage instruction
    int quantity;            // usual quantity issued
};

struct CodeDef {
    const char* code;
    const char* term;
};

// Area ids used by the generator.
enum AreaId {
    kClinical = 1001, kGeneral = 1002, kBp = 1003, kWeight = 1004, kSmoking = 1005, kAlcohol = 1006,
    kScore = 1007, kTestArea = 2000, kTherapy = 3001, kRepeats = 3002, kRecall = 3003, kRefer = 3004,
    kImms = 3005, kLetters = 3006, kAttachment = 3007, kEmed3 = 3008, kFreeText = 3009,
    kConsult = 4001, kProblems = 4002, kCurrentProblems = 4003
};

const std::vector<AreaDef>& Areas();
const std::vector<TestDef>& Tests();
const TestDef& Test(const char* mnemonic);
const std::vector<DrugDef>& Drugs();
const DrugDef& Drug(const char* code);
const std::vector<CodeDef>& PickItems();
const std::vector<CodeDef>& ReadCodes();
const char* ReadTerm(const char* code);   // the dictionary term; throws for an unknown code

// Writes entity, format, pickitem, newread, drug and immuform.
void WriteCatalogue(Database& db);

}  // namespace host
