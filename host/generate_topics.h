#pragma once
// Additions to the demo practice made after the generator's main pass, one topic per file
// (host/generate_TOPIC.cpp), each deterministic from the practice's options.
#include <QDate>
#include <QString>

namespace host {

class Database;

// Urea and electrolytes and liver function panels for demo patient 1 on four days.
void AddBloodPanels(Database& db, const QDate& today);

// The mail-merge data source of the host's template folder (shared/WordProc/TEMPLATE/MMRefer.txt).
void WriteMailMergeSource(const QString& hostDir);

}  // namespace host
