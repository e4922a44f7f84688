#pragma once
// A small generated practice for tests that run the engine or the programs against a real host.
#include "host/host.h"

#include <QDate>
#include <QTemporaryDir>

namespace qmtest {

// Makes a practice of `patients` in `dir`, as it stood on `today`.
inline void MakePractice(const QString& dir, int patients, const QDate& today = QDate(2026, 1, 1)) {
    host::PracticeOptions options;
    options.patients = patients;
    options.today = today;
    host::CreatePractice(dir, options);
}

// A practice in a folder of its own, for a suite to share: the suite deletes it when done.
inline QTemporaryDir* NewPractice(int patients, const QDate& today = QDate(2026, 1, 1)) {
    auto* dir = new QTemporaryDir;
    MakePractice(dir->path(), patients, today);
    return dir;
}

}  // namespace qmtest
