#pragma once
// A small real host for the record tests: the host schema and catalogue in a temporary data
// directory, fixture rows added by SQL, a NelOLEDB connection, scripted windows and a word
// processor whose documents are built from body XML.
#include "platform/ui/scripted_ui.h"
#include "platform/wordproc/tests/docx_builder.h"
#include "platform/wordproc/wordproc.h"
#include "server/records/records_context.h"
#include "server/records/entity_lookup.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

namespace rectest {

class RecordsHost {
public:
    explicit RecordsHost(QDate today = QDate(2026, 3, 15));
    void Exec(const QString& sql);

    // A document whose body is `bodyXml` (w:p / w:tbl elements), opened in `app`.
    wordproc::Document& OpenBody(const std::string& bodyXml);
    // Selects the first run of marker-red text of the main story.
    void SelectRedText();
    qm::RecordsContext Context(std::int32_t patId, const QString& excluded = QStringLiteral("*"));
    qm::EntityLookupContext Lookup();
    std::vector<QString> SqlLines() const;

    QTemporaryDir dir;
    ui::ScriptedUI ui;
    ui::RunWindows windows{ui};
    qm::FixedChoiceReporter reporter{qm::ErrorChoice::Ignore};
    qm::FixedClock clock;
    ado::ConnectionPtr connection;
    qm::DetailStore patient{}, practice{};
    wordproc::Application app;
};

// Paragraph and table-cell XML for documents.
std::string Para(const std::string& text, const std::string& color = "");
std::string Cell(const std::string& text, const std::string& color = "");
std::string Row(std::initializer_list<std::string> cells);
std::string Table(std::initializer_list<std::string> rows, int columns);

}  // namespace rectest

