// InlineShapes.AddOLEObject: a file embedded in the document as an object shown as an icon.
// A word-processor package goes in as a package part (it opens as a document of its own); any
// other file is wrapped as a packaged object in an OLE compound file written by libgsf. The icon
// is an enhanced metafile drawn here: a page with the file's extension and the label under it,
// so that its text is drawn by the reader's own fonts at any size.
#include "platform/wordproc/model.h"
#include "platform/wordproc/text_metrics.h"
#include "platform/core/plugin.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <optional>

namespace wordproc {

using namespace detail;

namespace {

const std::string kRelTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const char* const kCtOle = "application/vnd.openxmlformats-officedocument.oleObject";
const char* const kCtDocx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
const char* const kCtDocm = "application/vnd.ms-word.document.macroEnabled.12";
const char* const kCtEmf = "image/x-emf";
const char* const kMainDocx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
const char* const kMainDocm = "application/vnd.ms-word.document.macroEnabled.main+xml";

bool named(pugi::xml_node n, const char* name) { return n.type() == pugi::node_element && strcmp(n.name(), name) == 0; }

// ---------------------------------------------------------------- the icon picture

// Little-endian record writer for the metafile.
struct Records {
    std::string bytes;
    int count = 0;
    void u32(quint32 v) { for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF); }
    void i32(qint32 v) { u32(static_cast<quint32>(v)); }
    void u16(quint16 v) { bytes += static_cast<char>(v & 0xFF); bytes += static_cast<char>(v >> 8); }
    void begin(quint32 type, quint32 size) { u32(type); u32(size); ++count; }
    void rect(int l, int t, int r, int b) { i32(l); i32(t); i32(r); i32(b); }
};

// The picture's units are tenths of a millimetre.
constexpr int kPerPoint = 3528;  // ten-thousandths of a millimetre per point (0.3528 mm)
int PointsToUnits(double pt) { return static_cast<int>(pt * kPerPoint / 1000.0 + 0.5); }

// The icon's texts are set in Arial; a reader without it puts in a broader face, which the
// measure allows for (text_metrics.h). Width in picture units of text `height` units high.
const QString kIconFace = QStringLiteral("Arial");
int TextWidth(const QString& text, int height, bool bold = false) {
    const double points = height * 1000.0 / kPerPoint;
    return PointsToUnits(TextTwips(text, kIconFace, points, bold) / 20.0);
}

// Labels longer than this keep their start and end with an ellipsis between.
constexpr int kMaxLabelChars = 48;

QString FitLabel(const QString& label) {
    if (label.size() <= kMaxLabelChars) return label;
    const int keep = (kMaxLabelChars - 1) / 2;
    return label.left(keep) + QChar(0x2026) + label.right(kMaxLabelChars - 1 - keep);
}

void Font(Records& r, quint32 handle, int height, int weight) {
    r.begin(82, 104);
    r.u32(handle);
    r.i32(-height);  // character height
    r.i32(0);
    r.i32(0);
    r.i32(0);
    r.i32(weight);
    for (int i = 0; i < 8; ++i) r.bytes += '\0';  // italic, underline, strike-out, charset ... pitch
    for (int i = 0; i < 32; ++i) r.u16(i < kIconFace.size() ? kIconFace[i].unicode() : 0);
}

void Select(Records& r, quint32 handle) { r.begin(37, 12); r.u32(handle); }
void TextColour(Records& r, quint32 bgr) { r.begin(24, 12); r.u32(bgr); }

// Text centred on x with its top at y. No spacing array goes with it: the reader sets the label
// with its own face's widths, as it sets text. Advances we guessed spread a label such as
// "WHI000001.doc" into "WHI 000001.doc" wherever the face drawing it is narrower.
void Text(Records& r, const QString& text, int x, int y, int height) {
    const int n = static_cast<int>(text.size());
    const int stringBytes = (n * 2 + 3) / 4 * 4;
    const int size = 76 + stringBytes;
    const int width = TextWidth(text, height);
    r.begin(84, size);
    r.rect(x - width / 2, y, x + width / 2, y + height);
    r.u32(1);  // compatible graphics mode
    r.u32(0);
    r.u32(0);
    r.i32(x);
    r.i32(y);
    r.u32(n);
    r.u32(76);
    r.u32(0);
    r.rect(0, 0, -1, -1);
    r.u32(0);  // no spacing array
    for (QChar c : text) r.u16(c.unicode());
    for (int i = n * 2; i < stringBytes; ++i) r.bytes += '\0';
}

struct Icon {
    std::string emf;
    double widthPt = 0, heightPt = 0;
};

Icon IconPicture(const QString& label, const QString& extension) {
    const QString shown = FitLabel(label);
    const int labelHeight = PointsToUnits(8);
    const double pageW = 28, pageH = 34;
    const double labelW = TextWidth(shown, labelHeight) * 1000.0 / kPerPoint + 8;
    Icon icon;
    icon.widthPt = std::max(72.0, labelW);
    icon.heightPt = pageH + 16;
    const int W = PointsToUnits(icon.widthPt), H = PointsToUnits(icon.heightPt);
    const int cx = W / 2;
    const int left = cx - PointsToUnits(pageW / 2), right = cx + PointsToUnits(pageW / 2);
    const int top = PointsToUnits(2), bottom = PointsToUnits(2 + pageH);
    const int fold = PointsToUnits(8);

    Records r;
    r.begin(18, 12);  // transparent text background
    r.u32(1);
    r.begin(38, 28);  // a grey pen
    r.u32(1);
    r.u32(0);
    r.i32(PointsToUnits(0.75));
    r.i32(0);
    r.u32(0x00606060);
    Select(r, 1);
    r.begin(39, 24);  // a white brush
    r.u32(2);
    r.u32(0);
    r.u32(0x00FFFFFF);
    r.u32(0);
    Select(r, 2);
    const int page[][2] = {{left, top}, {right - fold, top}, {right, top + fold}, {right, bottom}, {left, bottom}};
    r.begin(86, 28 + 5 * 4);
    r.rect(left, top, right, bottom);
    r.u32(5);
    for (const auto& p : page) { r.u16(static_cast<quint16>(p[0])); r.u16(static_cast<quint16>(p[1])); }
    const QString ext = extension.left(4).toUpper();
    r.begin(39, 24);  // the band behind the extension: a deep blue
    r.u32(3);
    r.u32(0);
    r.u32(0x00A05020);
    r.u32(0);
    Select(r, 3);
    const int bandTop = top + PointsToUnits(14), bandBottom = top + PointsToUnits(26);
    r.begin(43, 24);
    r.rect(left - PointsToUnits(4), bandTop, right - PointsToUnits(4), bandBottom);
    Font(r, 4, PointsToUnits(8), 700);
    Select(r, 4);
    r.begin(22, 12);  // centred text, top aligned
    r.u32(6);
    TextColour(r, 0x00FFFFFF);
    if (!ext.isEmpty()) Text(r, ext, cx - PointsToUnits(4), bandTop + PointsToUnits(2), PointsToUnits(8));
    Font(r, 5, labelHeight, 400);
    Select(r, 5);
    TextColour(r, 0x00000000);
    Text(r, shown, cx, bottom + PointsToUnits(3), labelHeight);
    r.begin(14, 20);  // end of file
    r.u32(0);
    r.u32(16);
    r.u32(20);

    Records head;
    head.begin(1, 88);
    head.rect(0, 0, W - 1, H - 1);
    head.rect(0, 0, W * 10, H * 10);  // frame in hundredths of a millimetre
    head.u32(0x464D4520);
    head.u32(0x00010000);
    head.u32(static_cast<quint32>(88 + r.bytes.size()));
    head.u32(static_cast<quint32>(1 + r.count));
    head.u16(6);  // object handles used, plus one
    head.u16(0);
    head.u32(0);
    head.u32(0);
    head.u32(0);
    head.i32(10000);  // the reference device: 10000 units over 1000 mm
    head.i32(10000);
    head.i32(1000);
    head.i32(1000);
    icon.emf = head.bytes + r.bytes;
    return icon;
}

// ---------------------------------------------------------------- the embedded part

// A packaged object: the file's name and bytes in the native stream of an OLE compound file,
// with the object's class (the packager) and its user type.
std::string PackagedObject(const QString& fileName, const QString& label, const QByteArray& data) {
    const QByteArray base = QFileInfo(fileName).fileName().toLocal8Bit();
    const QByteArray labelBytes = label.toLocal8Bit();
    std::string native;
    auto u16 = [&](quint16 v) { native += static_cast<char>(v & 0xFF); native += static_cast<char>(v >> 8); };
    auto u32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) native += static_cast<char>((v >> (8 * i)) & 0xFF); };
    auto cstr = [&](const QByteArray& s) { native.append(s.constData(), s.size()); native += '\0'; };
    u16(2);
    cstr(labelBytes);
    cstr(base);
    u16(0);
    u16(3);
    u32(static_cast<quint32>(base.size() + 1));
    cstr(base);
    u32(static_cast<quint32>(data.size()));
    native.append(data.constData(), data.size());
    std::string stream;
    for (int i = 0; i < 4; ++i) stream += static_cast<char>((native.size() >> (8 * i)) & 0xFF);
    stream += native;

    std::string compObj;
    auto c32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) compObj += static_cast<char>((v >> (8 * i)) & 0xFF); };
    auto cAnsi = [&](const char* s) { c32(static_cast<quint32>(strlen(s) + 1)); compObj.append(s, strlen(s) + 1); };
    static const unsigned char kPackagerClass[16] = {0x0C, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                     0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    c32(0xFFFE0001);
    c32(0x00000A03);
    c32(0xFFFFFFFF);
    compObj.append(reinterpret_cast<const char*>(kPackagerClass), 16);
    cAnsi("OLE Package");
    c32(0);  // no clipboard format
    cAnsi("Package");
    c32(0x71B239F4);
    c32(0);
    c32(0);
    c32(0);

    std::string oleStream;
    for (quint32 v : {0x02000001u, 0u, 0u, 0u, 0u})
        for (int i = 0; i < 4; ++i) oleStream += static_cast<char>((v >> (8 * i)) & 0xFF);

    // The compound file is written by libgsf, in a plugin: only a letter that embeds a file loads it.
    using Writer = bool(const unsigned char*, const std::string*, const std::string*, const std::string*, std::string*);
    Writer* write = nullptr;
    try {
        write = platform::PluginFunction<Writer>("ole", "qm_ole_packaged_object");
    } catch (const platform::Error& e) {
        fail(kErrCannotSave, QStringLiteral("The object for %1 could not be written: %2").arg(fileName, e.description()));
    }
    std::string out;
    const bool ok = write(kPackagerClass, &stream, &compObj, &oleStream, &out);
    if (!ok) fail(kErrCannotSave, QStringLiteral("The object for %1 could not be written.").arg(fileName));
    return out;
}

// The main content type when the file is a word-processor document package, else empty.
std::string DocumentPackageType(const QString& fileName, const QByteArray& head) {
    if (!head.startsWith("PK\x03\x04")) return {};
    try {
        Package pkg = Package::load(fileName);
        for (const auto& r : pkg.rels(""))
            if (!r.external && r.type.size() >= 15 && r.type.compare(r.type.size() - 15, 15, "/officeDocument") == 0) {
                const std::string type = contentTypeOf(pkg, r.target);
                if (type == kMainDocx || type == kMainDocm) return type;
            }
    } catch (const Error&) {
    }
    return {};
}

// An empty run at pos, between the characters before and after it; returns it. The run stands
// for one character once it holds its object.
pugi::xml_node RunAt(Story* story, int pos, int* at) {
    story->insertText(pos, QString(QChar(0xE000)), at);
    const int ui = story->unitAt(*at);
    const detail::Unit& u = story->unit(ui);
    const int off = *at - story->unitStart(ui);
    std::optional<Seg> seg;
    for (const Seg& s : u.segs)
        if (s.off <= off && off < s.off + s.len) seg = s;
    pugi::xml_node t = seg->node, run = seg->run;
    const QString text = nodeText(t);
    const int k = off - seg->off;
    const QString left = text.left(k), right = text.mid(k + 1);
    pugi::xml_node objectRun = run.parent().insert_child_after("w:r", run);
    pugi::xml_node rest = run.parent().insert_child_after("w:r", objectRun);
    if (auto rPr = run.child("w:rPr")) rest.append_copy(rPr);
    if (!right.isEmpty()) setNodeText(rest.append_child("w:t"), right);
    std::vector<pugi::xml_node> moving;
    for (auto c = t.next_sibling(); c; c = c.next_sibling()) moving.push_back(c);
    for (auto c : moving) rest.append_move(c);
    if (left.isEmpty()) run.remove_child(t);
    else setNodeText(t, left);
    auto empty = [](pugi::xml_node r) {
        for (auto c : r.children())
            if (c.type() == pugi::node_element && !named(c, "w:rPr")) return false;
        return true;
    };
    if (empty(rest)) rest.parent().remove_child(rest);
    if (empty(run)) run.parent().remove_child(run);
    return objectRun;
}

// The highest number in any o:OLEObject ObjectID or VML shape id of the part, for fresh ones.
unsigned LastObjectNumber(pugi::xml_node root) {
    unsigned most = 0;
    struct Walker : pugi::xml_tree_walker {
        unsigned* most;
        bool for_each(pugi::xml_node& n) override {
            if (named(n, "o:OLEObject")) *most = std::max(*most, static_cast<unsigned>(strtoul(n.attribute("ObjectID").value() + 1, nullptr, 10) % 100000));
            if (named(n, "v:shape")) {
                const char* id = n.attribute("id").value();
                if (strncmp(id, "_x0000_i", 8) == 0) *most = std::max(*most, static_cast<unsigned>(strtoul(id + 8, nullptr, 10)));
            }
            return true;
        }
    } walker;
    walker.most = &most;
    root.traverse(walker);
    return most;
}

}  // namespace

wordproc::Range InlineShape::Range() const { return wordproc::Range(doc_, story_, position_, position_ + 1); }

InlineShapes Range::InlineShapes() const {
    if (!doc_) fail(kErrNotAvailable, QStringLiteral("The range does not belong to a document."));
    return wordproc::InlineShapes(doc_, story_, start_, end_, static_cast<const Range*>(&doc_->selection) == this);
}

int InlineShapes::Count() const {
    const QString text = story_->text(start_, end_);
    return static_cast<int>(text.count(QChar(1)));
}

InlineShape InlineShapes::AddOLEObject(const QString& fileName, bool linkToFile, bool displayAsIcon, const QString& iconLabel) {
    if (linkToFile || !displayAsIcon)
        fail(kErrBadArgument, QStringLiteral("Only an embedded copy shown as an icon can be added (%1).").arg(fileName));
    QFile file(fileName);
    if (!QFileInfo(fileName).isFile() || !file.open(QIODevice::ReadOnly))
        fail(kErrFileNotFound, QStringLiteral("The file %1 could not be found.").arg(fileName));
    if (file.size() > kMaxEntryBytes)
        fail(kErrBadArgument, QStringLiteral("The file %1 is too large to embed.").arg(fileName));
    const QByteArray data = file.readAll();
    file.close();
    const QString label = iconLabel.isEmpty() ? QFileInfo(fileName).fileName() : iconLabel;
    const std::string documentType = DocumentPackageType(fileName, data.left(8));

    // Build every byte first: a failure leaves the document untouched.
    std::string objectBytes, objectName, objectRelType, progId, objectType;
    Package& pkg = doc_->pkg;
    if (!documentType.empty()) {
        const bool macro = documentType == kMainDocm;
        objectBytes.assign(data.constData(), data.size());
        objectName = freshPartName(pkg, "word/embeddings/", "Microsoft_Word_Document", macro ? "docm" : "docx");
        objectRelType = kRelTypes + "package";
        objectType = macro ? kCtDocm : kCtDocx;
        progId = macro ? "Word.DocumentMacroEnabled.12" : "Word.Document.12";
    } else {
        objectBytes = PackagedObject(fileName, label, data);
        objectName = freshPartName(pkg, "word/embeddings/", "oleObject", "bin");
        objectRelType = kRelTypes + "oleObject";
        objectType = kCtOle;
        progId = "Package";
    }
    const Icon icon = IconPicture(label, QFileInfo(label).suffix().isEmpty() ? QFileInfo(fileName).suffix() : QFileInfo(label).suffix());

    const std::string part = story_->partName();
    addPart(pkg, objectName, std::move(objectBytes));
    setPartContentType(pkg, objectName, objectType);
    const std::string objectRel = addRelationship(pkg, part, objectRelType, relativeTarget(part, objectName));
    const std::string imageName = freshPartName(pkg, "word/media/", "image", "emf");
    addPart(pkg, imageName, icon.emf);
    setPartContentType(pkg, imageName, kCtEmf);
    const std::string imageRel = addRelationship(pkg, part, kRelTypes + "image", relativeTarget(part, imageName));

    pugi::xml_node root = pkg.xml(part)->document_element();
    for (auto [prefix, uri] : {std::pair{"xmlns:v", "urn:schemas-microsoft-com:vml"},
                               std::pair{"xmlns:o", "urn:schemas-microsoft-com:office:office"},
                               std::pair{"xmlns:r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"}})
        if (!root.attribute(prefix)) root.append_attribute(prefix) = uri;
    const unsigned number = std::max(1024u, LastObjectNumber(root)) + 1;
    const std::string shapeId = "_x0000_i" + std::to_string(number);
    const std::string objectId = "_" + std::to_string(1700000000u + number);

    const int s = start_;
    if (end_ > start_) {
        const int removed = story_->deleteRange(start_, end_);
        if (!selection_) doc_->adjust(story_, s, -removed);
    }
    int at = s;
    pugi::xml_node run = RunAt(story_, s, &at);
    pugi::xml_node object = run.append_child("w:object");
    object.append_attribute("w:dxaOrig") = static_cast<int>(icon.widthPt * 20);
    object.append_attribute("w:dyaOrig") = static_cast<int>(icon.heightPt * 20);
    // The picture-frame shape type every inline object picture uses.
    pugi::xml_node type = object.append_child("v:shapetype");
    type.append_attribute("id") = "_x0000_t75";
    type.append_attribute("coordsize") = "21600,21600";
    type.append_attribute("o:spt") = "75";
    type.append_attribute("o:preferrelative") = "t";
    type.append_attribute("path") = "m@4@5l@4@11@9@11@9@5xe";
    type.append_attribute("filled") = "f";
    type.append_attribute("stroked") = "f";
    type.append_child("v:stroke").append_attribute("joinstyle") = "miter";
    pugi::xml_node formulas = type.append_child("v:formulas");
    for (const char* eqn : {"if lineDrawn pixelLineWidth 0", "sum @0 1 0", "sum 0 0 @1", "prod @2 1 2",
                            "prod @3 21600 pixelWidth", "prod @3 21600 pixelHeight", "sum @0 0 1", "prod @6 1 2",
                            "prod @7 21600 pixelWidth", "sum @8 21600 0", "prod @7 21600 pixelHeight", "sum @10 21600 0"})
        formulas.append_child("v:f").append_attribute("eqn") = eqn;
    pugi::xml_node path = type.append_child("v:path");
    path.append_attribute("o:extrusionok") = "f";
    path.append_attribute("gradientshapeok") = "t";
    path.append_attribute("o:connecttype") = "rect";
    pugi::xml_node lock = type.append_child("o:lock");
    lock.append_attribute("v:ext") = "edit";
    lock.append_attribute("aspectratio") = "t";
    pugi::xml_node shape = object.append_child("v:shape");
    shape.append_attribute("id") = shapeId.c_str();
    shape.append_attribute("type") = "#_x0000_t75";
    const std::string style = "width:" + std::to_string(static_cast<int>(icon.widthPt)) + "pt;height:" +
                              std::to_string(static_cast<int>(icon.heightPt)) + "pt";
    shape.append_attribute("style") = style.c_str();
    shape.append_attribute("o:ole") = "";
    pugi::xml_node image = shape.append_child("v:imagedata");
    image.append_attribute("r:id") = imageRel.c_str();
    image.append_attribute("o:title") = "";
    pugi::xml_node ole = object.append_child("o:OLEObject");
    ole.append_attribute("Type") = "Embed";
    ole.append_attribute("ProgID") = progId.c_str();
    ole.append_attribute("ShapeID") = shapeId.c_str();
    ole.append_attribute("DrawAspect") = "Icon";
    ole.append_attribute("ObjectID") = objectId.c_str();
    ole.append_attribute("r:id") = objectRel.c_str();
    story_->reindexUnit(story_->unitAt(at));
    // The run took the place of the one placeholder character: the story kept its length.
    if (!selection_) doc_->adjust(story_, at, 1);
    else {
        doc_->selection.start_ = doc_->selection.end_ = at + 1;
    }
    start_ = end_ = at + 1;
    return InlineShape(doc_, story_, at, wdInlineShapeEmbeddedOLEObject);
}

}  // namespace wordproc
