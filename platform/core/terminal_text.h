#pragma once
// Text from documents and the host shown on a terminal: control characters are written as \xNN,
// so a Quillmark or a patient's name cannot move the cursor, retitle the window or clear the
// screen. `keep` names the control characters the caller lays out with (such as "\n").
#include <QString>

namespace platform {

inline QString ForTerminal(const QString& text, const QString& keep = QString()) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F);
        if (control && !keep.contains(c))
            out += QStringLiteral("\\x%1").arg(static_cast<uint>(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

}  // namespace platform
