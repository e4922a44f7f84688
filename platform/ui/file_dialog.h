#pragma once
// The common file dialog as the engine asks for it: filters as "description|pattern" pairs, a
// filter index, the classic flags, a title and a proposed name; the answer is the dialog's
// FileName text (one full path, or with several files the folder and the names separated by
// zero characters) and the folder the user chose in, which becomes the current folder.
// A Qt dialog shows it (ShowQtFileDialog, qm_ui_qt); tests answer it from a script.
#include <QString>
#include <QStringList>
#include <deque>
#include <utility>
#include <vector>

class QWidget;

namespace ui {

// Flags of the classic dialog that change what it does here.
constexpr int kAllowMultiSelect = 0x200;
constexpr int kPathMustExist = 0x800;
constexpr int kFileMustExist = 0x1000;
constexpr int kExplorer = 0x80000;
constexpr int kLongNames = 0x200000;

struct FileDialogRequest {
    bool save = false;  // ShowSave rather than ShowOpen
    QString title;
    std::vector<std::pair<QString, QString>> filters;  // description, pattern(s) separated by ";"
    int filterIndex = 1;                                // 1-based
    int flags = 0;
    QString fileName;       // proposed name
    QString initialFolder;  // the current folder
    int maxFileSize = 260;  // room for the returned FileName text
};

struct FileDialogAnswer {
    bool cancelled = true;
    QString fileName;  // as the dialog returns it
    QString folder;    // where the user chose
};

// "desc|pattern|desc|pattern" as the dialog's Filter property reads.
inline QString FilterText(const FileDialogRequest& r) {
    QStringList parts;
    for (const auto& f : r.filters) parts << f.first << f.second;
    return parts.join(QLatin1Char('|'));
}

// The dialog's FileName for several chosen files: folder, then each name, zero-separated; a
// single file is its full path.
inline QString MultiSelectFileName(const QString& folder, const QStringList& names) {
    if (names.size() == 1) return folder + QLatin1Char('/') + names.first();
    return (QStringList{folder} + names).join(QChar(0));
}

// Shows a real dialog (qt_file_dialog.cpp).
FileDialogAnswer ShowQtFileDialog(const FileDialogRequest& request, QWidget* parent = nullptr);

}  // namespace ui
