// Text widths, the fonts runs are set in, and tables fitted to their contents (text_metrics.h).
#include "platform/wordproc/text_metrics.h"

#include "platform/wordproc/model.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace wordproc {

namespace {

// Advance widths of the printable ASCII characters (space to tilde), in thousandths of an em,
// read from the faces' hmtx tables.
constexpr short kCarlito[95] = {
    226, 326, 401, 498, 507, 715, 682, 221, 303, 303, 498, 498, 250, 306, 252, 386, 507, 507, 507, 507,
    507, 507, 507, 507, 507, 507, 268, 268, 498, 498, 498, 463, 894, 579, 544, 533, 615, 488, 459, 631,
    623, 252, 319, 520, 420, 855, 646, 662, 517, 673, 543, 459, 487, 642, 567, 890, 519, 487, 468, 307,
    386, 307, 498, 498, 291, 479, 525, 423, 525, 498, 305, 471, 525, 229, 239, 455, 229, 799, 525, 527,
    525, 525, 349, 391, 335, 525, 452, 715, 433, 453, 395, 314, 460, 314, 498};
constexpr short kCarlitoBold[95] = {
    226, 326, 438, 498, 507, 729, 705, 233, 312, 312, 498, 498, 258, 306, 267, 430, 507, 507, 507, 507,
    507, 507, 507, 507, 507, 507, 276, 276, 498, 498, 498, 463, 898, 606, 561, 529, 630, 488, 459, 637,
    631, 267, 331, 547, 423, 874, 659, 676, 532, 686, 563, 473, 495, 653, 591, 906, 551, 520, 478, 325,
    430, 325, 498, 498, 300, 494, 537, 418, 537, 503, 316, 474, 537, 246, 255, 480, 246, 813, 537, 538,
    537, 537, 355, 399, 347, 537, 473, 745, 459, 474, 397, 344, 475, 344, 498};
constexpr short kDejaVuSans[95] = {
    318, 401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361, 318, 337, 636, 636, 636, 636,
    636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 531, 1000, 684, 686, 698, 770, 632, 575, 775,
    752, 295, 295, 656, 557, 863, 748, 787, 603, 787, 695, 635, 611, 732, 684, 989, 685, 611, 685, 390,
    337, 390, 838, 500, 500, 613, 635, 550, 635, 615, 352, 635, 634, 278, 278, 579, 278, 974, 634, 612,
    635, 635, 411, 521, 392, 634, 592, 818, 592, 592, 525, 636, 337, 636, 838};
constexpr short kDejaVuSansBold[95] = {
    348, 456, 521, 838, 696, 1002, 872, 306, 457, 457, 523, 838, 380, 415, 380, 365, 696, 696, 696, 696,
    696, 696, 696, 696, 696, 696, 400, 400, 838, 838, 838, 580, 1000, 774, 762, 734, 830, 683, 683, 821,
    837, 372, 372, 775, 637, 995, 837, 850, 733, 850, 770, 720, 682, 812, 774, 1103, 771, 724, 725, 457,
    365, 457, 838, 500, 500, 675, 716, 593, 716, 678, 435, 716, 712, 343, 343, 665, 343, 1042, 712, 687,
    716, 716, 493, 595, 478, 712, 652, 924, 645, 652, 582, 712, 365, 712, 838};

// The name is matched as a case-insensitive substring, so "Carlito Light" uses the Carlito widths,
// and an unknown or empty name falls through to DejaVu Sans. Each table has exactly 95 entries,
// one for each code from 32 to 126.
const short* AdvanceTable(const QString& family, bool bold) {
    const QString f = family.toLower();
    if (f.contains(QLatin1String("carlito")) || f.contains(QLatin1String("calibri"))) return bold ? kCarlitoBold : kCarlito;
    return bold ? kDejaVuSansBold : kDejaVuSans;
}

// A character's advance: its own where the table has it, its base letter's for an accented
// Latin letter, else that of a wide capital (a guess that errs wide).
int Advance(const short* table, QChar c) {
    // Canonical decomposition leaves a non-breaking space as it is, so without this line it would
    // be measured as a capital M.
    if (c == QChar(0x00A0)) c = u' ';
    if (c.unicode() < 32 || c.unicode() > 126) {
        // Form D splits an accented letter into its base and its marks: é becomes e followed by
        // U+0301, and base[0] is the e. Letters of other scripts, control characters and surrogate
        // halves have no ASCII base and take the width of M.
        const QString base = QString(c).normalized(QString::NormalizationForm_D);
        if (!base.isEmpty() && base[0].unicode() >= 32 && base[0].unicode() <= 126) c = base[0];
        else return table['M' - 32];
    }
    return table[c.unicode() - 32];
}

}  // namespace

// Sums the advances in thousandths of an em, then scales by 20 twips to the point. Adding 999
// before the cut rounds up to whole twips: a Carlito space (226) at 11 points gives 49720, then
// 50719, and so 50. Empty text gives 0.
int TextTwips(const QString& text, const QString& family, double points, bool bold) {
    const short* table = AdvanceTable(family, bold);
    long long em = 0;
    for (QChar c : text) em += Advance(table, c);
    return static_cast<int>((em * points * 20 + 999) / 1000);
}

std::vector<int> ColumnWidths(const std::vector<ColumnNeed>& columns, int available) {
    const size_t n = columns.size();
    std::vector<double> width(n);
    // This must come before the clamps and the max_element below: std::clamp needs an upper bound
    // not below 0, and max_element on an empty vector would give an index past its end.
    if (n == 0 || available <= 0) return std::vector<int>(n, 0);
    std::vector<double> least(n), want(n);
    // Keeps 0 <= least <= want <= available for every column. A typical length shorter than the
    // longest word is lifted to that word, so want - least is never negative further down.
    for (size_t c = 0; c < n; ++c) {
        least[c] = std::clamp(columns[c].word, 0, available);
        want[c] = std::max(least[c], static_cast<double>(std::clamp(columns[c].typical, 0, available)));
    }
    const double needed = std::accumulate(least.begin(), least.end(), 0.0);
    if (needed >= available) {
        // More than fits: one level that the widest columns are cut to, the rest kept whole.
        std::vector<double> sorted = least;
        std::sort(sorted.begin(), sorted.end());
        double below = 0, level = 0;
        // Goes from the narrowest need up, offering each remaining column an equal share of what
        // is left. Needs of 100, 300 and 500 in 600: 200 exceeds 100, so that column stays whole;
        // then 500 / 2 = 250 is under 300 and becomes the level, giving 100, 250 and 250. Since
        // needed >= available, the last column always meets the test, so a level is always found.
        for (size_t i = 0; i < n; ++i) {
            const double candidate = (available - below) / static_cast<double>(n - i);
            if (candidate <= sorted[i]) {
                level = candidate;
                break;
            }
            below += sorted[i];
        }
        for (size_t c = 0; c < n; ++c) width[c] = std::min(least[c], level);
    } else {
        double left = available - needed;
        double lacking = 0;
        for (size_t c = 0; c < n; ++c) lacking += want[c] - least[c];
        for (size_t c = 0; c < n; ++c) {
            // Words of 100 and 200 with typical lengths 300 and 800 in 1000 leave 700 for a lack
            // of 800, so the shares are 175 and 525 and the widths 275 and 725. The division is
            // reached only when lacking exceeds left, which is above 0 here, so it never divides
            // by zero.
            const double share = lacking <= left ? want[c] - least[c] : left * (want[c] - least[c]) / lacking;
            width[c] = least[c] + share;
        }
        left -= std::min(lacking, left);
        const double wanted = std::accumulate(want.begin(), want.end(), 0.0);
        // With wants of 200 and 300 in 1000, the 500 still left is split 200 to 300, giving 400
        // and 600. If no column needs anything, wanted is 0 and the space is shared equally.
        for (size_t c = 0; c < n; ++c) width[c] += wanted > 0 ? left * want[c] / wanted : left / static_cast<double>(n);
    }
    // Whole twips that still add up to the width: the rounding's remainder goes to the widest.
    std::vector<int> out(n);
    int total = 0;
    for (size_t c = 0; c < n; ++c) total += out[c] = static_cast<int>(width[c]);
    // Casting to int cuts fractions off, so the total can fall short: three equal columns in 1000
    // come to 333 each, and the missing twip goes to the first, since max_element answers the
    // earliest of equal widths.
    out[static_cast<size_t>(std::max_element(width.begin(), width.end()) - width.begin())] += available - total;
    return out;
}

namespace detail {

namespace {

// The initial values stand for whatever no level of the formatting chain states; FaceResolver::Of
// overwrites only the properties it finds.
struct Face {
    QString family = QStringLiteral("Times New Roman");  // the word processor's face when nothing names one
    double points = 10;
    bool bold = false;
};

// The character formatting a run takes from its own properties, its character style, its
// paragraph's style and the document's defaults, the first that says wins; a theme face is read
// from the document's theme.
class FaceResolver {
public:
    // Reads the defaults, the default paragraph style and the theme faces once, so that Of can be
    // called for each run cheaply. Without a styles part or theme these members stay empty, and
    // lookups through the null nodes simply yield nothing.
    explicit FaceResolver(DocumentImpl* doc) : doc_(doc) {
        if (pugi::xml_document* styles = doc->stylesPart.empty() ? nullptr : doc->pkg.xml(doc->stylesPart)) {
            pugi::xml_node root = styles->document_element();
            defaults_ = root.child("w:docDefaults").child("w:rPrDefault").child("w:rPr");
            for (pugi::xml_node s : root.children("w:style"))
                if (strcmp(s.attribute("w:type").value(), "paragraph") == 0 && IsTrue(s.attribute("w:default").value()))
                    defaultStyle_ = s.attribute("w:styleId").value();
        }
        for (const auto& r : doc->pkg.rels(doc->mainPart)) {
            // The size test keeps the subtraction from wrapping round on a short type. Only the
            // end of the type is compared, so the namespace in front of it does not matter, and
            // the first internal theme relationship ends the search.
            if (r.external || r.type.size() < 6 || r.type.compare(r.type.size() - 6, 6, "/theme") != 0) continue;
            if (pugi::xml_document* theme = doc->pkg.xml(r.target)) {
                pugi::xml_node scheme = theme->document_element().child("a:themeElements").child("a:fontScheme");
                minor_ = QString::fromUtf8(scheme.child("a:minorFont").child("a:latin").attribute("typeface").value());
                major_ = QString::fromUtf8(scheme.child("a:majorFont").child("a:latin").attribute("typeface").value());
            }
            break;
        }
    }

    // Builds the list of w:rPr nodes from the most specific to the most general, then settles
    // size, weight and face independently. A run that states only w:b, in a style with w:sz 28,
    // comes out bold at 14 points, with its face from wherever one is first named.
    Face Of(pugi::xml_node run, pugi::xml_node paragraph) {
        std::vector<pugi::xml_node> chain;
        chain.push_back(run.child("w:rPr"));
        AddStyle(chain, run.child("w:rPr").child("w:rStyle").attribute("w:val").value());
        const char* pStyle = paragraph.child("w:pPr").child("w:pStyle").attribute("w:val").value();
        AddStyle(chain, *pStyle ? pStyle : defaultStyle_.c_str());
        chain.push_back(defaults_);
        Face face;
        bool sized = false, weighted = false, named = false;
        for (pugi::xml_node rPr : chain) {
            if (!rPr) continue;
            // Being present is what counts: w:sz is in half-points, and one without a w:val is
            // read as 20, or 10 points, and still ends the search.
            if (!sized && rPr.child("w:sz")) {
                face.points = rPr.child("w:sz").attribute("w:val").as_double(20) / 2;
                sized = true;
            }
            // The first w:b found decides even when it reads as off, which lets a run switch off
            // the bold of its style.
            if (!weighted && rPr.child("w:b")) {
                face.bold = onOff(rPr.child("w:b"));
                weighted = true;
            }
            // Unlike size and weight, a w:rFonts that yields no family, such as a theme reference
            // with no theme face read, does not end the search; the next level is asked.
            if (!named) {
                if (const QString f = FontsFamily(rPr.child("w:rFonts")); !f.isEmpty()) {
                    face.family = f;
                    named = true;
                }
            }
        }
        return face;
    }

    // The face a paragraph's text takes when its runs name none.
    QString FamilyOf(pugi::xml_node paragraph) {
        // A null run has no properties and no character style, so the chain effectively starts at
        // the paragraph's style.
        pugi::xml_node none;
        return Of(none, paragraph).family;
    }

private:
    static bool IsTrue(const char* v) { return strcmp(v, "1") == 0 || strcmp(v, "true") == 0 || strcmp(v, "on") == 0; }

    // Adds a style and then its ancestors, nearest first, so a derived style's settings win over
    // those it is based on. The limit of 20 ends the walk when w:basedOn links form a loop.
    void AddStyle(std::vector<pugi::xml_node>& chain, std::string id) {
        for (int depth = 0; !id.empty() && depth < 20; ++depth) {
            pugi::xml_node style = doc_->styleNode(id);
            if (!style) break;
            chain.push_back(style.child("w:rPr"));
            id = style.child("w:basedOn").attribute("w:val").value();
        }
    }

    QString FontsFamily(pugi::xml_node fonts) const {
        if (!fonts) return {};
        for (const char* attr : {"w:ascii", "w:hAnsi"})
            if (const char* v = fonts.attribute(attr).value(); *v) return QString::fromUtf8(v);
        // Only the prefix matters, so minorHAnsi and minorAscii both give the theme's minor Latin
        // face.
        const std::string theme = fonts.attribute("w:asciiTheme").value();
        if (theme.rfind("minor", 0) == 0) return minor_;
        if (theme.rfind("major", 0) == 0) return major_;
        return {};
    }

    DocumentImpl* doc_;
    pugi::xml_node defaults_;
    std::string defaultStyle_;
    QString minor_, major_;
};

// The width of an inline picture or object: a drawing's extent, or a VML shape's style width.
int ObjectTwips(pugi::xml_node object) {
    if (strcmp(object.name(), "w:drawing") == 0) {
        // Sizes are in EMU, 914400 to the inch and so 635 to the twip: cx 914400 gives 1440. The
        // frame's name is not checked, so an anchored drawing counts as well as an inline one.
        for (pugi::xml_node frame : object.children())
            if (long long cx = frame.child("wp:extent").attribute("cx").as_llong(0); cx > 0) return static_cast<int>(cx / 635);
        return 0;
    }
    for (pugi::xml_node shape : object.children()) {
        if (strcmp(shape.name(), "v:shape") != 0 && strcmp(shape.name(), "v:rect") != 0) continue;
        const QString style = QString::fromUtf8(shape.attribute("style").value());
        for (const QString& item : style.split(QLatin1Char(';'))) {
            const QString key = item.section(QLatin1Char(':'), 0, 0).trimmed();
            const QString value = item.section(QLatin1Char(':'), 1).trimmed();
            if (key != QLatin1String("width")) continue;
            // The last two characters are taken off as the unit before the number is read: "72pt"
            // gives 72 * 20 = 1440. A width in a unit not listed here returns nothing, and the
            // search goes on.
            double number = value.left(value.size() - 2).toDouble();
            if (value.endsWith(QLatin1String("pt"))) return static_cast<int>(number * 20);
            if (value.endsWith(QLatin1String("in"))) return static_cast<int>(number * 1440);
            if (value.endsWith(QLatin1String("cm"))) return static_cast<int>(number * 567);
            if (value.endsWith(QLatin1String("mm"))) return static_cast<int>(number * 56.7);
        }
    }
    return 0;
}

// A cell's longest word and its longest line set without breaks, in twips.
struct CellMeasure {
    int word = 0;
    int line = 0;

    // Measures character by character, each rounded up, so a word may come out slightly wider than
    // TextTwips gives for it whole: "ii" in Carlito at 11 points is 51 + 51 = 102 rather than 101.
    // The word is left open at the end of the text, because the next run may continue it in
    // another face.
    void Text(const QString& text, const Face& face) {
        for (QChar c : text) {
            // Only these characters end a word. A non-breaking space or a hyphen stays part of it,
            // and a space's width counts towards the line but not the word.
            if (c == u' ' || c == u'\t' || c == QChar(0x2002) || c == QChar(0x2003)) {
                EndWord();
                line_ += TextTwips(QStringLiteral(" "), face.family, face.points, face.bold);
            } else {
                const int w = TextTwips(QString(c), face.family, face.points, face.bold);
                word_ += w;
                line_ += w;
            }
        }
    }
    void Object(int twips) {
        word_ += twips;
        line_ += twips;
    }
    void EndWord() {
        word = std::max(word, word_);
        word_ = 0;
    }
    // Closes the last word too, since no space follows it. Widths still in word_ and line_ do not
    // reach the results until this is called, so it must follow the last text of every paragraph.
    void EndLine() {
        EndWord();
        line = std::max(line, line_);
        line_ = 0;
    }

private:
    int word_ = 0;
    int line_ = 0;
};

// Walks the wrappers inside a paragraph recursively. The paragraph is passed along unchanged
// because the node becomes the wrapper, while a run's style must still be looked up from its w:p.
void MeasureInline(pugi::xml_node node, pugi::xml_node paragraph, FaceResolver& faces, CellMeasure& m) {
    for (pugi::xml_node c : node.children()) {
        if (c.type() != pugi::node_element) continue;
        const char* name = c.name();
        if (strcmp(name, "w:r") == 0) {
            const Face face = faces.Of(c, paragraph);
            // Parts not named here add no width; that is how field codes (w:instrText) stay out of
            // the measure while field results count.
            for (pugi::xml_node part : c.children()) {
                const char* what = part.name();
                if (strcmp(what, "w:t") == 0) m.Text(nodeText(part), face);
                else if (strcmp(what, "w:tab") == 0 || strcmp(what, "w:ptab") == 0) m.Text(QStringLiteral(" "), face);
                else if (strcmp(what, "w:br") == 0 || strcmp(what, "w:cr") == 0) m.EndLine();
                else if (strcmp(what, "w:noBreakHyphen") == 0) m.Text(QStringLiteral("-"), face);
                else if (strcmp(what, "w:sym") == 0) m.Text(QStringLiteral("M"), face);
                else if (strcmp(what, "w:drawing") == 0 || strcmp(what, "w:object") == 0 || strcmp(what, "w:pict") == 0)
                    m.Object(ObjectTwips(part));
            }
        } else if (strcmp(name, "w:pPr") != 0 && strcmp(name, "w:del") != 0 && strcmp(name, "w:moveFrom") != 0 &&
                   strcmp(name, "w:tbl") != 0) {
            MeasureInline(c, paragraph, faces, m);  // hyperlinks, fields, content controls, insertions ...
        }
    }
}

// Looks only at paragraphs directly under the cell. A line of 0 tells the caller that nothing in
// them had any width.
CellMeasure MeasureCell(pugi::xml_node tc, FaceResolver& faces) {
    CellMeasure m;
    for (pugi::xml_node p : tc.children("w:p")) {
        MeasureInline(p, p, faces, m);
        m.EndLine();
    }
    return m;
}

void SetAttribute(pugi::xml_node n, const char* name, const std::string& value) {
    pugi::xml_attribute a = n.attribute(name);
    if (!a) a = n.append_attribute(name);
    a = value.c_str();
}

// Left and right cell margins of the table (the word processor's 0.19 cm each when it names none).
int CellPadding(pugi::xml_node tbl) {
    // Only margins given in twips (dxa) are read; a missing side or another unit counts as 108, so
    // a table that names none gets 216. Both names of each side are tried, left or start and right
    // or end.
    pugi::xml_node margins = tbl.child("w:tblPr").child("w:tblCellMar");
    auto side = [&](const char* a, const char* b) {
        pugi::xml_node m = margins.child(a) ? margins.child(a) : margins.child(b);
        return m && strcmp(m.attribute("w:type").value(), "dxa") == 0 ? m.attribute("w:w").as_int(108) : 108;
    };
    return side("w:left", "w:start") + side("w:right", "w:end");
}

}  // namespace

// Works in two passes over the rows: the first gathers each grid column's needs, the second writes
// the resulting widths to the cells. It opens no undo step itself, and beginEdit copies the trees
// as they stand, so a step meant to cover this change has to be opened before the call.
void fitColumnsToContent(DocumentImpl* doc, pugi::xml_node tbl, int available) {
    std::vector<pugi::xml_node> grid;
    for (pugi::xml_node g : tbl.child("w:tblGrid").children("w:gridCol")) grid.push_back(g);
    const size_t n = grid.size();
    if (n == 0) return;
    // The frame's lines and the rounding of a face's widths on the page take a little more.
    const int padding = CellPadding(tbl) + 40;
    FaceResolver faces(doc);
    std::vector<ColumnNeed> needs(n);
    std::vector<long long> lines(n);
    std::vector<int> filled(n);
    bool any = false;
    for (pugi::xml_node tr : rowsOf(tbl)) {
        // Grid columns skipped before the row's first cell shift every cell after them; without
        // this offset their text would be charged to the wrong columns.
        size_t column = static_cast<size_t>(std::max(0, tr.child("w:trPr").child("w:gridBefore").attribute("w:val").as_int(0)));
        // A heading row's words must fit, but a column's typical length is that of its records.
        const bool heading = onOff(tr.child("w:trPr").child("w:tblHeader"));
        for (pugi::xml_node tc : cellsOf(tr)) {
            const int span = std::max(1, tc.child("w:tcPr").child("w:gridSpan").attribute("w:val").as_int(1));
            // A cell spanning columns (a title row) says nothing about any one of them.
            if (span == 1 && column < n) {
                const CellMeasure m = MeasureCell(tc, faces);
                // Empty cells are left out of both sum and count, so they do not drag down the
                // column's average length.
                if (m.line > 0) {
                    any = true;
                    // The 3 percent allowance applies to the text alone: a 1000-twip word with
                    // default margins needs 1030 + 216 + 40 = 1286.
                    const int word = static_cast<int>(m.word * 1.03) + padding;
                    needs[column].word = std::max(needs[column].word, word);
                    if (!heading) {
                        lines[column] += static_cast<long long>(m.line * 1.03) + padding;
                        ++filled[column];
                    }
                }
            }
            column += static_cast<size_t>(span);
        }
    }
    if (!any) return;  // an empty table keeps the widths it was made with
    // The typical length is the mean over the filled cells outside heading rows; a column with
    // text only in its heading falls back on its longest word.
    for (size_t c = 0; c < n; ++c)
        needs[c].typical = filled[c] ? static_cast<int>(lines[c] / filled[c]) : needs[c].word;
    const std::vector<int> widths = ColumnWidths(needs, available);
    for (size_t c = 0; c < n; ++c) SetAttribute(grid[c], "w:w", std::to_string(widths[c]));
    // Each cell asks for the width of the columns it covers, so that a reader without an
    // auto-fit layout of its own shows the same columns.
    for (pugi::xml_node tr : rowsOf(tbl)) {
        // The column count must advance exactly as in the first pass, or cells would be given the
        // widths of other columns.
        size_t column = static_cast<size_t>(std::max(0, tr.child("w:trPr").child("w:gridBefore").attribute("w:val").as_int(0)));
        for (pugi::xml_node tc : cellsOf(tr)) {
            const int span = std::max(1, tc.child("w:tcPr").child("w:gridSpan").attribute("w:val").as_int(1));
            int w = 0;
            // A cell spanning the last two of columns 1000, 2000 and 1500 wide gets 3500. The
            // bound on n keeps a span that runs past the grid from reading beyond widths.
            for (int s = 0; s < span && column + static_cast<size_t>(s) < n; ++s) w += widths[column + static_cast<size_t>(s)];
            column += static_cast<size_t>(span);
            pugi::xml_node tcW = tc.child("w:tcPr").child("w:tcW");
            // A cell without a w:tcW is not given one, and a cell that starts beyond the grid sums
            // to 0 and keeps what it has.
            if (!tcW || w == 0) continue;
            SetAttribute(tcW, "w:w", std::to_string(w));
            // The type is written along with the number, because a w:tcW that was a percentage or
            // auto would otherwise have its new value read in the wrong unit.
            SetAttribute(tcW, "w:type", "dxa");
        }
    }
}

// Each call builds a new resolver, looking up styles and theme again, so asking for many
// paragraphs in a loop repeats that work.
QString paragraphFamily(DocumentImpl* doc, pugi::xml_node paragraph) { return FaceResolver(doc).FamilyOf(paragraph); }

}  // namespace detail

}  // namespace wordproc
