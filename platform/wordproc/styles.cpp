// Styles and theme: the colour and bold a paragraph or run takes from them, and the process's
// sheets of what they resolve to, shared by every document read from the same parts.
#include "platform/wordproc/model.h"

#include <cstring>
#include <deque>
#include <mutex>

namespace wordproc::detail {

namespace {

// The targets come back in the order the package lists the relationships. The order matters twice:
// styleSheetKey() joins the parts' bytes in it, and loadTheme() lets a later theme overwrite a
// slot set by an earlier one.
std::vector<std::string> themeParts(Package& pkg, const std::string& mainPart) {
    std::vector<std::string> out;
    for (const auto& r : pkg.rels(mainPart))
        if (!r.external && endsWith(r.type, "/theme")) out.push_back(r.target);
    return out;
}

// The sheets made so far, newest last. A handful covers a batch or a service's templates;
// each holds its parts' stored bytes (tens of kilobytes) as its name.
class SheetShelf {
public:
    std::shared_ptr<const StyleSheet> find(const std::string& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Returning a shared pointer lets a document go on using its sheet after add() has dropped
        // it from the shelf.
        for (const auto& [k, sheet] : sheets_)
            if (k == key) return sheet;
        return nullptr;
    }
    void add(std::string key, StyleSheet sheet) {
        if (key.size() > kLargestKey) return;
        std::lock_guard<std::mutex> lock(mutex_);
        // The lock is not held while a sheet is being built, so two threads can miss in find() and
        // both arrive here with the same key. The first one stays and the second is dropped.
        for (const auto& entry : sheets_)
            if (entry.first == key) return;
        // The entry dropped is the oldest added, not the least used: with eight on the shelf, a
        // ninth pushes out the first however often it was found.
        if (sheets_.size() == kSheets) sheets_.pop_front();
        sheets_.emplace_back(std::move(key), std::make_shared<const StyleSheet>(std::move(sheet)));
    }

private:
    static constexpr size_t kSheets = 8;
    static constexpr size_t kLargestKey = 4 * 1024 * 1024;
    std::mutex mutex_;
    std::deque<std::pair<std::string, std::shared_ptr<const StyleSheet>>> sheets_;
};

SheetShelf& shelf() {
    static SheetShelf shelf;
    return shelf;
}

}  // namespace

// Takes a ready sheet when the parts' bytes match one, otherwise reads the nodes and makes a sheet
// for the next document. The document that makes a sheet does not use it: sheet_ stays empty and
// it works from its own styleNodes_ and styleCache_.
void DocumentImpl::loadStyles() {
    if (stylesLoaded_) return;
    // Set before the work starts, because makeSheet() calls resolveStyle(), which calls back here;
    // without it the two would recurse.
    stylesLoaded_ = true;
    if (stylesPart.empty()) return;
    std::vector<Part*> parts;
    const std::string key = styleSheetKey(parts);
    if (!key.empty())
        if (const auto sheet = shelf().find(key)) {
            // The sheet was made by reading these very bytes to their end and finding them whole:
            // a save may copy them as they are without inflating them to check.
            for (Part* p : parts) p->verified = true;
            parts.front()->readAs = sheet->stylesBytes;  // for styles appended to it
            useSheet(sheet);
            return;
        }
    loadStyleNodes();
    // An empty key means the parts are not as they were stored, so what they resolve to belongs to
    // this document alone. Its styles are then resolved one by one as they are asked for.
    if (key.empty()) return;
    StyleSheet sheet = makeSheet();
    if (parts.front()->inflated) sheet.stylesBytes = std::make_shared<const std::string>(parts.front()->data);
    shelf().add(key, std::move(sheet));
}

void DocumentImpl::loadStyleNodes() {
    if (styleNodesLoaded_) return;
    styleNodesLoaded_ = true;
    if (stylesPart.empty()) return;
    pugi::xml_document* x = pkg.xml(stylesPart);
    if (!x) return;
    pugi::xml_node root = x->document_element();
    // A missing element anywhere on this path gives an empty node, so the tests below simply fail
    // and the defaults keep their values.
    pugi::xml_node rPr = root.child("w:docDefaults").child("w:rPrDefault").child("w:rPr");
    if (auto c = rPr.child("w:color")) defaultColor_ = colorOf(c);
    if (auto b = rPr.child("w:b")) defaultBold_ = onOff(b);
    for (auto s : root.children("w:style")) {
        const std::string id = s.attribute("w:styleId").value();
        styleNodes_[id] = s;
        const std::string isDefault = s.attribute("w:default").value();
        if (strcmp(s.attribute("w:type").value(), "paragraph") == 0 && (isDefault == "1" || isDefault == "true" || isDefault == "on"))
            defaultParaStyle_ = id;
    }
}

// Joins the stored bytes of the styles part and the themes, filling parts in the same order with
// the styles part first, which loadStyles() relies on when it uses parts.front(). One part that is
// missing, new, edited or appended to makes the whole key empty.
std::string DocumentImpl::styleSheetKey(std::vector<Part*>& parts) {
    std::string key;
    auto add = [&](const std::string& name) {
        Part* p = pkg.part(name);
        if (!p || p->sourceIndex < 0 || p->edited || !p->appended.empty()) return false;
        const std::string bytes = pkg.storedBytes(*p);
        if (bytes.empty()) return false;
        // Two parts of 3 and 5 bytes give "3:" and 3 bytes, then "5:" and 5 bytes.
        key += std::to_string(bytes.size());  // lengths first: no two lists of parts run together
        key += ':';
        key += bytes;
        parts.push_back(p);
        return true;
    };
    if (!add(stylesPart)) return {};
    for (const std::string& theme : themeParts(pkg, mainPart))
        if (!add(theme)) return {};
    return key;
}

StyleSheet DocumentImpl::makeSheet() {
    StyleSheet sheet;
    for (const auto& [id, node] : styleNodes_) {
        resolveStyle(id, 0);
        // A base that no style defines is noted, because adding a style with that id later changes
        // what this one inherits; stylesChanged() looks for exactly that.
        const std::string base = node.child("w:basedOn").attribute("w:val").value();
        if (!base.empty() && !styleNodes_.count(base)) sheet.missingBases.insert(base);
    }
    // Copies by defined id and not the whole cache: resolveStyle() also caches blank results for
    // undefined ids, which must not pass for styles in styleIds().
    for (const auto& [id, node] : styleNodes_) sheet.styles[id] = styleCache_[id];
    loadTheme();
    sheet.themeColors = themeColors_;
    sheet.defaultParaStyle = defaultParaStyle_;
    sheet.defaultColor = defaultColor_;
    sheet.defaultBold = defaultBold_;
    return sheet;
}

// Fills in what loadStyleNodes(), resolveStyle() and loadTheme() would have worked out. No style
// node is read here; styleNode() reads them if one is needed.
void DocumentImpl::useSheet(std::shared_ptr<const StyleSheet> sheet) {
    styleCache_ = sheet->styles;
    themeColors_ = sheet->themeColors;
    themeLoaded_ = true;
    defaultParaStyle_ = sheet->defaultParaStyle;
    defaultColor_ = sheet->defaultColor;
    defaultBold_ = sheet->defaultBold;
    sheet_ = std::move(sheet);
}

// Expects the nodes just added to the styles part. Without a sheet, or when an added id was a
// missing base, everything is forgotten and read again on the next request.
void DocumentImpl::stylesChanged(const std::vector<pugi::xml_node>& added) {
    bool rebase = !sheet_;
    if (sheet_)
        for (pugi::xml_node s : added)
            if (sheet_->missingBases.count(s.attribute("w:styleId").value())) rebase = true;
    if (rebase) {
        forgetStyles();
        return;
    }
    // The sheet's styles stand as they were (an added style never replaces one, and none of
    // them was based on it): only the added ones are read, over them.
    for (pugi::xml_node s : added) {
        const std::string id = s.attribute("w:styleId").value();
        styleNodes_[id] = s;
        styleCache_.erase(id);  // an id asked for before it was defined
    }
    // Done after the loop above has entered the whole batch, so an added style may be based on
    // another that comes later in the list.
    for (pugi::xml_node s : added) resolveStyle(s.attribute("w:styleId").value(), 0);
}

std::set<std::string> DocumentImpl::styleIds() {
    loadStyles();
    std::set<std::string> ids;
    // A document on a sheet may have no nodes read, so the ids come from the sheet, and
    // styleNodes_ adds those that stylesChanged() entered.
    if (sheet_)
        for (const auto& entry : sheet_->styles) ids.insert(entry.first);
    else
        loadStyleNodes();
    for (const auto& entry : styleNodes_) ids.insert(entry.first);
    return ids;
}

// Theme colours are left loaded, since they come from the theme parts and not from the styles.
void DocumentImpl::forgetStyles() {
    stylesLoaded_ = false;
    styleNodesLoaded_ = false;
    sheet_.reset();
    styleNodes_.clear();
    styleCache_.clear();
    defaultParaStyle_.clear();
    defaultColor_ = kColorAutomatic;
    defaultBold_ = false;
}

pugi::xml_node DocumentImpl::styleNode(const std::string& id) {
    loadStyles();
    // Needed besides loadStyles(), which reads no nodes when it finds a sheet.
    loadStyleNodes();
    const auto it = styleNodes_.find(id);
    return it == styleNodes_.end() ? pugi::xml_node() : it->second;
}

void DocumentImpl::loadTheme() {
    if (themeLoaded_) return;
    themeLoaded_ = true;
    for (const std::string& part : themeParts(pkg, mainPart)) {
        pugi::xml_document* x = pkg.xml(part);
        if (!x) continue;
        pugi::xml_node scheme = x->document_element().child("a:themeElements").child("a:clrScheme");
        for (auto c : scheme.children()) {
            pugi::xml_node v = c.child("a:srgbClr");
            // A slot holds either a plain RGB value or a system colour; for the latter the last
            // colour it was shown with is used.
            const char* hex = v ? v.attribute("val").value() : c.child("a:sysClr").attribute("lastClr").value();
            bool ok = false;
            const uint rgb = QString::fromLatin1(hex).toUInt(&ok, 16);
            // Stored as 0xRRGGBB under the element's name, so "4472C4" in a:accent1 becomes
            // 0x4472C4. Text that is not six hex digits long leaves the slot out, and colorOf()
            // then falls back to w:val.
            if (ok && strlen(hex) == 6) themeColors_[c.name()] = rgb;
        }
    }
}

// A theme colour wins over w:val, which serves when the theme name or its slot is unknown. Tint is
// applied before shade.
int DocumentImpl::colorOf(pugi::xml_node color) {
    const int val = parseColor(color.attribute("w:val").value());
    const std::string theme = color.attribute("w:themeColor").value();
    if (theme.empty()) return val;
    static const std::map<std::string, std::string> kSlots = {
        {"dark1", "a:dk1"},     {"text1", "a:dk1"},         {"light1", "a:lt1"},     {"background1", "a:lt1"},
        {"dark2", "a:dk2"},     {"text2", "a:dk2"},         {"light2", "a:lt2"},     {"background2", "a:lt2"},
        {"accent1", "a:accent1"}, {"accent2", "a:accent2"}, {"accent3", "a:accent3"}, {"accent4", "a:accent4"},
        {"accent5", "a:accent5"}, {"accent6", "a:accent6"}, {"hyperlink", "a:hlink"}, {"followedHyperlink", "a:folHlink"}};
    loadTheme();
    const auto slot = kSlots.find(theme);
    if (slot == kSlots.end()) return val;
    const auto found = themeColors_.find(slot->second);
    if (found == themeColors_.end()) return val;
    int channel[3] = {int(found->second >> 16) & 0xFF, int(found->second >> 8) & 0xFF, int(found->second) & 0xFF};
    bool ok = false;
    const int tint = QString::fromLatin1(color.attribute("w:themeTint").value()).toInt(&ok, 16);
    // Tint mixes towards white: with 99 (153) a channel of 68 becomes 68 * 0.6 + 255 * 0.4 =
    // 142.8, so 143. FF would change nothing and is skipped.
    if (ok && tint >= 0 && tint < 255)
        for (int& c : channel) c = qRound(c * tint / 255.0 + 255 * (1 - tint / 255.0));
    const int shade = QString::fromLatin1(color.attribute("w:themeShade").value()).toInt(&ok, 16);
    // Shade scales towards black: with BF (191) a channel of 68 becomes 50.9, so 51.
    if (ok && shade >= 0 && shade < 255)
        for (int& c : channel) c = qRound(c * shade / 255.0);
    // Red goes in the low byte, the reverse of the theme's order: 0x4472C4 comes out as 0xC47244.
    return channel[0] | (channel[1] << 8) | (channel[2] << 16);
}

// Takes colour and bold from the style itself and climbs the w:basedOn chain only for what is
// still unset. A bold of -1 means unset, while 0 is an explicit "not bold" that stops a parent's
// bold. The depth limit ends a chain that loops back on itself.
StyleInfo DocumentImpl::resolveStyle(const std::string& id, int depth) {
    loadStyles();
    auto cached = styleCache_.find(id);
    if (cached != styleCache_.end()) return cached->second;
    StyleInfo info;
    auto it = styleNodes_.find(id);
    if (it != styleNodes_.end() && depth < 20) {
        pugi::xml_node rPr = it->second.child("w:rPr");
        if (auto c = rPr.child("w:color")) info.color = colorOf(c);
        if (auto b = rPr.child("w:b")) info.bold = onOff(b) ? 1 : 0;
        const std::string base = it->second.child("w:basedOn").attribute("w:val").value();
        if (!base.empty() && (info.color == kUndefined || info.bold < 0)) {
            const StyleInfo parent = resolveStyle(base, depth + 1);
            if (info.color == kUndefined) info.color = parent.color;
            if (info.bold < 0) info.bold = parent.bold;
        }
    }
    info.resolved = true;
    styleCache_[id] = info;
    return info;
}

// The paragraph's named style comes first, then the default paragraph style, then the document
// defaults.
int DocumentImpl::paragraphStyleColor(pugi::xml_node p, bool* bold) {
    loadStyles();
    std::string id = p.child("w:pPr").child("w:pStyle").attribute("w:val").value();
    if (id.empty()) id = defaultParaStyle_;
    const StyleInfo info = id.empty() ? StyleInfo{} : resolveStyle(id, 0);
    *bold = info.bold >= 0 ? info.bold == 1 : defaultBold_;
    return info.color != kUndefined ? info.color : defaultColor_;
}

// Looks at the run's own properties, then its character style, then the paragraph values passed
// in. Colour and bold fall through separately, so a run with its own colour can still take bold
// from its style.
int DocumentImpl::runColor(pugi::xml_node run, int pColor, bool pBold, bool* bold) {
    pugi::xml_node rPr = run.child("w:rPr");
    int color = kUndefined;
    int b = -1;
    if (auto c = rPr.child("w:color")) color = colorOf(c);
    if (auto bn = rPr.child("w:b")) b = onOff(bn) ? 1 : 0;
    if (color == kUndefined || b < 0) {
        const std::string id = rPr.child("w:rStyle").attribute("w:val").value();
        if (!id.empty()) {
            const StyleInfo info = resolveStyle(id, 0);
            if (color == kUndefined) color = info.color;
            if (b < 0) b = info.bold;
        }
    }
    *bold = b >= 0 ? b == 1 : pBold;
    return color != kUndefined ? color : pColor;
}

// The paragraph mark has its own run properties inside w:pPr; what they leave out comes from the
// paragraph's style.
int DocumentImpl::markColor(pugi::xml_node p, bool* bold) {
    bool pBold = false;
    const int pColor = paragraphStyleColor(p, &pBold);
    pugi::xml_node rPr = p.child("w:pPr").child("w:rPr");
    int color = pColor;
    if (auto c = rPr.child("w:color")) {
        const int v = colorOf(c);
        if (v != kUndefined) color = v;
    }
    *bold = rPr.child("w:b") ? onOff(rPr.child("w:b")) : pBold;
    return color;
}


}  // namespace wordproc::detail
