#pragma once
// The check of a Quillmark's name, which is also the builder window's data-area search: the typed
// name looked up in the host's catalogue of data areas (typed text only ever as bound
// parameters), the builder's special names, the parts of a Quillmark the chosen area allows, and
// the column help and default column letters of the area. It reads the host on the window's own
// connection and writes what the window's panes show.
#include "server/builder/segments.h"

#include "platform/ado/ado.h"

#include <QString>
#include <array>
#include <memory>

namespace qm::builder {

// What the name check shows. Texts use CR LF between lines.
struct HelperPanes {
    QString Guidance;
    QString SDATags;
    QString ColumnDetail;
    QString SDATableName;
    // Visibility of the segment labels (the name's is always shown).
    std::array<bool, kSegmentCount> labelVisible{true, true, true, true, true, true};
    bool drugBoxesVisible = false;
};

class NameCheck {
public:
    explicit NameCheck(std::shared_ptr<ado::Connection>& connection) : connection_(connection) {}

    // The window state the checks share.
    QString CurrentArea;
    QString ListColumnHelp, ListDefaultLetters, TableColumnHelp, TableDefaultLetters;
    bool SDAbroad = false;  // the "Fuzzy SDA search" box
    HelperPanes panes;

    // Checks segments[0] (the name); `show` when the caret is in it. Adjusts the labels and
    // clears the segments the chosen area does not allow. True when the name is acceptable.
    bool CheckAreaName(std::array<QString, kSegmentCount>& segments, bool show);
    // The special names of the builder, on the lower-cased name.
    bool CheckSpecialName(const QString& name, bool show);
    // Help lines ("  #a     token") and letters for a field list; with `table` literal tokens are
    // left out (their letters stay unused) and brackets removed from the help.
    static void GetColumnHelp(const QString& fieldList, QString& help, QString& letters, bool table);
    // The pick list of one kind of pick item ("COT", "LET", "MMT", "RST"), one line per item.
    QString PickListText(const QString& prefix);

    // The host's catalogue query for a typed name, and its bound values (exposed for the tests
    // that make sure the typed text never becomes SQL).
    struct Query {
        QString sql;
        QList<QVariant> values;
    };
    Query AreaQuery(const QString& name) const;

private:
    bool SearchArea(const QString& name, bool show);
    ado::RecordsetPtr Run(const Query& query);

    std::shared_ptr<ado::Connection>& connection_;
};

// "blood PRESSURE" -> "Blood Pressure"
QString ProperCase(const QString& text);

}  // namespace qm::builder
