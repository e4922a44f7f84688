#pragma once
// ParsedTag: everything one Quillmark says, as the parser, the entity lookup and the
// extractor fill it, handed whole (in this field order) to the record source.
#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

namespace ado {
class Recordset;
}

namespace qm {

// Every column letter a column mask can show ("a" to "w").
inline constexpr std::int32_t kAllColumns = -1;
// A record count meaning "all records".
inline constexpr std::int16_t kAllRecords = 9999;

struct ParsedTag {
    QString EntityName;                                   // 1  data-area name
    QString Title;                                        // 2  heading above the output
    QStringList IncludeCodes{QString()};                  // 3  read-code items to include
    QStringList ExcludeCodes{QString()};                  // 4  read-code items to exclude
    QString SortWord;                                     // 5  word after the dot
    std::int32_t ColumnMask = 0;                          // 6  bit n: column letter n+1
    std::int16_t RecordCount = 0;                         // 7  9999 = all
    QDate UntilDate;                                      // 8  null = no date
    QDate SinceDate;                                      // 9  null = no date
    QString DbfName;                                      // 10 kept between Quillmarks
    QString FieldList;                                    // 11 kept between Quillmarks
    QString ColumnLetters;                                // 12 letters, then options
    bool TableOutput = false;                             // 13
    bool CountMode = false;                               // 14
    bool IfMode = false;                                  // 15
    QString ExtraWhere;                                   // 16 SQL condition appended
    bool NoThirdParty = false;                            // 17
    bool UseReadCode2 = false;                            // 18
    std::shared_ptr<ado::Recordset> Recordset;            // 19 working recordset

    // Back to the values before a parse: the fields the parser fills.
    void ResetParsedFields() {
        EntityName.clear();
        Title.clear();
        IncludeCodes = QStringList{QString()};
        ExcludeCodes = QStringList{QString()};
        SortWord.clear();
        ColumnMask = 0;
        RecordCount = 0;
        UntilDate = QDate();
        SinceDate = QDate();
        ColumnLetters.clear();
        TableOutput = false;
    }
    // Before each term of a Quillmark: the parser's fields and the prefix-driven ones.
    void ResetForTerm() {
        ResetParsedFields();
        NoThirdParty = false;
        ExtraWhere.clear();
    }
};

}  // namespace qm
