#pragma once
// A small real host database for the details tests: the host schema in a temporary data
// directory, rows added by SQL, a NelOLEDB connection to it and a run's context around it.
#include "platform/ui/scripted_ui.h"
#include "server/details/details_context.h"

#include <QTemporaryDir>

namespace qmtest {

class Host {
public:
    explicit Host(QDate today = QDate(2026, 1, 1));
    // Runs statements directly on the database (fixture rows).
    void Exec(const QString& sql);

    QTemporaryDir dir;
    ui::ScriptedUI ui;
    ui::RunWindows windows{ui};
    qm::FixedChoiceReporter reporter{qm::ErrorChoice::Ignore};
    qm::FixedClock clock;
    ado::ConnectionPtr connection;
    qm::DetailStore patient{}, practice{};
    qm::DetailsContext Context(std::int32_t patId) {
        return {connection, patId, patient, practice, windows, reporter, clock};
    }
};

}  // namespace qmtest
