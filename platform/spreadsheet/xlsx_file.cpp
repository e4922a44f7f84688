// The quillmarks-xlsx plugin: a workbook as an .xlsx package, written by libxlsxwriter: the worksheets' values, formulas in
// A1 form with their results (so a reader that does not recalculate still shows them), and
// number formats. The package is built in a private temporary folder and read back.
#include "platform/spreadsheet/workbook.h"
#include "platform/core/plugin.h"

#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <xlsxwriter.h>

namespace spreadsheet {

namespace {

// Being noreturn, it lets WriteXlsx use a handle straight after testing it, with no else branch.
[[noreturn]] void WriteFailed(const QString& why) {
    throw Error(kErrBadRange, QStringLiteral("The workbook could not be written: %1").arg(why));
}

}  // namespace

// The writer library works on files, so the package is closed to disk under a temporary folder and
// then loaded into the returned string. QTemporaryDir deletes the folder with its contents when
// the method ends, by return or by exception.
std::string MemoryWorkbook::WriteXlsx() const {
    QTemporaryDir dir;
    if (!dir.isValid()) WriteFailed(QStringLiteral("no temporary folder"));
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("book.xlsx")));
    // options.tmpdir is a plain char pointer into this array, so it must be a named, non-const
    // local that is still alive when workbook_new_opt reads it. The library's scratch files then
    // land in the same folder and go away with it.
    QByteArray tmp = QFile::encodeName(dir.path());
    lxw_workbook_options options{};
    options.tmpdir = tmp.data();
    lxw_workbook* book = workbook_new_opt(path.constData(), &options);
    if (!book) WriteFailed(QStringLiteral("the writer could not start"));

    // One format object per distinct code, however many cells use it. The workbook owns the
    // objects and frees them in workbook_close, so the map only borrows the pointers.
    std::map<QString, lxw_format*> formats;
    auto formatFor = [&](const QString& code) -> lxw_format* {
        // A null format means the default cell format, which is what General stands for.
        if (code.isEmpty() || code == QLatin1String("General")) return nullptr;
        auto it = formats.find(code);
        if (it != formats.end()) return it->second;
        lxw_format* f = workbook_add_format(book);
        format_set_num_format(f, code.toUtf8().constData());
        formats[code] = f;
        return f;
    };

    for (const auto& sheetPtr : sheets_) {
        const Worksheet& sheet = *sheetPtr;
        lxw_worksheet* ws = workbook_add_worksheet(book, sheet.Name().toUtf8().constData());
        if (!ws) {
            // Closing is also what frees the workbook, so it has to happen before the throw.
            workbook_close(book);
            WriteFailed(QStringLiteral("the worksheet %1 could not be added").arg(sheet.Name()));
        }
        // First and last column are both 0, so only column A gets the width of 11 characters.
        worksheet_set_column(ws, 0, 0, 11, nullptr);
        const int lastRow = sheet.LastRow(), lastColumn = sheet.LastColumn();
        for (int r = 1; r <= lastRow; ++r)
            for (int c = 1; c <= lastColumn; ++c) {
                const Cell* cell = sheet.CellAt(r, c);
                if (!cell) continue;
                lxw_format* fmt = formatFor(sheet.EffectiveFormat(r, c));
                // Worksheet counts rows and columns from 1, the library from 0: cell (1, 1) is
                // written at (0, 0), which is A1.
                const auto row = static_cast<lxw_row_t>(r - 1);
                const auto col = static_cast<lxw_col_t>(c - 1);
                // A formula takes precedence: its stored value is not looked at, and the result
                // comes from Evaluate.
                if (!cell->formula.isEmpty()) {
                    const QByteArray a1 = FormulaToA1(cell->formula, r, c).toUtf8();
                    const QVariant result = sheet.Evaluate(r, c);
                    if (result.typeId() == QMetaType::QString)
                        worksheet_write_formula_str(ws, row, col, a1.constData(), fmt, result.toString().toUtf8().constData());
                    else
                        worksheet_write_formula_num(ws, row, col, a1.constData(), fmt, result.toDouble());
                    continue;
                }
                const QVariant& v = cell->value;
                // A cell with neither formula nor value is left out, number format included.
                if (v.isNull()) continue;
                switch (v.typeId()) {
                // Dates are stored as serial numbers; the number format is what makes them read as
                // dates.
                case QMetaType::QDateTime:
                    worksheet_write_number(ws, row, col, DateSerial(v.toDateTime()), fmt);
                    break;
                case QMetaType::QDate:
                    // A plain date is taken at midnight so that it can go through the same
                    // conversion.
                    worksheet_write_number(ws, row, col, DateSerial(QDateTime(v.toDate(), QTime(0, 0))), fmt);
                    break;
                case QMetaType::Double:
                case QMetaType::Int:
                case QMetaType::LongLong:
                case QMetaType::UInt:
                case QMetaType::ULongLong:
                    // Cells hold doubles, so whole numbers beyond 2^53 lose their last digits.
                    worksheet_write_number(ws, row, col, v.toDouble(), fmt);
                    break;
                // Every other type goes in as text, so a boolean is written as "true" or "false".
                default:
                    worksheet_write_string(ws, row, col, v.toString().toUtf8().constData(), fmt);
                }
            }
    }
    // The package is assembled only here, and the workbook is freed even on failure, so book must
    // not be used or closed again.
    if (workbook_close(book) != LXW_NO_ERROR) WriteFailed(QStringLiteral("the package could not be closed"));
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) WriteFailed(QStringLiteral("the package could not be read back"));
    const QByteArray bytes = file.readAll();
    // The length is passed explicitly because a zip package contains zero bytes.
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace spreadsheet

// The package of `book` into `out`; false with the reason in `error` when it cannot be written.
QM_PLUGIN_EXPORT bool qm_xlsx_bytes(const spreadsheet::MemoryWorkbook* book, std::string* out, QString* error) {
    // The assignment runs only after WriteXlsx has returned, so *out keeps its old content when an
    // Error is thrown.
    try {
        *out = book->WriteXlsx();
        return true;
    } catch (const platform::Error& e) {
        *error = e.description();
        return false;
    }
}
