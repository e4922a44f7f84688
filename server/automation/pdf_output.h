#pragma once
// Filled letters as PDF, converted by LibreOffice (which must be installed).
#include <QString>
#include <QStringList>

namespace qm {

// The LibreOffice program on the PATH (soffice or libreoffice); empty when there is none.
QString FindLibreOffice();

// Converts the letters into PDFs of the same base names in outDir, in one LibreOffice call with a
// profile of its own (so it works while the user has LibreOffice open). Returns what went wrong,
// or an empty text when every PDF was written.
QString ConvertToPdf(const QString& office, const QStringList& letters, const QString& outDir);

}  // namespace qm
