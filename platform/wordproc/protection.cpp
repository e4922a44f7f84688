// Document protection: which restriction is enforced, and removing it with the password checked
// against the hash stored in settings.xml.
//
// Stored forms understood:
//  - w:algorithmName / w:hashValue / w:saltValue / w:spinCount (SHA-1, SHA-256, SHA-384, SHA-512),
//  - w:cryptAlgorithmSid / w:hash / w:salt / w:cryptSpinCount (sid 4 SHA-1, 12 SHA-256,
//    13 SHA-384, 14 SHA-512),
//  - the legacy form: w:hash (or w:unprotectPassword) without a salt, holding the old
//    word-processor password key as hex (its 16-bit verifier word or the whole 32-bit key).
// The salted forms hash salt + key, then spinCount times hash + the little-endian iteration
// number. The word processor's key is the legacy 32-bit key, bytes reversed, as upper-case hex in
// UTF-16LE; the plain password in UTF-16LE is accepted too (the strict form of the format).
#include "platform/wordproc/model.h"

#include <QCryptographicHash>
#include <cstring>

namespace wordproc::detail {

namespace {

// Reads the protection state from the settings part and lifts it once a password reproduces the
// stored hash. requireEditable and unprotect both start from protectionType, so they agree on what
// counts as protected. unprotect picks the stored form by the attributes present, then compares
// either iteratedHash over each candidate from passwordKeys or the hex of legacyPasswordKey. Both
// routes depend on legacyPasswordKey, so a change there affects salted and legacy documents alike.
const quint16 kInitialCode[15] = {0xE1F0, 0x1D0F, 0xCC9C, 0x84C0, 0x110C, 0x0E10, 0xF1CE, 0x313E,
                                  0x1872, 0xE139, 0xD40F, 0x84F9, 0x280C, 0xA96A, 0x4EC3};
// Each row serves one character position and each column one of the low seven bits of that
// character's byte. Rows are aligned to the end of the password, so the last character uses row 14
// whatever the length.
const quint16 kEncryptionMatrix[15][7] = {
    {0xAEFC, 0x4DD9, 0x9BB2, 0x2745, 0x4E8A, 0x9D14, 0x2A09},
    {0x7B61, 0xF6C2, 0xFDA5, 0xEB6B, 0xC6F7, 0x9DCF, 0x2BBF},
    {0x4563, 0x8AC6, 0x05AD, 0x0B5A, 0x16B4, 0x2D68, 0x5AD0},
    {0x0375, 0x06EA, 0x0DD4, 0x1BA8, 0x3750, 0x6EA0, 0xDD40},
    {0xD849, 0xA0B3, 0x5147, 0xA28E, 0x553D, 0xAA7A, 0x44D5},
    {0x6F45, 0xDE8A, 0xAD35, 0x4A4B, 0x9496, 0x390D, 0x721A},
    {0xEB23, 0xC667, 0x9CEF, 0x29FF, 0x53FE, 0xA7FC, 0x5FD9},
    {0x47D3, 0x8FA6, 0x0F6D, 0x1EDA, 0x3DB4, 0x7B68, 0xF6D0},
    {0xB861, 0x60E3, 0xC1C6, 0x93AD, 0x377B, 0x6EF6, 0xDDEC},
    {0x45A0, 0x8B40, 0x06A1, 0x0D42, 0x1A84, 0x3508, 0x6A10},
    {0xAA51, 0x4483, 0x8906, 0x022D, 0x045A, 0x08B4, 0x1168},
    {0x76B4, 0xED68, 0xCAF1, 0x85C3, 0x1BA7, 0x374E, 0x6E9C},
    {0x3730, 0x6E60, 0xDCC0, 0xA9A1, 0x4363, 0x86C6, 0x1DAD},
    {0x3331, 0x6662, 0xCCC4, 0x89A9, 0x0373, 0x06E6, 0x0DCC},
    {0x1021, 0x2042, 0x4084, 0x8108, 0x1231, 0x2462, 0x48C4}};

bool truthy(const char* v) { return strcmp(v, "1") == 0 || strcmp(v, "true") == 0 || strcmp(v, "on") == 0; }

// The value returned for an unknown name is only a filler; callers must look at ok before using
// it. Dashes and case are dropped first, so "SHA-512" and "sha512" are the same.
QCryptographicHash::Algorithm algorithmByName(const QString& name, bool* ok) {
    *ok = true;
    const QString n = name.toUpper().remove(u'-');
    if (n == "SHA1") return QCryptographicHash::Sha1;
    if (n == "SHA256") return QCryptographicHash::Sha256;
    if (n == "SHA384") return QCryptographicHash::Sha384;
    if (n == "SHA512") return QCryptographicHash::Sha512;
    *ok = false;
    return QCryptographicHash::Sha1;
}

QCryptographicHash::Algorithm algorithmBySid(int sid, bool* ok) {
    *ok = true;
    switch (sid) {
    case 4: return QCryptographicHash::Sha1;
    case 12: return QCryptographicHash::Sha256;
    case 13: return QCryptographicHash::Sha384;
    case 14: return QCryptographicHash::Sha512;
    default: *ok = false; return QCryptographicHash::Sha1;
    }
}

// The bytes are written out one by one so the order does not depend on the host: "A" becomes 41
// 00.
QByteArray utf16le(const QString& s) {
    QByteArray out;
    out.reserve(s.size() * 2);
    for (QChar c : s) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

}  // namespace

// The word processor's legacy 32-bit password key: high word from the encryption matrix, low
// word the 16-bit verifier.
quint32 legacyPasswordKey(const QString& password) {
    // Fifteen characters is all the tables cover; a longer password would make the row index
    // negative. Longer passwords that share their first 15 characters therefore give the same key.
    const QString pw = password.left(15);
    if (pw.isEmpty()) return 0;
    QByteArray bytes;
    for (QChar c : pw) {
        const quint16 u = c.unicode();
        // Each character shrinks to one byte: the low byte, or the high byte when the low one is
        // zero. U+0041 gives 0x41 and U+0100 gives 0x01.
        bytes.append(char((u & 0xFF) ? (u & 0xFF) : (u >> 8)));
    }
    const int n = bytes.size();
    quint16 high = kInitialCode[n - 1];
    for (int i = 0; i < n; ++i) {
        // With three characters the rows are 12, 13 and 14.
        const int row = 15 - n + i;
        for (int bit = 0; bit < 7; ++bit)
            if (quint8(bytes[i]) & (1 << bit)) high ^= kEncryptionMatrix[row][bit];
    }
    quint16 low = 0;
    // The shifts rotate a 15-bit value left by one, with bit 14 coming back as bit 0, before each
    // byte is mixed in. The walk runs from the last character to the first, and the order affects
    // the result.
    for (int i = n - 1; i >= 0; --i) low = quint16((((low >> 14) & 1) | ((low << 1) & 0x7FFF)) ^ quint8(bytes[i]));
    // One more rotation, then the length and a constant. For "A", 0x41 rotates to 0x82, and 0x82 ^
    // 1 ^ 0xCE4B gives 0xCEC8; with the high word 0xB915 the whole key is 0xB915CEC8.
    low = quint16((((low >> 14) & 1) | ((low << 1) & 0x7FFF)) ^ n ^ 0xCE4B);
    return (quint32(high) << 16) | low;
}

QByteArray iteratedHash(QCryptographicHash::Algorithm algo, const QByteArray& salt, const QByteArray& key, quint32 spins) {
    QByteArray h = QCryptographicHash::hash(salt + key, algo);
    QCryptographicHash hasher(algo);
    for (quint32 i = 0; i < spins; ++i) {
        // The round number follows the hash as four bytes, lowest first: round 258 adds 02 01 00
        // 00. Counting starts at 0, and zero spins leave the plain salted hash.
        const char it[4] = {char(i & 0xFF), char((i >> 8) & 0xFF), char((i >> 16) & 0xFF), char((i >> 24) & 0xFF)};
        hasher.reset();
        hasher.addData(h);
        hasher.addData(QByteArrayView(it, 4));
        h = hasher.result();
    }
    return h;
}

// The keys a password may have been hashed from (see the file comment).
std::vector<QByteArray> passwordKeys(const QString& password) {
    const quint32 key = legacyPasswordKey(password);
    QString padded, unpadded;
    for (int i = 0; i < 4; ++i) {
        // Taking the lowest byte first reverses the key: 0xB915CEC8 becomes "C8CE15B9".
        const uint b = (key >> (8 * i)) & 0xFF;
        padded += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        unpadded += QString::number(b, 16).toUpper();
    }
    std::vector<QByteArray> out{utf16le(padded), utf16le(password)};
    // The two spellings differ only when a byte is below 0x10, such as "05" against "5". Adding
    // the second one only then spares a full run of hash rounds.
    if (unpadded != padded) out.push_back(utf16le(unpadded));
    return out;
}

int DocumentImpl::protectionType() {
    if (settingsPart.empty()) return wdNoProtection;
    pugi::xml_document* x = pkg.xml(settingsPart);
    if (!x) return wdNoProtection;
    pugi::xml_node p = x->document_element().child("w:documentProtection");
    // A missing attribute reads as an empty string, so protection that is described but not
    // enforced counts as none.
    if (!p || !truthy(p.attribute("w:enforcement").value())) return wdNoProtection;
    const std::string edit = p.attribute("w:edit").value();
    if (edit == "readOnly") return wdAllowOnlyReading;
    if (edit == "comments") return wdAllowOnlyComments;
    if (edit == "trackedChanges") return wdAllowOnlyRevisions;
    if (edit == "forms") return wdAllowOnlyFormFields;
    // An edit kind not listed above is treated as unprotected, even when enforcement is on.
    return wdNoProtection;
}

void DocumentImpl::requireEditable() {
    // Tracked changes still allow edits (the word processor records them as revisions).
    const int type = protectionType();
    if (type == wdNoProtection || type == wdAllowOnlyRevisions) return;
    fail(kErrProtected, QStringLiteral("You are not allowed to edit this selection because it is protected."));
}

void DocumentImpl::unprotect(const QString& password) {
    if (protectionType() == wdNoProtection) return;
    pugi::xml_node p = pkg.xml(settingsPart)->document_element().child("w:documentProtection");
    bool ok = true;
    bool checked = false;
    // A w:hash counts as salted only together with w:salt; alone it falls through to the legacy
    // comparison below.
    if (p.attribute("w:hashValue") || (p.attribute("w:hash") && p.attribute("w:salt"))) {
        const bool modern = p.attribute("w:hashValue");
        bool known = false;
        // A missing sid is read as 4, which selects SHA-1.
        const auto algo = modern ? algorithmByName(QString::fromUtf8(p.attribute("w:algorithmName").value()), &known)
                                 : algorithmBySid(p.attribute("w:cryptAlgorithmSid").as_int(4), &known);
        if (!known) fail(kErrBadPassword, QStringLiteral("The document's protection uses a hash algorithm this word processor does not know."));
        const QByteArray stored = QByteArray::fromBase64(modern ? p.attribute("w:hashValue").value() : p.attribute("w:hash").value());
        const QByteArray salt = QByteArray::fromBase64(modern ? p.attribute("w:saltValue").value() : p.attribute("w:salt").value());
        const quint32 spins = modern ? p.attribute("w:spinCount").as_uint(0) : p.attribute("w:cryptSpinCount").as_uint(0);
        // The count comes from the file and the rounds run for up to three candidate keys, so a
        // huge value would hang the program. The check has to stay ahead of the hashing.
        if (spins > 10'000'000) fail(kErrBadPassword, QStringLiteral("The document's protection asks for an unreasonable number of hash rounds."));
        ok = false;
        for (const QByteArray& key : passwordKeys(password))
            if (iteratedHash(algo, salt, key, spins) == stored) { ok = true; break; }
        checked = true;
    } else if (p.attribute("w:hash") || p.attribute("w:unprotectPassword")) {
        const QString stored = QString::fromUtf8(p.attribute("w:hash") ? p.attribute("w:hash").value()
                                                                        : p.attribute("w:unprotectPassword").value())
                                   .trimmed().toUpper();
        const quint32 key = legacyPasswordKey(password);
        // This swaps the byte order, 0xB915CEC8 to 0xC8CE15B9, because the stored hex may be
        // written either way round.
        const quint32 reversed = ((key & 0xFF) << 24) | ((key & 0xFF00) << 8) | ((key >> 8) & 0xFF00) | (key >> 24);
        auto hex = [](quint32 v, int width) { return QStringLiteral("%1").arg(v, width, 16, QLatin1Char('0')).toUpper(); };
        // Eight digits hold the whole key and four hold only the verifier word, zero-padded on the
        // left. The stored text was trimmed and upper-cased above to match this form.
        ok = stored == hex(key, 8) || stored == hex(reversed, 8) || stored == hex(key & 0xFFFF, 4);
        checked = true;
    }
    // When no hash is stored, checked stays false and protection is lifted whatever password was
    // given.
    if (checked && !ok) fail(kErrBadPassword, QStringLiteral("The password is incorrect."));
    if (!p.attribute("w:enforcement")) p.append_attribute("w:enforcement");
    // Only enforcement is switched off; the restriction kind and the stored hash stay in the
    // element.
    p.attribute("w:enforcement") = "0";
    pkg.markEdited(settingsPart);
    dirty = true;
}

}  // namespace wordproc::detail
