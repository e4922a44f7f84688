// Entry names a package gives twice. Beside its plain name a zip entry may carry an Info-ZIP
// Unicode Path extra field (0x7075) naming it again in UTF-8. Our reader (like libzip) takes that
// second name whenever the field's check of the plain name holds; readers that do not know the
// field take the plain name. Where the two disagree the package is two packages: the engine would
// fill one document while every other reader shows another. A conservative reader refuses it.
#include "platform/wordproc/model.h"

#include "platform/zip/archive.h"

#include <string_view>

namespace wordproc::detail {

namespace {

// A name as a message may show it: control characters become '?'.
QString shown(std::string_view name) {
    QString s = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    for (QChar& c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = u'?';
    return s;
}

}  // namespace

void refuseTwoNamedEntries(const platform::zip::Archive& archive, const QString& path) {
    for (const platform::zip::Entry& e : archive.entries()) {
        // A plain name in a legacy code page (not UTF-8, not ASCII) reads differently in every
        // reader anyway; there the field is the only sure name, and it is left to stand.
        if (!e.unicodeName || *e.unicodeName == e.plainName || !(e.utf8() || platform::zip::plainAscii(e.plainName)))
            continue;
        fail(kErrBadFile, QStringLiteral("The package %1 names one entry twice, as %2 and as %3: readers would not agree on "
                                         "what it holds, so it is not opened.")
                              .arg(path, shown(e.plainName), shown(*e.unicodeName)));
    }
}

}  // namespace wordproc::detail
