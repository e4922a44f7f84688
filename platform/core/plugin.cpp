/*
 * Turns a module name and a symbol name into an address in a shared object loaded on demand. The
 * folder comes from the environment or from the running executable's location, and is worked out
 * only when a module has to be opened. Handles are kept in one process-wide table under a mutex,
 * so later calls for the same module go straight to the symbol lookup.
 */
#include "platform/core/plugin.h"

#include "platform/core/error.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>

namespace platform {

namespace {

// The running program's own folder, read from the kernel rather than argv[0], which a caller
// chooses freely.
QString ProgramDirectory() {
    char path[PATH_MAX];
    // readlink writes no terminating null, so the length it returns has to bound the QByteArray
    // below.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return QDir::currentPath();
    return QFileInfo(QFile::decodeName(QByteArray(path, static_cast<int>(n)))).absolutePath();
}

}  // namespace

QString PluginDirectory() {
    const QString set = qEnvironmentVariable("QUILLMARKS_PLUGIN_DIR");
    if (!set.isEmpty()) return QDir(set).absolutePath();
    // cleanPath folds the ".." as text: /usr/bin with ../lib/quillmarks/plugins gives
    // /usr/lib/quillmarks/plugins.
    return QDir::cleanPath(ProgramDirectory() + QLatin1Char('/') + QLatin1String(QM_PLUGIN_FROM_BIN));
}

void* PluginSymbol(const char* name, const char* symbol) {
    static std::mutex lock;
    static std::map<std::string, void*> opened;
    const std::lock_guard<std::mutex> guard(lock);
    // A new name starts as a null handle. A failed open leaves it null, so the next call tries
    // again.
    void*& handle = opened[name];
    const QString file = QStringLiteral("quillmarks-%1.so").arg(QLatin1String(name));
    if (!handle) {
        const QString path = QDir(PluginDirectory()).filePath(file);
        if (!QFileInfo::exists(path))
            throw Error(kGeneralFailure, QStringLiteral("this part of Quillmarks is not installed: %1 is missing "
                                                        "(reinstall the quillmarks package)")
                                             .arg(path));
        // Bound at once: a module that cannot resolve a symbol fails here, not in the middle of a letter.
        handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            throw Error(kGeneralFailure,
                        QStringLiteral("this part of Quillmarks cannot be loaded: %1").arg(QString::fromLocal8Bit(dlerror())));
    }
    void* address = dlsym(handle, symbol);
    if (!address)
        throw Error(kGeneralFailure, QStringLiteral("this part of Quillmarks is of another build: %1 lacks %2")
                                         .arg(file, QLatin1String(symbol)));
    return address;
}

}  // namespace platform
