#pragma once
// An environment variable set (or unset) for the life of one object, then put back as it was, so
// that tests run in any order, alone or together in one process, see the environment they set.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace qmtest {

class ScopedEnv {
public:
    // A null value unsets the variable.
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        Set(value);
    }
    ScopedEnv(const char* name, const char* value) : ScopedEnv(name, value ? QByteArray(value) : QByteArray()) {}
    ScopedEnv(const char* name, const QString& value) : ScopedEnv(name, QFile::encodeName(value)) {}
    ~ScopedEnv() { had_ ? qputenv(name_, old_) : qunsetenv(name_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // Another value for the rest of the object's life; the first one is still what comes back.
    void Set(const QByteArray& value) { value.isNull() ? qunsetenv(name_) : qputenv(name_, value); }
    void Set(const QString& value) { Set(QFile::encodeName(value)); }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

}  // namespace qmtest
