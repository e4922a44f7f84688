/*
 * Keeps a Windows-style registry in one .reg text file, answers value lookups from it and maps
 * paths on drive P: to a local folder. A lookup takes the shared parsed registry, which is rebuilt
 * when the file's path or bytes change, turns root and subkey into one normalized key name, and
 * converts the stored bytes to text. Edits are made on a RegFile in memory and reach later lookups
 * once it is saved to the file they read. Keys and values stay in file order in lists, with
 * case-folded indexes holding their positions, so an erasure must be followed by rebuilding the
 * index.
 */
#include "platform/registry/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace registry {

namespace {

// The reader's buffer holds 1024 characters including the terminating zero.
constexpr int kBufferSize = 1024;

// Ties the two spellings of a root to its numeric handle, so that names from the file and handles
// from callers end up as the same full name.
struct RootAlias {
    const char* full;
    const char* shortName;
    std::uint32_t handle;
};
constexpr RootAlias kRoots[] = {
    {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},   {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE}, {"HKEY_USERS", "HKU", HKEY_USERS},
    {"HKEY_CURRENT_CONFIG", "HKCC", HKEY_CURRENT_CONFIG},
};

// "hklm\Software\\X\" -> "HKEY_LOCAL_MACHINE\Software\X"; empty when the root is unknown.
QString NormalizeKey(const QString& name) {
    // Blank parts are dropped, which removes doubled and trailing separators, and spaces around a
    // part go too.
    QStringList parts;
    for (const QString& p : name.split('\\'))
        if (!p.trimmed().isEmpty()) parts << p.trimmed();
    if (parts.isEmpty()) return {};
    // Upper case is applied to the root alone; the subkey keeps its spelling, and the key index
    // folds case when it is searched.
    const QString root = parts.first().toUpper();
    for (const RootAlias& r : kRoots) {
        if (root == QLatin1String(r.full) || root == QLatin1String(r.shortName)) {
            parts.first() = QLatin1String(r.full);
            return parts.join('\\');
        }
    }
    return {};
}

// Sends handle-based names through the same normalization as names from the file, since both must
// match in the key index. An empty result means an unknown root, which lookups treat as not found
// and setters ignore.
QString KeyOf(std::int64_t root, const QString& subkey) {
    const QString rootName = RootName(root);
    if (rootName.isEmpty()) return {};
    return NormalizeKey(rootName + "\\" + subkey);
}

// A quoted .reg string starting at s[i] == '"'; the text without escapes. `end` is the index
// after the closing quote, or -1 when the string is not closed.
QString ParseQuoted(const QString& s, int i, int& end) {
    QString out;
    for (int k = i + 1; k < s.size(); ++k) {
        const QChar c = s[k];
        // A backslash lets the next character through as it is, so an escaped quote does not close
        // the string and a doubled backslash gives one. There are no special letters: a backslash
        // before n gives plain n.
        if (c == '\\' && k + 1 < s.size()) {
            out += s[++k];
        } else if (c == '"') {
            end = k + 1;
            return out;
        } else {
            out += c;
        }
    }
    // The text gathered so far is still returned, but Parse checks the index and skips the whole
    // line.
    end = -1;
    return out;
}

// Turns "48,00,69,00" into four bytes. Blank parts are skipped, so a trailing comma does no harm.
// A part that is not hexadecimal or exceeds FF fails the whole list, and the output may then
// already hold the bytes before it.
bool ParseHexBytes(const QString& text, QByteArray& out) {
    out.clear();
    for (const QString& part : text.split(',')) {
        const QString b = part.trimmed();
        if (b.isEmpty()) continue;
        bool ok = false;
        const uint v = b.toUInt(&ok, 16);
        if (!ok || v > 0xFF) return false;
        out.append(static_cast<char>(v));
    }
    return true;
}

// The byte order mark chooses the decoding: FF FE means UTF-16, and anything else is read as
// UTF-8, with its own mark removed if present. The flag is used again in Parse, to decode texts
// written as hex bytes.
QString DecodeContent(const QByteArray& bytes, bool& unicodeFile) {
    unicodeFile = false;
    if (bytes.startsWith("\xFF\xFE")) {
        unicodeFile = true;
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    return QString::fromUtf8(bytes);
}

// The reverse of ParseQuoted: backslashes and quotes get a backslash in front, so C:\a is written
// as C:\\a.
QString EscapeString(const QString& s) {
    QString out;
    for (QChar c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

QString RootName(std::int64_t root) {
    // Keeps the low 32 bits, so a handle that arrives sign-extended, such as 0xFFFFFFFF80000002,
    // still matches 0x80000002.
    const auto handle = static_cast<std::uint32_t>(root & 0xFFFFFFFF);
    for (const RootAlias& r : kRoots)
        if (r.handle == handle) return QLatin1String(r.full);
    return {};
}

QString RegistryFilePath() {
    // Read at every call, so a changed variable takes effect with the next lookup; an empty one
    // counts as not set.
    const QByteArray env = qgetenv("QUILLMARKS_REGISTRY");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/quillmarks/registry.reg";
}

RegFile RegFile::Load(const QString& path) {
    QFile f(path);
    // A file that cannot be opened gives an empty registry, so a missing file simply means that no
    // value is found.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return Parse(f.readAll());
}

// Works in two passes: first continued lines are joined, then the lines are walked with a pointer
// to the key that receives their values. Lines it does not understand are skipped without an
// error.
RegFile RegFile::Parse(const QByteArray& content) {
    RegFile reg;
    bool unicodeFile = false;
    const QString text = DecodeContent(content, unicodeFile);
    // The version 5 header counts as Unicode even when the file itself was saved as UTF-8, because
    // hex texts in such a file are UTF-16.
    if (text.trimmed().startsWith(QLatin1String("Windows Registry Editor Version 5"))) unicodeFile = true;

    // Join continued lines (a trailing backslash carries the value on).
    QStringList lines;
    QString pending;
    for (QString line : text.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        // Continuation lines lose their indent, so "hex:01,\" followed by "  02" becomes
        // "hex:01,02".
        QString piece = pending.isEmpty() ? line : line.trimmed();
        QString trimmedEnd = piece;
        while (!trimmedEnd.isEmpty() && trimmedEnd.back().isSpace()) trimmedEnd.chop(1);
        // A key header is exempt, so one that ends in a backslash does not swallow the line after
        // it.
        if (trimmedEnd.endsWith('\\') && !trimmedEnd.trimmed().startsWith('[')) {
            pending += trimmedEnd.left(trimmedEnd.size() - 1);
            continue;
        }
        lines << pending + piece;
        pending.clear();
    }
    // A file that ends in the middle of a continued value still hands over what was gathered.
    if (!pending.isEmpty()) lines << pending;

    // Points into the registry's own key list, whose entries can move when keys are added or
    // removed. Each header line therefore sets it afresh, and null means that values are skipped
    // until the next usable header.
    Key* current = nullptr;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(';')) continue;
        if (line.startsWith('[')) {
            // Taking the last bracket allows brackets inside a key name; when there is none, the
            // rest of the line is the name.
            const int close = line.lastIndexOf(']');
            QString name = line.mid(1, (close < 0 ? line.size() : close) - 1);
            current = nullptr;
            if (name.startsWith('-')) {
                // A deleted key takes its subkeys with it.
                const QString gone = NormalizeKey(name.mid(1)).toCaseFolded();
                if (!gone.isEmpty()) reg.RemoveKeys(gone);
                // No key is current after a deletion, so values listed under such a header are
                // ignored.
                continue;
            }
            const QString full = NormalizeKey(name);
            if (!full.isEmpty()) current = &reg.MakeKey(full);
            continue;
        }
        if (!current) continue;
        QString valueName;
        // Index just past the value's name: 1 for @, the unnamed default value, otherwise the
        // place after the closing quote.
        int rest = 0;
        if (line.startsWith('@')) {
            rest = 1;
        } else if (line.startsWith('"')) {
            int end = -1;
            valueName = ParseQuoted(line, 0, end);
            if (end < 0) continue;
            rest = end;
        } else {
            continue;
        }
        // The search starts behind the name, so in "a=b"="c" the equals sign inside the quotes is
        // passed over. Nothing but blanks may stand between name and sign.
        const int eq = line.indexOf('=', rest);
        if (eq < 0 || !line.mid(rest, eq - rest).trimmed().isEmpty()) continue;
        const QString data = line.mid(eq + 1).trimmed();
        RawValue value;
        // A bare dash deletes the value, while a quoted one is ordinary text and goes to the next
        // branch.
        if (data == "-") {
            current->Remove(valueName);
            continue;
        } else if (data.startsWith('"')) {
            int end = -1;
            const QString s = ParseQuoted(data, 0, end);
            if (end < 0) continue;
            value.type = REG_SZ;
            // Texts are held as UTF-8 whatever the file used, so later code need not know the
            // file's encoding.
            value.data = s.toUtf8();
        } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            bool ok = false;
            const QString digits = data.mid(6).trimmed();
            const uint v = digits.toUInt(&ok, 16);
            if (!ok || digits.size() > 8) continue;
            value.type = REG_DWORD;
            value.data = QByteArray(4, '\0');
            // Low byte first: dword:00000102 is stored as 02 01 00 00, the layout that SetDword,
            // Serialize and GetRegistryValue share.
            for (int i = 0; i < 4; ++i) value.data[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            const int colon = data.indexOf(':');
            if (colon < 0) continue;
            const QString head = data.left(colon).toLower();
            int type = REG_BINARY;
            if (head != "hex") {
                if (!head.startsWith("hex(") || !head.endsWith(')')) continue;
                bool ok = false;
                // The type number is hexadecimal: "hex(7)" has six characters, so one is taken
                // from position 4, giving 7.
                type = head.mid(4, head.size() - 5).toInt(&ok, 16);
                if (!ok) continue;
            }
            QByteArray bytes;
            if (!ParseHexBytes(data.mid(colon + 1), bytes)) continue;
            value.type = type;
            if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
                // Texts given as bytes: UTF-16LE in a version 5 file, 8-bit in REGEDIT4 (though
                // REGEDIT4 files written by newer tools carry UTF-16 too).
                const bool utf16 = unicodeFile || (bytes.size() >= 2 && bytes.size() % 2 == 0 && bytes[1] == '\0');
                // In UTF-16 the bytes 41 00 42 00 read as "AB". A terminating zero there stays in
                // the text and is dropped when GetRegistryValue reads it.
                const QString s = utf16 ? QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2)
                                        : QString::fromLatin1(bytes);
                value.data = s.toUtf8();
            } else {
                value.data = bytes;
            }
        } else {
            continue;
        }
        current->Set(valueName, value);
    }
    return reg;
}

// The pointer leads into the value list, so it must not be kept across a Set or Remove on the same
// key.
const RawValue* RegFile::Key::Get(const QString& valueName) const {
    const auto it = index.constFind(valueName.toCaseFolded());
    return it == index.constEnd() ? nullptr : &values[*it].second;
}

void RegFile::Key::Set(const QString& valueName, const RawValue& value) {
    const QString folded = valueName.toCaseFolded();
    const auto it = index.constFind(folded);
    if (it != index.constEnd()) {
        // The data is replaced in place: the value keeps its position and its first spelling, so
        // setting PATH over Path leaves the name Path.
        values[*it].second = value;
        return;
    }
    // Must come before the append, while the list's size is still the position the new value will
    // get.
    index.insert(folded, values.size());
    values.push_back({valueName, value});
}

void RegFile::Key::Remove(const QString& valueName) {
    const QString folded = valueName.toCaseFolded();
    if (!index.contains(folded)) return;
    std::erase_if(values, [&](const auto& v) { return v.first.toCaseFolded() == folded; });
    // Erasing shifts later values down, so their stored positions are wrong until the index is
    // rebuilt: with three values, removing the second moves the third from 2 to 1.
    index.clear();
    for (std::size_t i = 0; i < values.size(); ++i) index.insert(values[i].first.toCaseFolded(), i);
}

// Folds case but does not normalize, so callers must pass a name that has been through
// NormalizeKey.
RegFile::Key* RegFile::FindKey(const QString& fullName) {
    const auto it = keyIndex_.constFind(fullName.toCaseFolded());
    return it == keyIndex_.constEnd() ? nullptr : &keys_[*it];
}

const RegFile::Key* RegFile::FindKey(const QString& fullName) const {
    const auto it = keyIndex_.constFind(fullName.toCaseFolded());
    return it == keyIndex_.constEnd() ? nullptr : &keys_[*it];
}

// Returns the existing key or appends an empty one. Use the reference at once, since adding or
// removing keys later may move the entry it refers to.
RegFile::Key& RegFile::MakeKey(const QString& fullName) {
    if (Key* k = FindKey(fullName)) return *k;
    keyIndex_.insert(fullName.toCaseFolded(), keys_.size());
    keys_.push_back({fullName, {}, {}});
    return keys_.back();
}

// Expects a case-folded name. The added backslash limits the match to real subkeys: removing app
// also takes app\x but leaves apple alone.
void RegFile::RemoveKeys(const QString& folded) {
    std::erase_if(keys_, [&](const Key& k) {
        const QString n = k.name.toCaseFolded();
        return n == folded || n.startsWith(folded + QLatin1Char('\\'));
    });
    keyIndex_.clear();
    for (std::size_t i = 0; i < keys_.size(); ++i) keyIndex_.insert(keys_[i].name.toCaseFolded(), i);
}

// Null covers an unknown root, a missing key and a missing value alike. The result belongs to this
// registry and must not outlive it; an empty value name asks for the key's default value.
const RawValue* RegFile::Find(std::int64_t root, const QString& subkey, const QString& valueName) const {
    const QString key = KeyOf(root, subkey);
    if (key.isEmpty()) return nullptr;
    const Key* k = FindKey(key);
    return k ? k->Get(valueName) : nullptr;
}

// Creates the key if needed and changes memory alone until Save is called. An unknown root is
// ignored without a report.
void RegFile::SetString(std::int64_t root, const QString& subkey, const QString& name, const QString& value) {
    const QString key = KeyOf(root, subkey);
    if (key.isEmpty()) return;
    Key& k = MakeKey(key);
    k.Set(name, RawValue{REG_SZ, value.toUtf8()});
}

void RegFile::SetDword(std::int64_t root, const QString& subkey, const QString& name, std::uint32_t value) {
    const QString key = KeyOf(root, subkey);
    if (key.isEmpty()) return;
    Key& k = MakeKey(key);
    RawValue v{REG_DWORD, QByteArray(4, '\0')};
    for (int i = 0; i < 4; ++i) v.data[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    k.Set(name, v);
}

// Writes the present state in list order, so removed keys and values are simply absent and
// comments from a parsed file are not carried over.
QByteArray RegFile::Serialize() const {
    QString out = QStringLiteral("REGEDIT4\r\n");
    for (const Key& k : keys_) {
        out += "\r\n[" + k.name + "]\r\n";
        for (const auto& [name, v] : k.values) {
            out += name.isEmpty() ? QStringLiteral("@") : "\"" + EscapeString(name) + "\"";
            out += '=';
            if (v.type == REG_SZ) {
                out += "\"" + EscapeString(QString::fromUtf8(v.data)) + "\"";
            } else if (v.type == REG_DWORD && v.data.size() == 4) {
                std::uint32_t n = 0;
                // The unsigned cast keeps bytes from 80 upwards from being sign-extended, which
                // would set the higher bits of the number.
                for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(v.data[i])) << (8 * i);
                out += QStringLiteral("dword:%1").arg(n, 8, 16, QChar('0'));
            } else {
                QByteArray bytes = v.data;
                // Held as UTF-8 but written as UTF-16 bytes: "A" becomes 41,00, and the zero
                // second byte is what Parse looks for under a REGEDIT4 header.
                if (v.type == REG_EXPAND_SZ || v.type == REG_MULTI_SZ) {
                    const QString s = QString::fromUtf8(v.data);
                    bytes = QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
                }
                out += v.type == REG_BINARY ? QStringLiteral("hex:") : QStringLiteral("hex(%1):").arg(v.type, 0, 16);
                QStringList hex;
                for (char c : bytes) hex << QStringLiteral("%1").arg(static_cast<unsigned char>(c), 2, 16, QChar('0'));
                out += hex.join(',');
            }
            out += "\r\n";
        }
    }
    return out.toUtf8();
}

bool RegFile::Save(const QString& path) const {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target on commit, so a reader never
    // meets a half-written registry. Commit also reports an earlier failed write.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(Serialize());
    return f.commit();
}

namespace {

// The registry file as last parsed, for as long as its bytes stay the same: a letter asks
// several values, and parsing the file was most of what each asking cost.
std::shared_ptr<const RegFile> CurrentRegistry() {
    // Guards the cached values below. The file is read before the lock is taken, so threads wait
    // for one another just while comparing and parsing.
    static std::mutex mutex;
    static QString lastPath;
    static QByteArray lastBytes;
    static std::shared_ptr<const RegFile> last;
    const QString path = RegistryFilePath();
    // Read with the system's calls: this runs several times for every letter, and QFile's own
    // bookkeeping cost more than the read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::make_shared<const RegFile>();
    QByteArray bytes;
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal is tried again and not taken for the end of the file.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(chunk, n);
    }
    ::close(fd);
    const std::lock_guard lock(mutex);
    // Comparing the bytes notices any change of content, whatever the file's size or time says. A
    // new object replaces the old one, so a caller still holding the old pointer keeps a
    // consistent registry.
    if (!last || path != lastPath || bytes != lastBytes) {
        last = std::make_shared<const RegFile>(RegFile::Parse(bytes));
        lastPath = path;
        lastBytes = bytes;
    }
    return last;
}

}  // namespace

// Gives an empty string for a missing value, an unsupported type or data of the wrong size.
// Holding the shared pointer keeps the found value alive even if another thread replaces the
// cached registry meanwhile.
QString GetRegistryValue(std::int64_t root, const QString& subkey, const QString& valueName) {
    const std::shared_ptr<const RegFile> reg = CurrentRegistry();
    const RawValue* v = reg->Find(root, subkey, valueName);
    if (!v) return {};
    switch (v->type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        QString s = QString::fromUtf8(v->data);
        while (s.endsWith(QChar(0))) s.chop(1);  // the stored terminator
        // With room for the terminator, 1023 characters fit; a longer text gives an empty result
        // and is not cut short.
        if (s.size() >= kBufferSize) return {};
        const int zero = s.indexOf(QChar(0));
        return zero < 0 ? s : s.left(zero);
    }
    case REG_DWORD: {
        if (v->data.size() < 4) return {};
        std::uint32_t n = 0;
        for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(v->data[i])) << (8 * i);
        // Formatted as unsigned decimal, so FF FF FF FF gives 4294967295 and not -1.
        return QString::number(n);
    }
    default:
        return {};
    }
}

// With the shared folder set to /srv/share/, P:\docs\a.txt becomes /srv/share/docs/a.txt. Other
// paths, and P: paths when no folder is set, just get forward slashes, so C:\a becomes C:/a.
QString HostPath(const QString& windowsPath) {
    QString rest = windowsPath;
    if (rest.size() >= 2 && rest[1] == ':' && rest[0].toUpper() == 'P') {
        const QString folder = GetRegistryValue(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\NelviaSystem"),
                                                QStringLiteral("SharedDrivePath"))
                                   .trimmed();
        if (!folder.isEmpty()) {
            rest = rest.mid(2);
            while (rest.startsWith('\\') || rest.startsWith('/')) rest.remove(0, 1);
            // Trailing separators are cut so that exactly one joins the two parts; a folder of /
            // leaves an empty base, and the result still starts at the root.
            QString base = folder;
            while (base.endsWith('/') || base.endsWith('\\')) base.chop(1);
            return base + '/' + rest.replace('\\', '/');
        }
    }
    return rest.replace('\\', '/');
}

}  // namespace registry
