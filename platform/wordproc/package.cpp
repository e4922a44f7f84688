// Reading and writing the zip package. Every entry is read into memory once, and the package file
// itself is kept, so saving never depends on the source file still being there; parts nobody
// edited go back byte for byte, copied from the kept file still compressed.
#include "platform/wordproc/model.h"

#include "platform/core/save_file.h"
#include "platform/zip/archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <array>
#include <string_view>
#include <cstdio>
#include <set>
#include <deque>
#include <mutex>
#include <zlib.h>

namespace wordproc::detail {

[[noreturn]] void fail(int number, const QString& description) { throw Error(number, description); }

namespace {

bool looksLikeOleCompoundFile(const QByteArray& head) {
    static const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    return head.size() >= 8 && memcmp(head.constData(), sig, 8) == 0;
}

// An encrypted OOXML package is an OLE compound file with an "EncryptedPackage" stream; the
// directory entry names are UTF-16LE.
bool holdsEncryptedPackage(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray all = f.read(64LL * 1024 * 1024);
    QByteArray needle;
    for (char c : std::string("EncryptedPackage")) { needle.append(c); needle.append('\0'); }
    return all.contains(needle);
}

std::string normalise(std::string base, const std::string& target) {
    // Resolves a relationship target against the folder of its source part.
    const std::string full = !target.empty() && target[0] == '/' ? target.substr(1) : base + target;
    std::vector<std::string_view> out;
    const std::string_view all(full);
    for (size_t from = 0; from <= all.size();) {
        const size_t slash = std::min(all.find('/', from), all.size());
        const std::string_view item = all.substr(from, slash - from);
        from = slash + 1;
        if (item.empty() || item == ".") continue;
        if (item == "..") {
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.push_back(item);
    }
    std::string r;
    for (size_t i = 0; i < out.size(); ++i) {
        if (i) r += '/';
        r += out[i];
    }
    return r;
}

}  // namespace

Package Package::load(const QString& path) {
    QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        fail(kErrFileNotFound, QStringLiteral("The file %1 could not be found.").arg(path));
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            fail(kErrFileNotFound, QStringLiteral("The file %1 could not be opened.").arg(path));
        const QByteArray head = f.read(8);
        if (looksLikeOleCompoundFile(head)) {
            f.close();
            if (holdsEncryptedPackage(path))
                fail(kErrEncrypted, QStringLiteral("The document %1 is encrypted with a password and cannot be opened.").arg(path));
            fail(kErrBadFile, QStringLiteral("The file %1 is an older binary document, not a .docx package.").arg(path));
        }
    }
    // The archive is read from memory, the same bytes a save later copies unchanged entries from.
    auto source = std::make_shared<std::string>();
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            fail(kErrFileNotFound, QStringLiteral("The file %1 could not be opened.").arg(path));
        if (f.size() > kMaxTotalBytes)
            fail(kErrBadFile, QStringLiteral("The package %1 is too large (%2 bytes).").arg(path).arg(f.size()));
        source->resize(static_cast<size_t>(f.size()));
        if (f.read(source->data(), f.size()) != f.size())
            fail(kErrFileNotFound, QStringLiteral("The file %1 could not be read.").arg(path));
    }
    std::shared_ptr<const platform::zip::Archive> archive = platform::zip::Archive::open(source);
    if (!archive)
        fail(kErrBadFile, QStringLiteral("The file %1 is not a valid document package (not a zip archive).").arg(path));
    Package pkg;
    pkg.source = source;
    pkg.archive_ = archive;
    refuseTwoNamedEntries(*archive, path);
    const std::vector<platform::zip::Entry>& entries = archive->entries();
    std::set<QString> names;  // case-folded: part names are case-insensitive
    qint64 declared = 0;
    // (Each size counted at most just over the limit, so that the sum cannot overflow.)
    for (const platform::zip::Entry& e : entries) declared += static_cast<qint64>(std::min<quint64>(e.size, kMaxTotalBytes + 1));
    if (declared > kMaxTotalBytes)
        fail(kErrBadFile, QStringLiteral("The package %1 is too large: its entries would inflate to %2 bytes.").arg(path).arg(declared));
    for (size_t i = 0; i < entries.size(); ++i) {
        const platform::zip::Entry& e = entries[i];
        const std::string& name = e.name;
        if (name.empty() || name.back() == '/') continue;  // folders
        // Two entries of one name: which one is the document depends on the reader, so a
        // run might fill one copy and save the other.
        if (!names.insert(QString::fromUtf8(name).toCaseFolded()).second)
            fail(kErrBadFile, QStringLiteral("The package %1 holds the entry %2 more than once.")
                                  .arg(path, QString::fromStdString(name)));
        if (e.size > static_cast<quint64>(kMaxEntryBytes))
            fail(kErrBadFile, QStringLiteral("The package entry %1 is too large (%2 bytes).")
                                  .arg(QString::fromStdString(name)).arg(e.size));
        if (e.encrypted())
            fail(kErrEncrypted, QStringLiteral("The package %1 is encrypted.").arg(path));
        if (e.method != platform::zip::kStored && e.method != platform::zip::kDeflated)
            fail(kErrBadFile, QStringLiteral("The package entry %1 is compressed in a way this program cannot read "
                                             "(method %2).")
                                  .arg(QString::fromStdString(name)).arg(e.method));
        auto part = std::make_unique<Part>();
        part->name = name;
        part->sourceIndex = static_cast<long long>(i);
        part->stored = e.method == platform::zip::kStored;
        part->inflated = false;
        pkg.parts.push_back(std::move(part));
    }
    return pkg;
}

const std::string& Package::bytes(Part& p) {
    if (p.inflated) return p.data;
    if (p.readAs) {
        p.data = *p.readAs;
        p.inflated = true;
        p.readSize = p.data.size();
        return p.data;
    }
    const QString name = QString::fromStdString(p.name);
    if (!archive_ || p.sourceIndex < 0 || static_cast<size_t>(p.sourceIndex) >= archive_->entries().size())
        fail(kErrBadFile, QStringLiteral("The package entry %1 cannot be read.").arg(name));
    const platform::zip::Entry& e = archive_->entries()[static_cast<size_t>(p.sourceIndex)];
    // The declared size is only a claim: inflating stops at it (and at the limits) whatever the
    // data says, and anything short of it or with another CRC is damaged.
    if (e.size > static_cast<quint64>(kMaxEntryBytes) || inflatedBytes_ + static_cast<qint64>(e.size) > kMaxTotalBytes)
        fail(kErrBadFile, QStringLiteral("The package entry %1 inflates beyond its declared size or the safe limit.").arg(name));
    std::string data(static_cast<size_t>(e.size), '\0');
    switch (archive_->read(e, data.data())) {
    case platform::zip::Read::Ok: break;
    case platform::zip::Read::Unreadable: fail(kErrBadFile, QStringLiteral("The package entry %1 cannot be read.").arg(name));
    case platform::zip::Read::TooLong:
        fail(kErrBadFile, QStringLiteral("The package entry %1 inflates beyond its declared size or the safe limit.").arg(name));
    case platform::zip::Read::Damaged: fail(kErrBadFile, QStringLiteral("The package entry %1 is damaged.").arg(name));
    }
    inflatedBytes_ += static_cast<qint64>(e.size);
    p.data = std::move(data);
    p.verified = true;  // inflated to its declared size, with its declared CRC
    p.inflated = true;
    p.readSize = p.data.size();
    return p.data;
}

std::string_view Package::asRead(Part& p) {
    if (!p.inflated && p.readAs) return *p.readAs;
    return bytes(p);
}

Part* Package::part(const std::string& name) {
    for (auto& p : parts)
        if (p->name == name) return p.get();
    // Part names are case-insensitive in a package.
    for (auto& p : parts)
        if (QString::fromStdString(p->name).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
            return p.get();
    return nullptr;
}

pugi::xml_document& Package::xml(Part& p) {
    if (!p.xml) {
        const std::string& raw = bytes(p);
        // Refused before parsing where the size alone tells, else once the nodes are counted.
        if (parsedBytes_ + static_cast<qint64>(raw.size()) > kMaxXmlBytes)
            fail(kErrBadFile, QStringLiteral("The package's XML is too large for a document (more than %1 bytes).")
                                  .arg(kMaxXmlBytes));
        // Every element costs at least one '<': counting them bounds the model before it is built.
        const qint64 tags = std::count(raw.begin(), raw.end(), '<');
        if (parsedTags_ + tags > kMaxXmlTags)
            fail(kErrBadFile, QStringLiteral("The package's XML is too large for a document (more than %1 tags).")
                                  .arg(kMaxXmlTags));
        parsedTags_ += tags;
        auto doc = std::make_unique<pugi::xml_document>();
        const unsigned opts = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata |
                              pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype;
        const auto res = doc->load_buffer(raw.data(), raw.size(), opts, pugi::encoding_auto);
        if (!res)
            fail(kErrBadFile, QStringLiteral("The package part %1 is not well-formed XML (%2 at byte %3).")
                                  .arg(QString::fromStdString(p.name), QString::fromUtf8(res.description()))
                                  .arg(res.offset));
        // The layer walks stories recursively; absurd nesting is refused here rather than
        // allowed to exhaust the stack later. (A plain walk, not a tree walker: a template's styles
        // part alone has tens of thousands of nodes.)
        int most = 0, level = 0;
        for (pugi::xml_node at = doc->first_child(); at && most <= kMaxXmlDepth;) {
            if (pugi::xml_node c = at.first_child()) {
                at = c;
                most = std::max(most, ++level);
                continue;
            }
            while (at && !at.next_sibling()) {
                at = at.parent();
                --level;
            }
            if (at) at = at.next_sibling();
        }
        if (most > kMaxXmlDepth)
            fail(kErrBadFile, QStringLiteral("The package part %1 is nested too deeply to be a document.")
                                  .arg(QString::fromStdString(p.name)));
        parsedBytes_ += static_cast<qint64>(raw.size());
        if (p.shell) {
            // What was appended to the stand-in root goes to the end of the real one.
            pugi::xml_node root = doc->document_element(), from = p.shell->document_element();
            declareNamespaces(from, root);
            p.appended.clear();
            for (pugi::xml_node c : from.children()) p.appended.push_back(root.append_copy(c));
        }
        p.xml = std::move(doc);
        // The parsed copy holds the text now. A large part's bytes are read again from the
        // package if ever needed rather than kept twice for the whole run.
        if (p.sourceIndex >= 0 && archive_ && raw.size() >= kKeepParsedBytesBelow) {
            inflatedBytes_ -= static_cast<qint64>(raw.size());
            p.data = std::string();
            p.inflated = false;
        }
    }
    return *p.xml;
}

pugi::xml_document* Package::xml(const std::string& name) {
    Part* p = part(name);
    return p ? &xml(*p) : nullptr;
}

void Package::markEdited(const std::string& name) {
    ++editCount;
    if (Part* p = part(name)) p->edited = true;
}

void Package::markAppended(const std::string& name, const std::vector<pugi::xml_node>& children) {
    ++editCount;
    if (Part* p = part(name)) p->appended.insert(p->appended.end(), children.begin(), children.end());
}

std::vector<Package::Rel> Package::rels(const std::string& partName) {
    const auto slash = partName.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : partName.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? partName : partName.substr(slash + 1);
    const std::string relsName = folder + "_rels/" + file + ".rels";
    std::vector<Rel> out;
    pugi::xml_document* doc = xml(relsName);
    if (!doc) return out;
    for (auto r : doc->document_element().children()) {
        if (std::string(r.name()).find("Relationship") == std::string::npos) continue;
        Rel rel;
        rel.id = r.attribute("Id").value();
        rel.type = r.attribute("Type").value();
        rel.external = std::string(r.attribute("TargetMode").value()) == "External";
        rel.target = rel.external ? r.attribute("Target").value() : normalise(folder, r.attribute("Target").value());
        out.push_back(rel);
    }
    return out;
}

std::string Package::relTarget(const std::string& partName, const std::string& relId) {
    for (const auto& r : rels(partName))
        if (r.id == relId && !r.external) return r.target;
    return {};
}

namespace {

// Whether the part is to be written anew rather than copied as it was read.
bool rewritten(const Part& p) {
    return (p.xml && (p.edited || !p.appended.empty())) || (p.shell && !p.appended.empty());
}

struct XmlWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// Where the root element's start tag begins and ends and where its end tag begins, in a part's
// bytes; false unless the part has that plain shape (declaration, comments, processing
// instructions, a doctype without an internal subset, one root element with an end tag of its own).
bool rootTags(std::string_view b, const char* root, size_t& startBegin, size_t& startEnd, size_t& endBegin) {
    size_t at = 0;
    for (;;) {
        at = b.find('<', at);
        if (at == std::string::npos || at + 1 >= b.size()) return false;
        if (b.compare(at, 4, "<!--") == 0) {
            at = b.find("-->", at + 4);
            if (at == std::string::npos) return false;
            at += 3;
        } else if (b[at + 1] == '?') {
            at = b.find("?>", at + 2);
            if (at == std::string::npos) return false;
            at += 2;
        } else if (b[at + 1] == '!') {
            const size_t close = b.find('>', at);
            if (close == std::string::npos || b.find('[', at) < close) return false;
            at = close + 1;
        } else {
            break;
        }
    }
    const size_t nameLength = strlen(root);
    if (b.compare(at + 1, nameLength, root) != 0) return false;
    startBegin = at;
    char quote = 0;
    size_t i = at + 1 + nameLength;
    if (i >= b.size() || !(b[i] == '>' || isspace(static_cast<unsigned char>(b[i])))) return false;
    for (; i < b.size(); ++i) {
        if (quote) {
            if (b[i] == quote) quote = 0;
        } else if (b[i] == '"' || b[i] == '\'') {
            quote = b[i];
        } else if (b[i] == '>') {
            break;
        }
    }
    if (i >= b.size() || b[i - 1] == '/') return false;
    startEnd = i + 1;
    size_t tail = b.size();
    while (tail > startEnd && isspace(static_cast<unsigned char>(b[tail - 1]))) --tail;
    endBegin = b.rfind("</", tail);
    if (endBegin == std::string::npos || endBegin < startEnd) return false;
    size_t j = endBegin + 2;
    if (b.compare(j, nameLength, root) != 0) return false;
    j += nameLength;
    while (j < tail && isspace(static_cast<unsigned char>(b[j]))) ++j;
    return j + 1 == tail && b[j] == '>';
}

// A part written as its bytes as read with two pieces of its own: its root's start tag written
// again (an import may have declared namespaces on it) and the appended elements before the
// root's end tag.
struct Splice {
    size_t startBegin = 0, startEnd = 0, endBegin = 0;
    std::string startTag, appended;
};

// Nothing when the part's bytes or its tree do not allow it.
std::optional<Splice> planSplice(std::string_view bytes, const pugi::xml_document& doc,
                                 const std::vector<pugi::xml_node>& appended) {
    const pugi::xml_node root = doc.document_element();
    // The appended elements must still be the root's last children, in order.
    pugi::xml_node c = root.last_child();
    for (auto it = appended.rbegin(); it != appended.rend(); ++it, c = c.previous_sibling())
        if (!c || c != *it) return std::nullopt;
    Splice s;
    if (!rootTags(bytes, root.name(), s.startBegin, s.startEnd, s.endBegin)) return std::nullopt;
    pugi::xml_document shell;
    pugi::xml_node tag = shell.append_child(root.name());
    for (pugi::xml_attribute a : root.attributes()) tag.append_attribute(a.name()) = a.value();
    XmlWriter start;
    tag.print(start, "", pugi::format_raw, pugi::encoding_utf8);
    if (start.out.size() < 2 || start.out.compare(start.out.size() - 2, 2, "/>") != 0) return std::nullopt;
    start.out.resize(start.out.size() - 2);
    start.out += '>';
    s.startTag = std::move(start.out);
    XmlWriter added;
    for (const pugi::xml_node& n : appended) n.print(added, "", pugi::format_raw, pugi::encoding_utf8);
    s.appended = std::move(added.out);
    return s;
}

// The pieces of a spliced part, in order: views into bytes and into the splice.
std::array<std::string_view, 5> piecesOf(std::string_view b, const Splice& s) {
    return {b.substr(0, s.startBegin), s.startTag, b.substr(s.startEnd, s.endBegin - s.startEnd), s.appended,
            b.substr(s.endBegin)};
}

// What a part re-serialised whole is expected to come to: edits seldom grow it by a quarter.
size_t expectedSize(const Part& p) { return std::max(p.readSize, p.data.size()) * 5 / 4; }

}  // namespace

pugi::xml_node Package::appendRoot(Part& p, const char* rootName) {
    if (p.xml) return p.xml->document_element();
    if (p.shell) return p.shell->document_element();
    const std::string_view raw = asRead(p);
    size_t startBegin = 0, startEnd = 0, endBegin = 0;
    if (rootTags(raw, rootName, startBegin, startEnd, endBegin)) {
        auto shell = std::make_unique<pugi::xml_document>();
        const std::string tags = std::string(raw.substr(startBegin, startEnd - startBegin)) + "</" + rootName + ">";
        if (shell->load_buffer(tags.data(), tags.size(), pugi::parse_default, pugi::encoding_utf8) &&
            strcmp(shell->document_element().name(), rootName) == 0) {
            p.shell = std::move(shell);
            return p.shell->document_element();
        }
    }
    return xml(p).document_element();
}

bool Package::joinSplice(Part& p, std::string& out) {
    const pugi::xml_document* tree = p.xml ? p.xml.get() : p.shell.get();
    if (!tree || p.edited || p.appended.empty() || !(p.inflated || p.sourceIndex >= 0)) return false;
    const std::string_view raw = asRead(p);
    const auto splice = planSplice(raw, *tree, p.appended);
    if (!splice) return false;
    const auto pieces = piecesOf(raw, *splice);
    size_t size = 0;
    for (std::string_view piece : pieces) size += piece.size();
    out.clear();
    out.reserve(size);
    for (std::string_view piece : pieces) out += piece;
    return true;
}

std::string Package::storedBytes(const Part& p) {
    if (!archive_ || p.sourceIndex < 0 || static_cast<size_t>(p.sourceIndex) >= archive_->entries().size()) return {};
    const platform::zip::Entry& e = archive_->entries()[static_cast<size_t>(p.sourceIndex)];
    std::string_view data;
    if (e.compressedSize > static_cast<quint64>(kMaxEntryBytes) || archive_->storedData(e, &data) != platform::zip::Read::Ok)
        return {};
    // What the package says of the entry comes first: the same bytes under another CRC or size
    // are another entry (a save copies those claims with the bytes).
    std::string out = std::to_string(e.method) + ':' + std::to_string(e.crc) + ':' + std::to_string(e.size) + ':';
    out += data;
    return out;
}

std::string Package::wholeBytes(Part& p) {
    XmlWriter w;
    // One allocation instead of a string that doubles (and is briefly held twice) on the way.
    w.out.reserve(expectedSize(p) + 4096);
    serialise(*p.xml, w);
    return std::move(w.out);
}

std::optional<std::string> Package::changedBytes(Part& p) {
    if (!rewritten(p)) return std::nullopt;
    if (std::string joined; joinSplice(p, joined)) return joined;
    xml(p);
    return wholeBytes(p);
}

namespace {

using platform::zip::Deflated;

// Changed parts are deflated whole, at the fastest level: on the referral letter this costs a
// third of what a stream compressor took at its fastest level, for the same size within a few
// per cent.
constexpr int kDeflateLevel = 1;

// Large parts are deflated as they are serialised instead (by zlib, whose compressor takes its
// input piece by piece): the part is never held whole, which on a letter of ten thousand
// Quillmarks is most of what the save would add to its memory.
constexpr size_t kStreamPartsFrom = 1024 * 1024;

struct DeflatingWriter : pugi::xml_writer {
    z_stream z{};
    Deflated out;
    std::string sink;
    bool failed = false;
    explicit DeflatingWriter(size_t expected) {
        failed = deflateInit2(&z, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK;
        sink.reserve(expected / 8 + 4096);
    }
    ~DeflatingWriter() override { deflateEnd(&z); }
    void pump(const void* data, size_t size, int flush) {
        z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
        z.avail_in = static_cast<uInt>(size);
        char buf[65536];
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            if (deflate(&z, flush) == Z_STREAM_ERROR) { failed = true; return; }
            sink.append(buf, sizeof buf - z.avail_out);
        } while (z.avail_out == 0);
    }
    void write(const void* data, size_t size) override {
        if (failed) return;
        out.crc = platform::zip::crc32({static_cast<const char*>(data), size}, out.crc);
        out.size += size;
        pump(data, size, Z_NO_FLUSH);
    }
    Deflated finish() {
        if (!failed) pump(nullptr, 0, Z_FINISH);
        if (failed) fail(kErrCannotSave, QStringLiteral("The document could not be saved."));
        out.length = sink.size();
        out.bytes.reset(new char[sink.size()]);
        memcpy(out.bytes.get(), sink.data(), sink.size());
        return std::move(out);
    }
};

// The large parts deflated last, by content. A batch or the service saves letter after letter
// whose styles part is the template's with the same few styles an inserted letter brings: the
// same third of a megabyte, whose deflating is otherwise most of what such a save costs.
class DeflatedShelf {
public:
    static constexpr size_t kFrom = 64 * 1024;
    static constexpr size_t kUpTo = 4 * 1024 * 1024;

    bool find(std::string_view data, std::uint32_t crc, Deflated& out) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& e : entries_) {
            if (e.crc != crc || e.data != data) continue;
            out.size = data.size();
            out.crc = crc;
            out.length = e.deflated.size();
            out.bytes.reset(new char[e.deflated.size()]);
            memcpy(out.bytes.get(), e.deflated.data(), e.deflated.size());
            return true;
        }
        return false;
    }
    void add(std::string_view data, const Deflated& d) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (entries_.size() == kEntries) entries_.pop_front();
        entries_.push_back({std::string(data), std::string(d.bytes.get(), d.length), d.crc});
    }

private:
    struct Entry {
        std::string data, deflated;
        std::uint32_t crc;
    };
    static constexpr size_t kEntries = 4;
    std::mutex mutex_;
    std::deque<Entry> entries_;
};

DeflatedShelf& deflatedShelf() {
    static DeflatedShelf shelf;
    return shelf;
}

Deflated deflatePart(std::string_view data) {
    const bool remembered = data.size() >= DeflatedShelf::kFrom && data.size() <= DeflatedShelf::kUpTo;
    if (remembered) {
        Deflated d;
        d.size = data.size();
        d.crc = platform::zip::crc32(data);
        if (deflatedShelf().find(data, d.crc, d)) return d;
    }
    Deflated d = platform::zip::deflate(data, kDeflateLevel);
    if (!d.bytes) fail(kErrCannotSave, QStringLiteral("The document could not be saved: out of memory."));
    if (remembered) deflatedShelf().add(data, d);
    return d;
}

// Stored entries already inflated whole and found true to their declared size and CRC, by
// their exact stored bytes: a batch or the service copies the same template's untouched parts
// into letter after letter, and one check of the same bytes is enough. A part whose bytes
// differ in any way is checked afresh.
class CheckedShelf {
public:
    static constexpr size_t kUpTo = 4 * 1024 * 1024;

    bool has(const platform::zip::Entry& e, std::string_view stored) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Checked& c : entries_)
            if (c.crc == e.crc && c.size == e.size && c.method == e.method && c.stored == stored) return true;
        return false;
    }
    void add(const platform::zip::Entry& e, std::string_view stored) {
        if (stored.size() > kUpTo) return;
        std::lock_guard<std::mutex> lock(mutex_);
        while (!entries_.empty() && (entries_.size() >= kEntries || bytes_ + stored.size() > kBytes)) {
            bytes_ -= entries_.front().stored.size();
            entries_.pop_front();
        }
        entries_.push_back({std::string(stored), e.crc, e.size, e.method});
        bytes_ += stored.size();
    }

private:
    struct Checked {
        std::string stored;
        std::uint32_t crc;
        std::uint64_t size;
        std::uint16_t method;
    };
    static constexpr size_t kEntries = 64;
    static constexpr size_t kBytes = 16 * 1024 * 1024;
    std::mutex mutex_;
    std::deque<Checked> entries_;
    size_t bytes_ = 0;
};

CheckedShelf& checkedShelf() {
    static CheckedShelf shelf;
    return shelf;
}

}  // namespace

void Package::save(const QString& target) {
    const QFileInfo info(target);
    const QString dir = info.absolutePath();
    if (!QDir(dir).exists())
        fail(kErrCannotSave, QStringLiteral("The folder %1 does not exist.").arg(dir));
    // Serialise first: a failure here leaves the file system untouched.
    struct Written {
        std::optional<std::string> whole;  // a part kept uncompressed
        std::optional<Deflated> deflated;
    };
    std::vector<Written> written(parts.size());
    // A spliced part's pieces, joined for the compressor in a buffer kept from save to save: a
    // fresh one costs more in first-touch page faults than the copy itself.
    static thread_local std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) {
        Part& p = *parts[i];
        if (!rewritten(p)) {
            // A part added since (a picture an inserted letter brought) is deflated here too.
            if (!p.stored && !(archive_ && p.sourceIndex >= 0)) written[i].deflated = deflatePart(bytes(p));
            continue;
        }
        if (joinSplice(p, joined)) {
            if (p.stored) written[i].whole = joined;
            else written[i].deflated = deflatePart(joined);
            continue;
        }
        xml(p);  // a stand-in root the splice could not use: the whole part is written
        if (!p.stored && expectedSize(p) >= kStreamPartsFrom) {
            DeflatingWriter w(expectedSize(p));
            serialise(*p.xml, w);
            written[i].deflated = w.finish();
        } else if (p.stored) {
            written[i].whole = wholeBytes(p);
        } else {
            written[i].deflated = deflatePart(wholeBytes(p));
        }
    }
    // Parts nobody changed go over from the source package as they are, still compressed:
    // nothing to inflate or deflate again. Nothing damaged is passed on, though: every one of
    // them not yet read whole, nor checked with the same bytes earlier in the process, is
    // inflated to nothing here (its size and CRC compared), before anything is written.
    std::vector<std::optional<std::string_view>> copied(parts.size());
    size_t total = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        Part& p = *parts[i];
        const Written& w = written[i];
        if (w.deflated) {
            total += w.deflated->length;
        } else if (w.whole) {
            total += w.whole->size();
        } else if (archive_ && p.sourceIndex >= 0) {
            const platform::zip::Entry& e = archive_->entries().at(static_cast<size_t>(p.sourceIndex));
            const bool stored = archive_->storedData(e, &copied[i].emplace()) == platform::zip::Read::Ok;
            if (stored && !p.verified && checkedShelf().has(e, *copied[i])) p.verified = true;
            if (!stored || (!p.verified && archive_->check(e) != platform::zip::Read::Ok))
                fail(kErrBadFile, QStringLiteral("The package entry %1 is damaged (its data does not match its size or "
                                                 "check sum); the document was not saved.")
                                      .arg(QString::fromStdString(p.name)));
            if (!p.verified) checkedShelf().add(e, *copied[i]);
            p.verified = true;
            total += copied[i]->size();
        } else {
            total += bytes(p).size();
        }
        total += platform::zip::Writer::overhead(p.name);
    }
    // The package is made in memory and then written in one go (see save_file.cpp).
    std::string archive;
    archive.reserve(total + 22);
    platform::zip::Writer zip(archive);
    for (size_t i = 0; i < parts.size(); ++i) {
        Part& p = *parts[i];
        const Written& w = written[i];
        if (w.deflated) {
            zip.addCompressed(p.name, platform::zip::kDeflated, w.deflated->view(), w.deflated->size, w.deflated->crc);
        } else if (w.whole) {
            zip.addStored(p.name, *w.whole);
        } else if (copied[i]) {
            const platform::zip::Entry& e = archive_->entries()[static_cast<size_t>(p.sourceIndex)];
            const platform::zip::DosTime when{e.dosTime, e.dosDate};
            zip.addCompressed(p.name, e.method, *copied[i], e.size, e.crc, &when);
        } else {
            zip.addStored(p.name, bytes(p));
        }
    }
    if (!zip.finish())
        fail(kErrCannotSave, QStringLiteral("The document could not be saved as %1: it is too large for a package.").arg(target));
    // Whole or not at all, at the target's own name (platform/core/save_file.cpp).
    if (const int err = platform::SaveFileAtomically(target, archive))
        fail(kErrCannotSave, QStringLiteral("The document could not be saved as %1: %2.")
                                 .arg(target, QString::fromLocal8Bit(std::strerror(err))));
}

}  // namespace wordproc::detail
