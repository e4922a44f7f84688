#pragma once
// Writing a whole file in place: complete or not at all, with the mode a user expects, never
// through a symbolic link at its name (the threat model is in save_file.cpp). Letters,
// templates and batch reports are saved through it.
#include <QString>
#include <string_view>

namespace platform {

// Writes `bytes` as the file at `path`: 0 when done, else the errno of what failed (the file
// at `path`, if any, is then as it was, and nothing is left beside it).
int SaveFileAtomically(const QString& path, std::string_view bytes);

// For tests: saves take the named-temporary path, the one for file systems without unnamed
// files, and afterNamed (if any) runs once that temporary name exists, before any byte is written.
void ForceNamedTemporaryFile(bool force, void (*afterNamed)() = nullptr);

}  // namespace platform
