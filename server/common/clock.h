#pragma once
// "Today" for the engine. Runs use the system clock; tests and --today pin a date.
#include <QDate>
#include <QDateTime>

namespace qm {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime Now() const = 0;
    QDate Today() const { return Now().date(); }
};

class SystemClock : public Clock {
public:
    QDateTime Now() const override;
};

class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime now) : now_(std::move(now)) {}
    explicit FixedClock(QDate today) : now_(today.startOfDay()) {}
    QDateTime Now() const override { return now_; }

private:
    QDateTime now_;
};

}  // namespace qm
