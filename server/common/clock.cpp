/*
 * Reads the machine's local time afresh on each call, so two calls can fall on different days.
 */
#include "server/common/clock.h"

namespace qm {

QDateTime SystemClock::Now() const { return QDateTime::currentDateTime(); }

}  // namespace qm
