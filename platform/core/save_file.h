#pragma once
// Writing a whole file in place: complete or not at all, with the mode a user expects, never
// through a symbolic link at its name (the threat model is in save_file.cpp). Letters,
// templates and batch reports are saved through it.
#include <QString>
#include <string_view>
#include <vector>

namespace platform {

// Writes `bytes` as the file at `path`: 0 when done, else the errno of what failed (the file
// at `path`, if any, is then as it was, and nothing is left beside it).
int SaveFileAtomically(const QString& path, std::string_view bytes);

// For a signal handler that is about to end the process (async-signal-safe): removes the
// temporary file of a save under way, if it has a name. Other handlers need not call it: a save
// that a handled signal interrupts goes on to its end.
void RemovePendingSave() noexcept;

// The files of one letter (the letter, its PDF) made durable together rather than one by one.
// While a DeferredSync lives on a thread, that thread's saves put their files in place as ever
// (whole or not at all, the same temporary files and clean-up) but leave the syncs to Commit,
// which syncs every file saved since and then each of their folders once. Whoever reports the
// files as written commits first: until then a power cut may lose them, as it may lose a file
// not yet saved. Scopes nest; a save belongs to the innermost.
class DeferredSync {
public:
    DeferredSync();
    // Commits what Commit has not; its failures go unseen.
    ~DeferredSync();
    DeferredSync(const DeferredSync&) = delete;
    DeferredSync& operator=(const DeferredSync&) = delete;

    struct Failure {
        QString path;
        int err = 0;
    };
    // Makes the files saved in the scope so far durable; those that could not be, each with
    // the errno of what failed (empty when all are).
    std::vector<Failure> Commit();

private:
    friend struct DeferredSyncAccess;
    struct Saved {
        QByteArray path;
        QByteArray dir;
        int fd;
    };
    DeferredSync* outer_;
    std::vector<Saved> saved_;
};

// For tests: saves take the named-temporary path, the one for file systems without unnamed
// files, and afterNamed (if any) runs once that temporary name exists, before any byte is written.
void ForceNamedTemporaryFile(bool force, void (*afterNamed)() = nullptr);
// For tests: every file sync fails with `err` (0: syncs work again).
void FailFileSyncs(int err);

}  // namespace platform
