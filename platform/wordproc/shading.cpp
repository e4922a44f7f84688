// Character shading (w:shd in a run's properties): what the builder's Mark Ifs paints behind the
// parts of an If construct. Setting it is an edit like setting a colour, so it is one undo step
// when the caller groups it as one.
#include "platform/wordproc/model.h"

#include <cstring>

namespace wordproc {

using namespace detail;

namespace {

void requireDocument(const Range& r, const Document* doc) {
    if (!doc) fail(kErrNotAvailable, QStringLiteral("The range does not belong to a document."));
    (void)r;
}

// The fill of the run holding one character of the story; a paragraph mark or row end reads the
// paragraph mark's own properties.
int ShadingAt(Story& story, int pos) {
    const int i = story.unitAt(pos);
    const detail::Unit& u = story.unit(i);
    if (u.rowEnd) return kColorAutomatic;
    const int off = pos - story.unitStart(i);
    pugi::xml_node rPr;
    if (off >= u.contentLen) {
        rPr = u.node.child("w:pPr").child("w:rPr");
    } else {
        for (const detail::Seg& s : u.segs)
            if (off >= s.off && off < s.off + s.len) {
                rPr = s.run.child("w:rPr");
                break;
            }
    }
    const char* fill = rPr.child("w:shd").attribute("w:fill").value();
    if (!*fill || std::strcmp(fill, "auto") == 0) return kColorAutomatic;
    return parseColor(fill);
}

}  // namespace

int Shading::BackgroundPatternColor() const {
    const Range& r = *range_;
    requireDocument(r, r.IsValid() ? &r.Document() : nullptr);
    if (r.start_ == r.end_) return ShadingAt(*r.story_, r.start_ > 0 ? r.start_ - 1 : r.start_);
    const int first = ShadingAt(*r.story_, r.start_);
    for (int p = r.start_ + 1; p < r.end_; ++p)
        if (ShadingAt(*r.story_, p) != first) return kUndefined;
    return first;
}

void Shading::SetBackgroundPatternColor(int color) {
    const Range& r = *range_;
    requireDocument(r, r.IsValid() ? &r.Document() : nullptr);
    r.story_->setShading(r.start_, r.end_, color);
}

}  // namespace wordproc
