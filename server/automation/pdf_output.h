#pragma once
// Filled letters as PDF, converted by LibreOffice (which must be installed): one letter at a
// time by a warm office (server/office), or many letters in one `soffice --convert-to` call.
#include <QString>
#include <QStringList>
#include <memory>

namespace qm {

namespace office {
class WarmOffice;
}

// The LibreOffice program: QUILLMARKS_SOFFICE when set, else soffice or libreoffice on the PATH;
// empty when there is none.
QString FindLibreOffice();

// Where a letter's PDF goes: beside it, the same base name.
QString PdfBeside(const QString& letter);

// What to tell of the PDF beside `letter` when this run made none for it (`made` empty): one
// there is from an earlier run and no longer matches the letter. Empty when there is none, or
// when `made` is it. The file is left where it is: it is the user's.
QString EarlierPdfNote(const QString& letter, const QString& made);

// Converts the letters into PDFs of the same base names in outDir, in one LibreOffice call with a
// profile of its own (so it works while the user has LibreOffice open). The PDFs are made apart
// and then put in place, so a PDF already in outDir never passes for one this call wrote; those it
// wrote are added to `written` when given. Returns what went wrong, or an empty text when every
// PDF was written.
QString ConvertToPdf(const QString& office, const QStringList& letters, const QString& outDir,
                     QStringList* written = nullptr);

// Letter after letter through one warm office, started at the first letter. Where the warm
// office cannot start at all, `Fallback::Soffice` converts each letter with its own soffice
// call (told once, in `notice`); `Fallback::None` leaves that to the caller (`unavailable`).
class LetterPdfs {
public:
    enum class Fallback { Soffice, None };
    explicit LetterPdfs(Fallback fallback);
    ~LetterPdfs();
    LetterPdfs(const LetterPdfs&) = delete;
    LetterPdfs& operator=(const LetterPdfs&) = delete;

    struct Made {
        QString pdf;          // the PDF written, or empty
        QString problem;      // why there is none
        bool unavailable = false;  // no warm office here, and no fallback was wanted
    };
    Made Make(const QString& letter);

    // Why the warm office is not used, once it is known (empty while it is).
    const QString& notice() const { return notice_; }

private:
    Fallback fallback_;
    QString office_;
    std::unique_ptr<office::WarmOffice> warm_;
    QString notice_;
};

// The text that says PDFs are made by soffice calls instead, and why.
QString SofficeNotice(const QString& why);

}  // namespace qm
