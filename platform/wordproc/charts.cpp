// Paste: what another program left on the clipboard goes in place of the selection. A chart
// becomes an inline DrawingML chart object: its chart part (word/charts/chartN.xml) with cached
// values, the workbook embedded beside it so that its data can be edited, their relationships and
// content types, and a drawing id no other drawing of the document has.
#include "platform/core/clipboard.h"
#include "platform/wordproc/model.h"

namespace wordproc {

namespace {

constexpr const char* kChartRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart";
constexpr const char* kPackageRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/package";
constexpr const char* kChartContentType = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
constexpr const char* kXlsxContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
constexpr const char* kWpNs = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
constexpr const char* kDrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char* kChartNs = "http://schemas.openxmlformats.org/drawingml/2006/chart";
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A character no template types: it holds the object's place while the paragraph is edited.
constexpr char16_t kPlaceholder = 0xE000;

// The chart's text set in `family` wherever the chart names no face of its own: a chart pasted
// into a letter takes the letter's face, as the word processor gives a pasted chart the
// destination's fonts (a spreadsheet's chart otherwise shows in whatever face the reader has).
std::string InLettersFace(const std::string& chartXml, const QString& family) {
    pugi::xml_document x;
    if (family.isEmpty() || !x.load_buffer(chartXml.data(), chartXml.size(), pugi::parse_default | pugi::parse_declaration))
        return chartXml;
    static const char* const kAfterLatin[] = {"a:ea", "a:cs", "a:sym", "a:hlinkClick", "a:hlinkMouseOver", "a:rtl", "a:extLst"};
    const std::string face = family.toStdString();
    for (const pugi::xpath_node& n : x.select_nodes("//a:defRPr | //a:rPr")) {
        pugi::xml_node props = n.node();
        if (props.child("a:latin")) continue;
        pugi::xml_node before;
        for (pugi::xml_node c : props.children())
            for (const char* name : kAfterLatin)
                if (!before && strcmp(c.name(), name) == 0) before = c;
        pugi::xml_node latin = before ? props.insert_child_before("a:latin", before) : props.append_child("a:latin");
        latin.append_attribute("typeface") = face.c_str();
    }
    struct Writer : pugi::xml_writer {
        std::string out;
        void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
    } w;
    x.save(w, "", pugi::format_raw, pugi::encoding_utf8);
    return w.out;
}

// Adds the chart's parts to the package; returns the relationship id from the story's part.
std::string AddChartParts(detail::Package& pkg, const std::string& storyPart, const platform::ChartClip& clip,
                          const std::string& chartXml) {
    const std::string chartPart = detail::uniquePartName(pkg, "word/charts/chart%d.xml");
    const std::string chartFile = chartPart.substr(std::string("word/charts/").size());
    const std::string workbookPart = detail::uniquePartName(pkg, "word/embeddings/Worksheet%d.xlsx");
    detail::addPart(pkg, chartPart, chartXml);
    detail::addPart(pkg, workbookPart, clip.workbook);
    detail::addXmlPart(pkg, "word/charts/_rels/" + chartFile + ".rels", "Relationships",
                       "http://schemas.openxmlformats.org/package/2006/relationships");
    // The chart part refers to its workbook as rId1.
    const std::string workbookRel = detail::addRelationship(
        pkg, chartPart, kPackageRelType, "../embeddings/" + workbookPart.substr(std::string("word/embeddings/").size()));
    if (workbookRel != "rId1") detail::fail(kErrBadFile, QStringLiteral("The chart's workbook could not be linked."));
    detail::addContentTypeOverride(pkg, chartPart, kChartContentType);
    detail::addContentTypeDefault(pkg, "xlsx", kXlsxContentType);

    // The relationship's target is relative to the story part's folder.
    const auto slash = storyPart.rfind('/');
    const std::string storyFolder = slash == std::string::npos ? "" : storyPart.substr(0, slash + 1);
    std::string target = chartPart;
    if (!storyFolder.empty() && target.rfind(storyFolder, 0) == 0) target = target.substr(storyFolder.size());
    else target = "/" + target;
    return detail::addRelationship(pkg, storyPart, kChartRelType, target);
}

// widthEmu x heightEmu, made smaller, in proportion, where it is wider than the text column.
void FillDrawingRun(pugi::xml_node run, const platform::ChartClip& clip, const std::string& relId, int drawingId,
                    long long widthEmu, long long heightEmu) {
    pugi::xml_node inl = run.append_child("w:drawing").append_child("wp:inline");
    inl.append_attribute("xmlns:wp") = kWpNs;
    for (const char* d : {"distT", "distB", "distL", "distR"}) inl.append_attribute(d) = "0";
    pugi::xml_node extent = inl.append_child("wp:extent");
    extent.append_attribute("cx") = widthEmu;
    extent.append_attribute("cy") = heightEmu;
    pugi::xml_node effect = inl.append_child("wp:effectExtent");
    for (const char* d : {"l", "t", "r", "b"}) effect.append_attribute(d) = "0";
    pugi::xml_node docPr = inl.append_child("wp:docPr");
    docPr.append_attribute("id") = drawingId;
    const QString name = (clip.name.isEmpty() ? QStringLiteral("Chart") : clip.name) + QStringLiteral(" %1").arg(drawingId);
    docPr.append_attribute("name") = name.toStdString().c_str();
    inl.append_child("wp:cNvGraphicFramePr");
    pugi::xml_node graphic = inl.append_child("a:graphic");
    graphic.append_attribute("xmlns:a") = kDrawingNs;
    pugi::xml_node data = graphic.append_child("a:graphicData");
    data.append_attribute("uri") = kChartNs;
    pugi::xml_node chart = data.append_child("c:chart");
    chart.append_attribute("xmlns:c") = kChartNs;
    chart.append_attribute("xmlns:r") = kRelNs;
    chart.append_attribute("r:id") = relId.c_str();
}

bool OnlyProperties(pugi::xml_node run) {
    for (pugi::xml_node c : run.children())
        if (c.type() == pugi::node_element && strcmp(c.name(), "w:rPr") != 0) return false;
    return true;
}

// Puts the drawing run where the placeholder character is: the run holding it is split in two
// around the new run, each half keeping the run's properties.
void ReplacePlaceholder(pugi::xml_node t, int k, pugi::xml_node drawingRun) {
    pugi::xml_node run = t.parent();
    const QString text = detail::nodeText(t);
    pugi::xml_node runAfter = run.parent().insert_copy_after(run, run);
    // In the copy, drop everything before the text node's twin and keep what follows the mark.
    int index = 0;
    for (pugi::xml_node c = run.first_child(); c && c != t; c = c.next_sibling()) ++index;
    pugi::xml_node twin = runAfter.first_child();
    for (int i = 0; i < index; ++i) twin = twin.next_sibling();
    for (pugi::xml_node c = runAfter.first_child(); c != twin;) {
        pugi::xml_node next = c.next_sibling();
        if (strcmp(c.name(), "w:rPr") != 0) detail::discard(c);
        c = next;
    }
    detail::setNodeText(twin, text.mid(k + 1));
    if (text.mid(k + 1).isEmpty()) detail::discard(twin);
    // In the original, drop everything after the text node and keep what precedes the mark.
    while (t.next_sibling()) detail::discard(t.next_sibling());
    detail::setNodeText(t, text.left(k));
    if (text.left(k).isEmpty()) detail::discard(t);
    run.parent().insert_move_after(drawingRun, run);
    if (OnlyProperties(runAfter)) detail::discard(runAfter);
    if (OnlyProperties(run)) detail::discard(run);
}

}  // namespace

void Selection::Paste() {
    const platform::Clipboard& clipboard = platform::SystemClipboard();
    if (!doc_) detail::fail(kErrNotAvailable, QStringLiteral("This command is not available because no document is open."));
    if (pasteContent()) return;  // content copied from a document
    if (clipboard.Text()) {
        TypeText(*clipboard.Text());
        return;
    }
    if (!clipboard.Chart()) detail::fail(kErrNotAvailable, QStringLiteral("The clipboard is empty."));
    const platform::ChartClip& clip = *clipboard.Chart();

    if (end_ > start_) story_->deleteRange(start_, end_);
    end_ = start_;
    int at = start_;
    story_->insertText(start_, QString(QChar(kPlaceholder)), &at);
    const int ui = story_->unitAt(at);
    detail::Unit& unit = story_->unit(ui);
    const int offset = at - story_->unitStart(ui);
    pugi::xml_node t;
    int k = -1;
    for (const detail::Seg& seg : unit.segs) {
        if (offset < seg.off || offset >= seg.off + seg.len || strcmp(seg.node.name(), "w:t") != 0) continue;
        const QString text = detail::nodeText(seg.node);
        if (offset - seg.off < text.size() && text[offset - seg.off] == QChar(kPlaceholder)) {
            t = seg.node;
            k = offset - seg.off;
        }
        break;
    }
    if (!t || strcmp(t.parent().name(), "w:r") != 0) {
        story_->deleteRange(at, at + 1);
        detail::fail(kErrNotAvailable, QStringLiteral("A chart cannot be pasted at this position."));
    }

    detail::Package& pkg = doc_->pkg;
    const std::string relId =
        AddChartParts(pkg, story_->partName(), clip, InLettersFace(clip.chartXml, detail::paragraphFamily(doc_, unit.node)));
    pugi::xml_node drawingRun = t.parent().parent().insert_child_after("w:r", t.parent());
    // A chart wider than the text column is shown smaller, so that it stays within the margins.
    long long width = static_cast<long long>(clip.widthEmu), height = static_cast<long long>(clip.heightEmu);
    const long long column = 635LL * detail::textWidthAt(doc_, unit.node);
    if (width > column && column > 0) {
        height = height * column / width;
        width = column;
    }
    FillDrawingRun(drawingRun, clip, relId, static_cast<int>(detail::nextDrawingId(pkg)), width, height);
    ReplacePlaceholder(t, k, drawingRun);
    story_->reindexUnit(ui);
    story_->touch();
    doc_->dirty = true;
    start_ = end_ = at + 1;
}

}  // namespace wordproc
