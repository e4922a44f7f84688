// The common file dialog as a Qt dialog. The classic dialog matches names without regard to
// case, so each pattern is spelled with letter classes ("*quill*" matches "Quillmarks").
#include "platform/ui/file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace ui {

namespace {

// Turns each letter that has two cases into a class: "*.xls" becomes "*.[xX][lL][sS]". Digits,
// wildcards and letters without case pass unchanged.
QString AnyCase(const QString& pattern) {
    QString out;
    for (QChar c : pattern) {
        if (c.isLetter() && c.toLower() != c.toUpper()) out += QStringLiteral("[%1%2]").arg(c.toLower(), c.toUpper());
        else out += c;
    }
    return out;
}

// The request separates patterns with ";", Qt with spaces inside parentheses: "Tables" with "*.a;
// *.b" becomes "Tables (*.[aA] *.[bB])".
QString QtFilter(const std::pair<QString, QString>& filter) {
    QStringList patterns;
    for (const QString& p : filter.second.split(QLatin1Char(';'), Qt::SkipEmptyParts)) patterns << AnyCase(p.trimmed());
    return filter.first + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

}  // namespace

FileDialogAnswer ShowQtFileDialog(const FileDialogRequest& request, QWidget* parent) {
    QFileDialog dialog(parent, request.title, request.initialFolder);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QStringList filters;
    for (const auto& f : request.filters) filters << QtFilter(f);
    dialog.setNameFilters(filters);
    // The index is 1-based and is used only if it names an existing filter; otherwise Qt's own
    // selection stands.
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size()) dialog.selectNameFilter(filters[request.filterIndex - 1]);
    if (request.save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The dialog does not ask before an existing file is chosen, so a caller that wants that
        // question must put it itself.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(request.flags & kAllowMultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
    FileDialogAnswer answer;
    // A fresh answer has cancelled set, so returning it untouched reports the cancellation.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return answer;
    const QStringList files = dialog.selectedFiles();
    answer.cancelled = false;
    // Taken from the first file; with several files the others add only their names.
    answer.folder = QFileInfo(files.first()).absolutePath();
    if (files.size() == 1) {
        answer.fileName = QFileInfo(files.first()).absoluteFilePath();
    } else {
        QStringList names;
        for (const QString& f : files) names << QFileInfo(f).fileName();
        // Choosing a.txt and b.txt in /data gives "/data", "a.txt" and "b.txt" joined by zero
        // characters.
        answer.fileName = MultiSelectFileName(answer.folder, names);
    }
    return answer;
}

}  // namespace ui
