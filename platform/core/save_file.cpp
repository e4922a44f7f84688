// Putting a finished file in place: letters, templates and batch reports. They hold patient
// data, so a save that is interrupted (a crash, kill -9, the user's Ctrl-C) must leave neither half a letter at the
// target nor a hidden partial copy beside it:
//  - the bytes go to an unnamed file (O_TMPFILE) in the target's folder, readable by the user
//    only, which is given a name only once it is complete: the target's own when there is none
//    yet, else a short temporary one that is at once renamed over the target;
//  - where the file system cannot make unnamed files, a named temporary file is used and
//    removed again on SIGINT, SIGTERM and SIGHUP.
// A complete file takes its final mode just before it is named: a new file the user's umask
// (as any program's new file), a file saved over keeps the mode and group it had, so templates
// and letters in a shared practice folder stay readable by the staff who could read them.
// The target name is never followed: a symbolic link there is replaced by the file, as a name
// the file system hands out, and gives it no mode (a link planted at a report's or letter's
// name can neither redirect the write nor lend the file a victim's mode).
// Once named, the folder is synced too: without that a crash can lose the new name. Inside a
// DeferredSync (a batch worker's letter and its PDF) the file and folder syncs wait for the
// scope's Commit, which makes all its files durable at once; the file is kept open until then.
// Temporary names are short and fixed in length, so any target name the file system takes
// can be saved.
#include "platform/core/save_file.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The named temporary file to remove if a signal ends the process while it exists.
char g_pending[4096];
volatile sig_atomic_t g_armed = 0;

bool g_forceNamed = false;
void (*g_afterNamed)() = nullptr;
int g_failSyncs = 0;

thread_local DeferredSync* t_deferred = nullptr;

constexpr int kCleanupSignals[3] = {SIGINT, SIGTERM, SIGHUP};
// What each of them did before the save armed its cleanup.
struct sigaction g_previous[3];

void removePending() {
    if (g_armed) unlink(g_pending);
}

// A signal the process had left at its default ends it: the temporary file goes first. One the
// process handles itself (a batch that finishes its letters on Ctrl-C, a service that stops on
// TERM) goes to that handler, and the save goes on to its end as if nothing had come; a handler
// that ends the process calls RemovePendingSave first.
void removePendingOrPassOn(int sig, siginfo_t* info, void* context) {
    int i = 0;
    while (i < 3 && kCleanupSignals[i] != sig) ++i;
    if (i == 3) return;
    const struct sigaction& before = g_previous[i];
    if (before.sa_flags & SA_SIGINFO) {
        if (before.sa_sigaction) before.sa_sigaction(sig, info, context);
        return;
    }
    if (before.sa_handler == SIG_IGN) return;
    if (before.sa_handler != SIG_DFL) {
        before.sa_handler(sig);
        return;
    }
    removePending();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Arms the cleanup for one named temporary file for as long as it lives.
class PendingFile {
public:
    explicit PendingFile(const QByteArray& path) {
        if (static_cast<size_t>(path.size()) >= sizeof g_pending) return;
        memcpy(g_pending, path.constData(), static_cast<size_t>(path.size()) + 1);
        struct sigaction sa {};
        sa.sa_sigaction = removePendingOrPassOn;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        for (int i = 0; i < 3; ++i) {
            sigaction(kCleanupSignals[i], &sa, &old_[i]);
            // A save inside another's window keeps what was there before the first.
            if (!(old_[i].sa_flags & SA_SIGINFO) || old_[i].sa_sigaction != removePendingOrPassOn) g_previous[i] = old_[i];
        }
        g_armed = 1;
    }
    ~PendingFile() {
        g_armed = 0;
        for (int i = 0; i < 3; ++i) sigaction(kCleanupSignals[i], &old_[i], nullptr);
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

private:
    struct sigaction old_[3] {};
};

QByteArray temporaryName(const QByteArray& dir) {
    return dir + "/.qm-" + QByteArray::number(QRandomGenerator::system()->generate64(), 36) + ".tmp";
}

bool writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool syncFile(int fd) {
    if (g_failSyncs) {
        errno = g_failSyncs;
        return false;
    }
    return ::fsync(fd) == 0;
}

// The data is on disk before the file is named, unless a DeferredSync syncs it later.
bool writeComplete(int fd, std::string_view bytes) { return writeAll(fd, bytes) && (t_deferred || syncFile(fd)); }

// A failed step's errno, carried out of the nested helpers.
struct SaveFailed {
    int err;
};
[[noreturn]] void cannotSave(int err) { throw SaveFailed{err ? err : EIO}; }

mode_t processUmask() {
    // umask() can only be read by setting it; /proc says it without the race.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) return static_cast<mode_t>(mask & 0777);
            }
    }
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

// Gives the complete file the mode (and group) it should have once named.
bool takeFinalMode(int fd, const QByteArray& target) {
    struct stat st {};
    if (::lstat(target.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        // Only a member of the group may give it; a file saved by its owner outside the group
        // keeps the owner's group rather than failing the save.
        if (st.st_gid != ::getegid()) (void)!::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
        return ::fchmod(fd, st.st_mode & 07777) == 0;
    }
    return ::fchmod(fd, 0666 & ~processUmask()) == 0;
}

// Makes the new name itself durable. A folder that cannot be opened or synced (some network
// file systems refuse fsync on a directory) leaves the name as durable as that file system
// makes any name; the letter is complete either way, so this does not fail the save.
void syncFolder(const QByteArray& dir) {
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

struct DeferredSyncAccess {
    static void Add(DeferredSync& scope, const QByteArray& target, const QByteArray& dir, int fd) {
        scope.saved_.push_back({target, dir, fd});
    }
};

namespace {

// The file `fd`, complete and named `target`: durable now, or handed to the thread's DeferredSync.
void finishSave(int fd, const QByteArray& target, const QByteArray& dir) {
    if (t_deferred) {
        DeferredSyncAccess::Add(*t_deferred, target, dir, fd);
        return;
    }
    ::close(fd);
    syncFolder(dir);
}

// A named temporary file, removed on failure and on the signals that usually end a process.
void saveThroughNamedFile(const QByteArray& dir, const QByteArray& target, std::string_view bytes) {
    QByteArray tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = temporaryName(dir);
        fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) cannotSave(errno);
    }
    if (fd < 0) cannotSave(EEXIST);
    PendingFile pending(tmp);
    if (g_afterNamed) g_afterNamed();
    const bool written = writeComplete(fd, bytes) && takeFinalMode(fd, target);
    const int writeErr = errno;
    if (!written) {
        ::close(fd);
        ::unlink(tmp.constData());
        cannotSave(writeErr);
    }
    if (::rename(tmp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmp.constData());
        cannotSave(err);
    }
    finishSave(fd, target, dir);
}

void SaveOrThrow(const QString& targetPath, std::string_view bytes) {
    const QByteArray target = QFile::encodeName(QFileInfo(targetPath).absoluteFilePath());
    const QByteArray dir = QFile::encodeName(QFileInfo(targetPath).absolutePath());
#ifdef O_TMPFILE
    const int fd = g_forceNamed ? -1 : ::open(dir.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 && !g_forceNamed && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        cannotSave(errno);
    if (fd >= 0) {
        if (!writeComplete(fd, bytes) || !takeFinalMode(fd, target)) {
            const int err = errno;
            ::close(fd);
            cannotSave(err);
        }
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        // No file of that name yet: the complete file takes the target's name directly.
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0) {
            finishSave(fd, target, dir);
            return;
        }
        if (errno != EEXIST) {
            const int err = errno;
            ::close(fd);
            cannotSave(err);
        }
        // Replacing a file: link under a short temporary name, then rename over the target.
        QByteArray tmp;
        int linked = -1;
        for (int attempt = 0; attempt < 16 && linked != 0; ++attempt) {
            tmp = temporaryName(dir);
            linked = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, tmp.constData(), AT_SYMLINK_FOLLOW);
            if (linked != 0 && errno != EEXIST) break;
        }
        const int linkErr = errno;
        if (linked != 0) {
            ::close(fd);
            cannotSave(linkErr);
        }
        PendingFile pending(tmp);
        if (::rename(tmp.constData(), target.constData()) != 0) {
            const int err = errno;
            ::close(fd);
            ::unlink(tmp.constData());
            cannotSave(err);
        }
        finishSave(fd, target, dir);
        return;
    }
#endif
    saveThroughNamedFile(dir, target, bytes);
}

}  // namespace

void RemovePendingSave() noexcept { removePending(); }

DeferredSync::DeferredSync() : outer_(t_deferred) { t_deferred = this; }

DeferredSync::~DeferredSync() {
    (void)Commit();
    t_deferred = outer_;
}

std::vector<DeferredSync::Failure> DeferredSync::Commit() {
    std::vector<Failure> failures;
    // Every file's writing starts before the first sync waits, so that the syncs after the first
    // find little left to do.
    for (const Saved& s : saved_) ::sync_file_range(s.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    std::vector<QByteArray> dirs;
    for (const Saved& s : saved_) {
        if (!syncFile(s.fd)) failures.push_back({QFile::decodeName(s.path), errno ? errno : EIO});
        ::close(s.fd);
        if (std::find(dirs.begin(), dirs.end(), s.dir) == dirs.end()) dirs.push_back(s.dir);
    }
    saved_.clear();
    for (const QByteArray& dir : dirs) syncFolder(dir);
    return failures;
}

void FailFileSyncs(int err) { g_failSyncs = err; }

void ForceNamedTemporaryFile(bool force, void (*afterNamed)()) {
    g_forceNamed = force;
    g_afterNamed = afterNamed;
}

int SaveFileAtomically(const QString& targetPath, std::string_view bytes) {
    try {
        SaveOrThrow(targetPath, bytes);
    } catch (const SaveFailed& failed) {
        return failed.err;
    }
    return 0;
}

}  // namespace platform
