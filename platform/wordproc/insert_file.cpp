// Range.InsertFile: another file's contents placed at a range. A package's body is copied block
// by block; whatever its content points at outside the body (styles, list definitions, images,
// hyperlinks, embedded parts) is copied too under names and ids the document does not use yet,
// because a package whose ids clash is reported as corrupt by word processors.
#include "platform/wordproc/model.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QUrl>
#include <cstring>
#include <functional>
#include <optional>
#include <set>

namespace wordproc {

using namespace detail;

namespace {

const char* const kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const kRelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
const std::string kRelTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const char* const kCtStyles = "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml";
const char* const kCtNumbering = "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml";
const char* const kWNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr int kConversionTimeoutMs = 180000;

bool named(pugi::xml_node n, const char* name) { return n.type() == pugi::node_element && strcmp(n.name(), name) == 0; }

std::string partOfType(Package& pkg, const std::string& from, const char* typeTail) {
    for (const auto& r : pkg.rels(from))
        if (!r.external && endsWith(r.type, typeTail)) return r.target;
    return {};
}

// Every element under root, in document order (collected first, so callers may edit).
std::vector<pugi::xml_node> elementsOf(pugi::xml_node root) {
    std::vector<pugi::xml_node> out;
    struct Walker : pugi::xml_tree_walker {
        std::vector<pugi::xml_node>* out;
        bool for_each(pugi::xml_node& n) override {
            if (n.type() == pugi::node_element) out->push_back(n);
            return true;
        }
    } walker;
    walker.out = &out;
    root.traverse(walker);
    return out;
}

// ---------------------------------------------------------------- reading the file

struct Insertable {
    std::optional<QString> text;      // a plain-text file
    std::optional<Package> package;   // a word-processor package (converted when it was legacy)
};

QString OfficeProgram() {
    const QString configured = qEnvironmentVariable("QUILLMARKS_SOFFICE");
    if (!configured.isEmpty()) return QFileInfo(configured).isExecutable() ? configured : QString();
    return QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

}  // namespace

// A legacy binary document (or rich text) converted to a package by LibreOffice, in a private
// folder with a private profile so that conversions may run side by side.
Package detail::convertLegacyDocument(const QString& fileName) {
    const QString office = OfficeProgram();
    if (office.isEmpty())
        fail(kErrFileNotFound, QStringLiteral("The file %1 is an older binary document; LibreOffice (soffice) is needed to "
                                              "read it and is not installed.").arg(fileName));
    QTemporaryDir work;
    if (!work.isValid())
        fail(kErrFileNotFound, QStringLiteral("The file %1 could not be converted: no temporary folder.").arg(fileName));
    // A fixed name inside the private folder: the host's name may carry any extension.
    const QString source = work.filePath(QStringLiteral("letter.doc"));
    if (!QFile::copy(fileName, source))
        fail(kErrFileNotFound, QStringLiteral("The file %1 could not be read for conversion.").arg(fileName));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(office, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(work.filePath(QStringLiteral("profile"))).toString(),
                           QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("docx"),
                           QStringLiteral("--outdir"), work.filePath(QStringLiteral("out")), source});
    const bool finished = process.waitForFinished(kConversionTimeoutMs);
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    const QString converted = work.filePath(QStringLiteral("out/letter.docx"));
    if (!finished || process.exitCode() != 0 || !QFileInfo::exists(converted))
        fail(kErrFileNotFound, QStringLiteral("The file %1 is an older binary document and LibreOffice could not convert it%2.")
                                   .arg(fileName, finished ? QString() : QStringLiteral(" in time")));
    return Package::load(converted);
}

namespace {

QString Decode(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(QStringDecoder::Utf16, QStringDecoder::Flag::ConvertInitialBom);
        return utf16.decode(bytes);
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(bytes);  // older text files from the host
}

// The text as characters a document can hold: control characters other than tab, line and page
// breaks and paragraph ends have no place in document XML and would corrupt the saved file.
QString DecodeText(const QByteArray& bytes) {
    QString text = Decode(bytes);
    text.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return (u < 32 && u != u'\t' && u != u'\r' && u != u'\n' && u != 11 && u != 12) || u == 0xFFFE || u == 0xFFFF;
    });
    return text;
}

Insertable Load(const QString& fileName) {
    QFile file(fileName);
    const QFileInfo info(fileName);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        fail(kErrFileNotFound, QStringLiteral("The file %1 could not be found.").arg(fileName));
    const QByteArray head = file.peek(8);
    Insertable in;
    if (head.startsWith("PK\x03\x04")) {
        file.close();
        in.package.emplace(Package::load(fileName));
    } else if (head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") || head.startsWith("{\\rtf")) {
        file.close();
        in.package.emplace(convertLegacyDocument(fileName));
    } else {
        if (info.size() > kMaxEntryBytes)
            fail(kErrFileNotFound, QStringLiteral("The file %1 is too large to insert as text.").arg(fileName));
        in.text = DecodeText(file.readAll());
    }
    return in;
}

// ---------------------------------------------------------------- copying a body

class BodyCopy {
public:
    // keepSections: section breaks inside the body come along with their page set-up and their
    // own headers and footers (a whole story pasted); otherwise they are dropped.
    BodyCopy(DocumentImpl* doc, Story* story, Package& src, bool keepSections = false)
        : doc_(doc), story_(story), src_(src), dst_(doc->pkg), keepSections_(keepSections) {
        for (const auto& r : src_.rels(""))
            if (!r.external && endsWith(r.type, "/officeDocument")) srcMain_ = r.target;
        if (srcMain_.empty() || !src_.xml(srcMain_))
            fail(kErrBadFile, QStringLiteral("The inserted package has no main document part."));
        srcRoot_ = src_.xml(srcMain_)->document_element();
        for (auto a : srcRoot_.attributes())
            if (strncmp(a.name(), "xmlns:", 6) == 0 && strcmp(a.value(), kRelNs) == 0) relPrefixes_.insert(a.name() + 6);
    }

    // The body's blocks, made ready to live in the document, under holder.
    void Prepare(pugi::xml_node holder) {
        for (auto c : srcRoot_.child("w:body").children())
            if (c.type() == pugi::node_element && !named(c, "w:sectPr")) holder.append_copy(c);
        if (!holder.first_child()) return;
        DropWhatCannotFollow(holder);
        std::vector<pugi::xml_node> styles = CopyStyles(holder);
        CopyNumbering(holder, styles);
        CopyRelationships(holder);
        RenumberDrawings(holder);
        RenumberBookmarks(holder);
        declareNamespaces(srcRoot_, dst_.xml(story_->partName())->document_element());
    }

private:
    // Section breaks would bring the letter's page set-up, headers and footers; notes and
    // comments live in parts of their own that are not copied. Paragraph ids must stay unique.
    void DropWhatCannotFollow(pugi::xml_node holder) {
        static const char* const kDrop[] = {"w:sectPr", "w:footnoteReference", "w:endnoteReference", "w:commentReference",
                                            "w:commentRangeStart", "w:commentRangeEnd", nullptr};
        for (pugi::xml_node n : elementsOf(holder)) {
            bool drop = false;
            for (int i = keepSections_ ? 1 : 0; kDrop[i]; ++i) drop = drop || named(n, kDrop[i]);
            if (drop) { n.parent().remove_child(n); continue; }
            n.remove_attribute("w14:paraId");
            n.remove_attribute("w14:textId");
        }
    }

    // Styles the document lacks come over with the styles they are based on; a style the
    // document already has keeps the document's definition.
    std::vector<pugi::xml_node> CopyStyles(pugi::xml_node holder) {
        std::vector<pugi::xml_node> copied;
        const std::string srcStyles = partOfType(src_, srcMain_, "/styles");
        pugi::xml_document* srcDoc = srcStyles.empty() ? nullptr : src_.xml(srcStyles);
        if (!srcDoc) return copied;
        std::map<std::string, pugi::xml_node> srcById;
        for (auto s : srcDoc->document_element().children("w:style")) srcById[s.attribute("w:styleId").value()] = s;
        std::vector<std::string> wanted;
        for (pugi::xml_node n : elementsOf(holder))
            if (named(n, "w:pStyle") || named(n, "w:rStyle") || named(n, "w:tblStyle")) wanted.push_back(n.attribute("w:val").value());
        std::set<std::string> have;  // the document's
        pugi::xml_node dstRoot;
        auto dstStyles = [&]() -> pugi::xml_node {
            if (dstRoot) return dstRoot;
            const std::string emptyStyles = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:styles xmlns:w=\"") + kWNs + "\"/>";
            if (doc_->stylesPart.empty()) {
                doc_->stylesPart = freshPartName(dst_, "word/", "styles", "xml");
                addPart(dst_, doc_->stylesPart, emptyStyles);
                addRelationship(dst_, doc_->mainPart, kRelTypes + "styles", relativeTarget(doc_->mainPart, doc_->stylesPart));
                setPartContentType(dst_, doc_->stylesPart, kCtStyles);
            } else if (!dst_.part(doc_->stylesPart)) {  // named by the document but not in it
                addPart(dst_, doc_->stylesPart, emptyStyles);
                setPartContentType(dst_, doc_->stylesPart, kCtStyles);
            }
            // Appended without reading the document's styles, which run to hundreds of
            // kilobytes in a real template.
            dstRoot = dst_.appendRoot(*dst_.part(doc_->stylesPart), "w:styles");
            return dstRoot;
        };
        if (!doc_->stylesPart.empty() && dst_.part(doc_->stylesPart)) have = doc_->styleIds();
        while (!wanted.empty()) {
            const std::string id = wanted.back();
            wanted.pop_back();
            if (id.empty() || have.count(id) || !srcById.count(id)) continue;
            have.insert(id);
            pugi::xml_node style = dstStyles().append_copy(srcById[id]);
            style.remove_attribute("w:default");  // the document's own defaults stay the defaults
            copied.push_back(style);
            for (const char* link : {"w:basedOn", "w:next", "w:link"})
                if (auto l = style.child(link)) wanted.push_back(l.attribute("w:val").value());
        }
        if (!copied.empty()) {
            declareNamespaces(srcDoc->document_element(), dstStyles());
            dst_.markAppended(doc_->stylesPart, copied);
            doc_->stylesChanged(copied);
        }
        return copied;
    }

    // Lists used by the body or by copied styles get definitions of their own in the document,
    // under fresh list ids, so they neither join nor disturb the document's lists.
    void CopyNumbering(pugi::xml_node holder, const std::vector<pugi::xml_node>& styles) {
        std::vector<pugi::xml_node> refs;
        for (pugi::xml_node n : elementsOf(holder))
            if (named(n, "w:numId")) refs.push_back(n);
        for (pugi::xml_node s : styles)
            for (pugi::xml_node n : elementsOf(s))
                if (named(n, "w:numId")) refs.push_back(n);
        if (refs.empty()) return;
        const std::string srcNumbering = partOfType(src_, srcMain_, "/numbering");
        pugi::xml_document* srcDoc = srcNumbering.empty() ? nullptr : src_.xml(srcNumbering);
        if (!srcDoc) return;
        pugi::xml_node srcRoot = srcDoc->document_element();

        std::string dstName = partOfType(dst_, doc_->mainPart, "/numbering");
        if (dstName.empty() || !dst_.part(dstName)) {
            dstName = freshPartName(dst_, "word/", "numbering", "xml");
            addPart(dst_, dstName, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:numbering xmlns:w=\"") + kWNs + "\"/>");
            addRelationship(dst_, doc_->mainPart, kRelTypes + "numbering", relativeTarget(doc_->mainPart, dstName));
            setPartContentType(dst_, dstName, kCtNumbering);
        }
        pugi::xml_node dstRoot = dst_.xml(dstName)->document_element();
        declareNamespaces(srcRoot, dstRoot);
        int nextAbstract = 0, nextNum = 1;
        for (auto a : dstRoot.children("w:abstractNum")) nextAbstract = std::max(nextAbstract, a.attribute("w:abstractNumId").as_int() + 1);
        for (auto n : dstRoot.children("w:num")) nextNum = std::max(nextNum, n.attribute("w:numId").as_int() + 1);

        std::map<std::string, std::string> numMap, abstractMap;
        for (pugi::xml_node ref : refs) {
            const std::string old = ref.attribute("w:val").value();
            if (old.empty() || old == "0") continue;
            if (!numMap.count(old)) {
                pugi::xml_node srcNum;
                for (auto n : srcRoot.children("w:num"))
                    if (old == n.attribute("w:numId").value()) srcNum = n;
                if (!srcNum) { numMap[old] = "0"; continue; }
                const std::string oldAbstract = srcNum.child("w:abstractNumId").attribute("w:val").value();
                if (!abstractMap.count(oldAbstract)) {
                    pugi::xml_node srcAbstract;
                    for (auto a : srcRoot.children("w:abstractNum"))
                        if (oldAbstract == a.attribute("w:abstractNumId").value()) srcAbstract = a;
                    if (!srcAbstract) { numMap[old] = "0"; continue; }
                    // Every definition comes before the first list instance.
                    pugi::xml_node firstNum = dstRoot.child("w:num");
                    pugi::xml_node copy = firstNum ? dstRoot.insert_copy_before(srcAbstract, firstNum) : dstRoot.append_copy(srcAbstract);
                    const std::string id = std::to_string(nextAbstract++);
                    copy.attribute("w:abstractNumId") = id.c_str();
                    if (auto nsid = copy.child("w:nsid")) copy.remove_child(nsid);  // a list of its own
                    abstractMap[oldAbstract] = id;
                }
                pugi::xml_node tail = dstRoot.child("w:numIdMacAtCleanup");
                pugi::xml_node num = tail ? dstRoot.insert_copy_before(srcNum, tail) : dstRoot.append_copy(srcNum);
                const std::string id = std::to_string(nextNum++);
                num.attribute("w:numId") = id.c_str();
                num.child("w:abstractNumId").attribute("w:val") = abstractMap[oldAbstract].c_str();
                numMap[old] = id;
            }
            ref.attribute("w:val") = numMap[old].c_str();
        }
        dst_.markEdited(dstName);
    }

    // r:id, r:embed, r:link ... of the body: each source relationship becomes one of the story's
    // part, and the parts they point at are copied under fresh names.
    void CopyRelationships(pugi::xml_node holder) {
        const std::vector<Package::Rel> srcRels = src_.rels(srcMain_);
        std::map<std::string, std::string> mapped;
        for (pugi::xml_node n : elementsOf(holder)) {
            for (pugi::xml_attribute a : n.attributes()) {
                const char* colon = strchr(a.name(), ':');
                if (!colon || !relPrefixes_.count(std::string(a.name(), colon - a.name()))) continue;
                const std::string old = a.value();
                if (!mapped.count(old)) {
                    std::string fresh;
                    for (const auto& r : srcRels) {
                        if (r.id != old) continue;
                        if (r.external) {
                            fresh = addRelationship(dst_, story_->partName(), r.type, r.target, true);
                        } else if (src_.part(r.target)) {
                            const std::string copy = CopyPart(r.target);
                            fresh = addRelationship(dst_, story_->partName(), r.type, relativeTarget(story_->partName(), copy));
                        }
                    }
                    mapped[old] = fresh;
                }
                a.set_value(mapped[old].c_str());
            }
        }
    }

    // A source part and, through its own relationships, everything it needs; returns its name
    // in the document.
    std::string CopyPart(const std::string& name) {
        if (auto it = copies_.find(name); it != copies_.end()) return it->second;
        Part* part = src_.part(name);
        const auto slash = name.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
        std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
        std::string ext;
        if (const auto dot = file.rfind('.'); dot != std::string::npos) { ext = file.substr(dot + 1); file.resize(dot); }
        while (!file.empty() && isdigit(static_cast<unsigned char>(file.back()))) file.pop_back();
        if (file.empty()) file = "part";
        const std::string fresh = freshPartName(dst_, folder, file, ext);
        copies_[name] = fresh;
        addPart(dst_, fresh, src_.bytes(*part));
        const std::string type = contentTypeOf(src_, name);
        if (!type.empty()) setPartContentType(dst_, fresh, type);
        const std::vector<Package::Rel> rels = src_.rels(name);
        if (!rels.empty()) {
            pugi::xml_document out;
            pugi::xml_node root = out.append_child("Relationships");
            root.append_attribute("xmlns") = kRelsNs;
            for (const auto& r : rels) {
                std::string target = r.target;
                if (!r.external) {
                    if (!src_.part(r.target)) continue;
                    target = relativeTarget(fresh, CopyPart(r.target));
                }
                pugi::xml_node rel = root.append_child("Relationship");
                rel.append_attribute("Id") = r.id.c_str();
                rel.append_attribute("Type") = r.type.c_str();
                rel.append_attribute("Target") = target.c_str();
                if (r.external) rel.append_attribute("TargetMode") = "External";
            }
            struct Writer : pugi::xml_writer {
                std::string s;
                void write(const void* d, size_t n) override { s.append(static_cast<const char*>(d), n); }
            } w;
            out.save(w, "", pugi::format_raw, pugi::encoding_utf8);
            addPart(dst_, relsPartOf(fresh), std::move(w.s));
        }
        return fresh;
    }

    void RenumberDrawings(pugi::xml_node holder) {
        unsigned next = 0;
        for (pugi::xml_node n : elementsOf(holder)) {
            const size_t len = strlen(n.name());
            if (len < 6 || strcmp(n.name() + len - 6, ":docPr") != 0) continue;
            if (next == 0) next = nextDrawingId(*doc_);
            if (!n.attribute("id")) n.append_attribute("id");
            n.attribute("id") = next++;
        }
    }

    // Bookmark ids pair starts with ends across the whole document.
    void RenumberBookmarks(pugi::xml_node holder) {
        std::vector<pugi::xml_node> marks;
        for (pugi::xml_node n : elementsOf(holder))
            if (named(n, "w:bookmarkStart") || named(n, "w:bookmarkEnd")) marks.push_back(n);
        if (marks.empty()) return;
        int next = 1;
        for (pugi::xml_node n : elementsOf(dst_.xml(story_->partName())->document_element()))
            if (named(n, "w:bookmarkStart")) next = std::max(next, n.attribute("w:id").as_int() + 1);
        std::map<std::string, int> ids;
        for (pugi::xml_node n : marks) {
            const std::string old = n.attribute("w:id").value();
            if (!ids.count(old)) ids[old] = next++;
            n.attribute("w:id") = ids[old];
        }
    }

    DocumentImpl* doc_;
    Story* story_;
    Package& src_;
    Package& dst_;
    std::string srcMain_;
    pugi::xml_node srcRoot_;
    std::set<std::string> relPrefixes_;
    std::map<std::string, std::string> copies_;
    bool keepSections_ = false;
};

// Places a package's body at pos: before the paragraph there, or, inside a paragraph, between
// its two halves. Returns the characters added; *at receives where they begin.
int InsertPackage(DocumentImpl* doc, Story* story, int pos, Package& src, int* at, bool keepSections = false) {
    BodyCopy copy(doc, story, src, keepSections);
    pugi::xml_document scratch;
    pugi::xml_node holder = scratch.append_child("holder");
    int ui = story->unitAt(pos);
    if (story->unit(ui).rowEnd) fail(kErrBadArgument, QStringLiteral("A file cannot be inserted at the end of a table row."));
    const int us = story->unitStart(ui);
    pos = us + std::min(pos - us, story->unit(ui).contentLen);
    *at = pos;
    copy.Prepare(holder);
    if (!holder.first_child()) return 0;
    const int before = story->length();
    pugi::xml_node target = story->unit(ui).node;
    if (pos > us) {
        target = story->splitParagraph(pos);
        ui += 1;
    }
    std::vector<pugi::xml_node> blocks;
    for (auto b : holder.children()) blocks.push_back(target.parent().insert_copy_before(b, target));
    blocks.push_back(target);
    story->reindexUnits(ui, 1, blocks);
    return story->length() - before;
}

}  // namespace

namespace detail {

int insertPackageBody(DocumentImpl* doc, Story* story, int pos, Package& src, int* at, bool keepSections) {
    return InsertPackage(doc, story, pos, src, at, keepSections);
}

}  // namespace detail

void Range::InsertFile(const QString& fileName) {
    if (!doc_) fail(kErrNotAvailable, QStringLiteral("The range does not belong to a document."));
    const bool isSelection = static_cast<const Range*>(&doc_->selection) == this;
    // Read (and convert) first: a file that cannot be used leaves the document as it was.
    Insertable in = Load(fileName);
    const int s = start_;
    if (end_ > start_) {
        const int removed = story_->deleteRange(start_, end_);
        if (!isSelection) doc_->adjust(story_, s, -removed);
    }
    int at = s;
    const int n = in.text ? story_->insertText(s, *in.text, &at) : InsertPackage(doc_, story_, s, *in.package, &at);
    if (!isSelection) doc_->adjust(story_, at, n);
    start_ = end_ = at + n;
}

}  // namespace wordproc
