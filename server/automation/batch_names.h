#pragma once
// The parts of a many-patient run that are plain text: the patients asked for and the letters'
// file names.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace qm {

// What --patients asked for: ids in the order given, each once, or every patient of the host.
struct PatientSelection {
    bool all = false;
    std::vector<std::int32_t> ids;
};

// Reads "all", a list "12,15,20-24" (a range counts both ends) or the text of an @FILE (ids and
// ranges separated by commas, spaces or line ends; a line from "#" on is a comment). Returns the
// selection, or sets `problem` to why the text is not one.
std::optional<PatientSelection> ParsePatients(const QString& text, bool fromFile, QString& problem);

// The default letter name: the patient id and surname.
inline const QString kDefaultNamePattern = QStringLiteral("{id}-{surname}");

// Why `pattern` cannot name letters (a folder separator, a control character, an unknown or
// unclosed placeholder); empty when it can. Placeholders: {id}, {surname}.
QString NamePatternProblem(const QString& pattern);

// Host data made fit for a file name: folder separators, characters other file systems refuse,
// control and invisible formatting characters become "_"; leading dots and spaces and trailing
// dots and spaces go.
QString SafeNamePart(const QString& text);

// Hands out the letters' file names in one folder: the pattern with the patient's id and
// surname, the extension of the letter's kind, never the same name twice (any case: the folder
// may be copied to a file system that ignores case); a clash takes "-2", "-3"...
class LetterNamer {
public:
    LetterNamer(QString pattern, QString extension) : pattern_(std::move(pattern)), extension_(std::move(extension)) {}
    QString Next(std::int32_t id, const QString& surname);

private:
    QString pattern_;
    QString extension_;  // "docx" or "docm"
    std::set<QString> taken_;
};

}  // namespace qm
