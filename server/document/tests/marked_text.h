#pragma once
// Paragraphs written as marked text for construct tests: what lies between « and » is marker
// red, one run per piece, so "«If(a»«>1){»" gives a head split over two red runs.
#include "platform/wordproc/tests/docx_builder.h"

#include <string>

namespace wptest {

inline std::string Marked(const std::string& text) {
    std::string xml = "<w:p>";
    std::string piece;
    bool red = false;
    auto flush = [&] {
        if (!piece.empty()) xml += run(piece, red ? "FF0000" : "");
        piece.clear();
    };
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "\xC2\xAB") == 0 || text.compare(i, 2, "\xC2\xBB") == 0) {
            flush();
            red = text[i + 1] == '\xAB';
            i += 2;
        } else if (text[i] == '&' || text[i] == '<') {
            piece += text[i++] == '&' ? "&amp;" : "&lt;";
        } else {
            piece += text[i++];
        }
    }
    flush();
    return xml + "</w:p>";
}

}  // namespace wptest
