#pragma once
// The Windows registry as this system reads it: a registry export file (.reg, "REGEDIT4" or
// "Windows Registry Editor Version 5.00" syntax) stands in for the machine's registry.
// The file is named by the environment variable QUILLMARKS_REGISTRY, else it is
// <user config folder>/quillmarks/registry.reg.
#include <QHash>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace registry {

// Root keys, as the 32-bit handle values the registry API uses.
constexpr std::uint32_t HKEY_CLASSES_ROOT = 0x80000000u;
constexpr std::uint32_t HKEY_CURRENT_USER = 0x80000001u;
constexpr std::uint32_t HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr std::uint32_t HKEY_USERS = 0x80000003u;
constexpr std::uint32_t HKEY_CURRENT_CONFIG = 0x80000005u;

// Value types.
enum ValueType : int { REG_NONE = 0, REG_SZ = 1, REG_EXPAND_SZ = 2, REG_BINARY = 3, REG_DWORD = 4, REG_MULTI_SZ = 7, REG_QWORD = 11 };

// The registry file in use.
QString RegistryFilePath();

// The text of a value, read as the system's registry reader does: REG_SZ and REG_EXPAND_SZ
// (not expanded) as text cut at the first zero character, REG_DWORD as decimal text, any
// other type empty. A text of 1024 characters or more does not fit the reader's buffer and
// yields empty. Never fails: a missing file, key or value yields the empty text. Key and
// value names are matched ignoring case; an empty value name reads the key's default value.
// `root` takes the handle value in either sign (&H80000002 arrives as a negative number).
QString GetRegistryValue(std::int64_t root, const QString& subkey, const QString& valueName);

// One value as stored in a registry file.
struct RawValue {
    int type = REG_NONE;
    QByteArray data;  // REG_SZ: UTF-8 text; REG_DWORD: 4 bytes little-endian; others: the bytes
};

// A parsed registry file: keys "ROOT\sub\key" (root spelled in full, upper case; the rest as
// written) with their values. Lookups ignore case.
class RegFile {
public:
    // Parses the file; a missing or unreadable file gives an empty registry.
    static RegFile Load(const QString& path);
    static RegFile Parse(const QByteArray& content);

    const RawValue* Find(std::int64_t root, const QString& subkey, const QString& valueName) const;

    // Writing (for tools that make a host's registry file).
    void SetString(std::int64_t root, const QString& subkey, const QString& name, const QString& value);
    void SetDword(std::int64_t root, const QString& subkey, const QString& name, std::uint32_t value);
    // Writes the file in REGEDIT4 syntax (UTF-8); true on success.
    bool Save(const QString& path) const;
    QByteArray Serialize() const;

private:
    // Keys and values are found through indexes by their case-folded names, so that reading a
    // file costs time in proportion to its size.
    struct Key {
        QString name;                                 // as written, for saving
        std::vector<std::pair<QString, RawValue>> values;  // in order of appearance
        QHash<QString, std::size_t> index;            // case-folded value name -> position
        const RawValue* Get(const QString& valueName) const;
        void Set(const QString& valueName, const RawValue& value);
        void Remove(const QString& valueName);
    };
    Key* FindKey(const QString& fullName);
    const Key* FindKey(const QString& fullName) const;
    Key& MakeKey(const QString& fullName);
    void RemoveKeys(const QString& foldedName);  // the key and its subkeys
    std::vector<Key> keys_;
    QHash<QString, std::size_t> keyIndex_;  // case-folded key name -> position
};

// A path on the host's shared drive as the host writes it ("P:\\WordProc\\ClinCorr\\a.cli") as a
// local path: the drive is the folder in HKLM\Software\NelviaSystem\SharedDrivePath and the
// backslashes become slashes. Without that value, or for a path on another drive, only the
// slashes change.
QString HostPath(const QString& windowsPath);

// "HKEY_LOCAL_MACHINE" for the handle value, or empty for an unknown root.
QString RootName(std::int64_t root);

}  // namespace registry
