/*
 * Runs one Quillmark from fetch to finished output. ClinicalDetail builds a Detail, whose Run
 * fetches a recordset, readies a table if one is wanted, lets ShowRecords write or count the
 * records, tidies the table and lets the recordset go. The stages share the selection, and each
 * leaves it where the next one writes, so their order matters. They also share the tag, whose
 * letters, mask and field list are rewritten on the way. Each stage runs as a reported step, and a
 * later one can follow a step that failed.
 */
#include "server/records/clinical_detail.h"

#include "server/details/details_context.h"
#include "server/document/default_table.h"
#include "server/document/move_to_colour.h"
#include "server/records/count_answer.h"
#include "server/records/embedded_files.h"
#include "server/records/get_records.h"
#include "server/records/show_this_record.h"
#include "server/sources/sources.h"

#include <optional>

namespace qm {

// Order matters: column letters go by position, and each part between plus signs takes one, quoted
// labels included, so a field added in the middle shifts the letters after it. ShowRecords
// recognises this list by its first 12 characters, the plus sign among them.
const QString kPatientContactsFieldList = QStringLiteral(
    "PatContacts+(\"TelNo: \"+HomeTel)+(\"Mobile: \"+Mobile)+(\"TelNo2: \"+HomeTel2)+(\"Email: \"+Email)"
    "+(\"Email2: \"+Email2)+(\"Relative: \"+Relative)+(\"Emergency: \"+Emergency)+(\"Carer: \"+Carer)"
    "+(\"ExDir: \"+ExDir)+Title+ForeName+MidName+SurName+Address");

namespace {

const QString kCrLf = QStringLiteral("\r\n");
// The DbfName of records that Fetch gets by EntityName instead of through GetRecords; compared
// with case.
const QString kOnTheFly = QStringLiteral("OnTheFly.dbf");

// The word must be given in lower case, as only the typed text is lowered. Empty text is refused
// because every word starts with it.
bool IsLeadingPartOf(const QString& typed, const char* word) {
    return !typed.isEmpty() && QString::fromLatin1(word).startsWith(typed.toLower());
}

// Strips spaces only; tabs and line breaks at the ends stay, unlike with trimmed().
QString TrimSpaces(const QString& text) {
    int b = 0, e = text.size();
    while (b < e && text[b] == QLatin1Char(' ')) ++b;
    while (e > b && text[e - 1] == QLatin1Char(' ')) --e;
    return text.mid(b, e - b);
}

void RemoveLetterIgnoringCase(QString& letters, QChar letter) {
    letters.remove(letter.toLower(), Qt::CaseInsensitive);
}

bool SelectionInFirstCell(wordproc::Selection& sel) {
    // Asked first, so that a cell is looked up only inside a table.
    if (sel.Tables().Count() == 0) return false;
    const wordproc::Cell first = sel.Cells()(1);
    return first.RowIndex() == 1 && first.ColumnIndex() == 1;
}

class Detail {
public:
    Detail(RecordsContext& ctx, ParsedTag& tag) : ctx_(ctx), tag_(tag), sel_(ctx.Selection()) {}

    QString Run() {
        Step([&] {
            // The extra "0" is part of what CountAnswer measures: one column "b" arrives as "b0",
            // so a length of 2 means one column and 3 means two.
            if (tag_.IfMode || tag_.CountMode) tag_.ColumnLetters += QLatin1Char('0');
            // Noted before anything is written, so that EmbedStoredFiles can be told where the
            // output begins.
            outputStart_ = sel_.Start();
        });
        Step([&] { Fetch(); });
        if (!HasRows(recordset_)) {
            // Without a Title nothing is written, and the result stays empty.
            if (tag_.IfMode || tag_.CountMode) result_ = QStringLiteral("0");
            else if (!tag_.Title.isEmpty()) Step([&] { NotFound(); });
            Release();
            return result_;
        }
        stage_ = QStringLiteral("RecordsOK");
        // Must come before the table is prepared. ShowRecords also returns early for tables, ahead
        // of the branch that works out the answer.
        if (tag_.IfMode || tag_.CountMode) tag_.TableOutput = false;
        if (tag_.TableOutput) {
            Step([&] { PrepareTable(); });
            // A refused edit (protection, unreadable settings, any word-processor error the
            // user let pass) leaves no table to write into: the error was reported, and the
            // Quillmark stays as written.
            if (!table_) {
                Release();
                return result_;
            }
        }
        QString output;
        Step([&] { result_ = ShowRecords(ctx_, *recordset_, tag_, output); });
        stage_ = QStringLiteral("RecordsShown");
        if (tag_.TableOutput) Step([&] { FinishTable(); });
        // Compares the name up to its first dot, so "Letters.dbf" matches.
        if (tag_.DbfName.section(QLatin1Char('.'), 0, 0).compare(QLatin1String("letters"), Qt::CaseInsensitive) == 0)
            Step([&] { EmbedStoredFiles(ctx_, tag_, outputStart_, QStringLiteral("ClinicalDetail:") + stage_); });
        Release();
        return result_;
    }

private:
    void Step(const std::function<void()>& step) {
        // The stage goes in as a function because PrepareTable changes it midway; a failure there
        // can then be reported as "ClinicalDetail:OwnTable" and not under the stage the step began
        // with.
        RunStep(ctx_.Reporter(), [this] { return QStringLiteral("ClinicalDetail:") + stage_; }, step);
    }

    void Fetch() {
        if (tag_.DbfName != kOnTheFly) {
            GetRecords(ctx_, tag_, recordset_);
            return;
        }
        const QString name = tag_.EntityName.toLower();
        if (name == QLatin1String("patient")) {
            // This recordset comes with the tag and may have been read to its end already, hence
            // the second test by RecordCount and the move back to the first record.
            recordset_ = tag_.Recordset;
            if (HasRows(recordset_) || (recordset_ && recordset_->State() == ado::adStateOpen && recordset_->RecordCount() > 0))
                recordset_->MoveFirst();
            tag_.FieldList = kPatientContactsFieldList;
        }
        if (IsLeadingPartOf(name, "carersforpat")) {
            recordset_ = std::make_shared<ado::Recordset>();
            GetCarersForPatient(ctx_.details, tag_.IncludeCodes, tag_.ExcludeCodes, *recordset_, tag_.FieldList);
            // Set only after the call above, which is given the field list the tag came with.
            tag_.FieldList = kCarersFieldList;
        } else if (name != QLatin1String("patient") && QStringLiteral("patreminders").contains(name)) {
            // Any part of the word will do here, so "reminders" works as well as "patrem". Text
            // found in both this word and the next, such as "in", means reminders.
            recordset_ = std::make_shared<ado::Recordset>();
            GetRemindersPGS(ctx_.details, tag_.IncludeCodes, tag_.ExcludeCodes, *recordset_);
        } else if (name != QLatin1String("patient") && QStringLiteral("appointments").contains(name)) {
            recordset_ = std::make_shared<ado::Recordset>();
            GetAppointments(ctx_.details, tag_.IncludeCodes, tag_.ExcludeCodes, tag_.UntilDate, tag_.SinceDate, *recordset_);
        }
    }

    void Release() {
        if (!recordset_) return;
        const QString name = tag_.EntityName.toLower();
        // The patient's recordset belongs to the tag, so it is let go but not closed.
        const bool owned = tag_.DbfName != kOnTheFly || IsLeadingPartOf(name, "carersforpat") ||
                           IsLeadingPartOf(name, "appointments");
        if (owned && recordset_->State() == ado::adStateOpen) recordset_->Close();
        recordset_.reset();
    }

    void NotFound() {
        // Set before the text goes in, so that it does not keep the Quillmark's colour.
        sel_.Font().SetColor(0);
        ReplaceSelectionText(ctx_.app, tag_.Title + QStringLiteral(" not found"));
        if (tag_.TableOutput && sel_.Information(wordproc::wdWithInTable) && SelectionInFirstCell(sel_)) {
            // A table that was meant for the records shrinks to one cell holding the message. Row
            // 2 is deleted again and again because the rows below move up.
            wordproc::Table table = sel_.Tables()(1);
            while (table.Rows().Count() > 1) table.Rows(2).Delete();
            table.Rows(1).Cells().Merge();
        }
    }

    // Leaves table_ set and the selection in the first cell of the row where the first record
    // goes. The headings are worked out first, since their number decides whether the author's
    // table can be used.
    void PrepareTable() {
        stage_ = QStringLiteral("Table");
        QStringList headings;
        BuildColumnHeadings(headings, tag_.ColumnMask, tag_.FieldList, tag_.ColumnLetters);
        const int n = headings.size();
        bool useDefault = true;
        if (SelectionInFirstCell(sel_)) {
            useDefault = false;
            wordproc::Table own = sel_.Tables()(1);
            const int cells = own.Rows(1).Cells().Count();
            // The author's table needs a cell for each heading and two rows, for title and
            // headings. With 3 headings and 2 cells it is deleted and a default table takes its
            // place.
            if (cells < n || own.Rows().Count() < 2) {
                own.Delete();
                useDefault = true;
            } else if (own.Rows().Count() == 2) {
                // Moving on from the last cell of a table adds a row. This makes row 3, which is
                // selected further down.
                own.Cell(2, 1).Select();
                sel_.EndKey(wordproc::wdRow);
                sel_.MoveRight(wordproc::wdCell);
            } else if (cells > n) {
                try {
                    while (own.Rows(1).Cells().Count() > n) own.Columns(own.Columns().Count()).Delete();
                } catch (const wordproc::Error& e) {
                    // With mixed cell widths single columns cannot be reached, so a default table
                    // replaces this one; other errors go on to the enclosing step.
                    if (e.number() != wordproc::kErrMixedCellWidths) throw;
                    ctx_.Boxes().MessageBox(QStringLiteral("Creating a default table") + kCrLf +
                                                QStringLiteral("  cannot delete excess columns"),
                                            QStringLiteral("Table Error: ") + sel_.Text(), int(ui::OKOnly) | int(ui::Information));
                    own.Delete();
                    useDefault = true;
                }
            }
            if (!useDefault) {
                stage_ = QStringLiteral("OwnTable");
                table_.emplace(sel_.Tables()(1));
            }
        }
        if (useDefault) {
            // Three rows: title, headings and the first record. At least one column is made even
            // when there are no headings.
            table_.emplace(AddDefaultTable(ctx_, qMax(1, n), 3));
            const int headingRow = table_->Rows().Count() - 1;
            table_->Cell(headingRow, 1).Select();
            for (const QString& heading : headings) {
                sel_.Font().SetColor(0);
                sel_.SetText(heading);
                // After the last heading this lands in row 3, so no row is added.
                sel_.MoveRight(wordproc::wdCell);
            }
            table_->Rows(headingRow).Select();
            sel_.Font().SetBold(true);
            defaultTable_ = true;
            stage_ = QStringLiteral("DefaultTable");
        }
        // The title row, for both kinds: whatever row 1 held is merged away.
        table_->Rows(1).Select();
        // Once merged, the title row is the single cell (1, 1), which the lines below fill.
        sel_.Cells().Merge();
        sel_.Font().SetBold(true);
        table_->Cell(1, 1).Select();
        sel_.Font().SetColor(0);
        sel_.SetText(tag_.Title);
        // Records go below any rows the author filled in under the headings.
        table_->Cell(3, 1).Select();
        // An empty cell's text is just its end mark. Only the first cell of each row is tested.
        // Stepping past the last row adds an empty one, so the search ends even in a full table.
        while (sel_.Cells()(1).Range().Text() != QStringLiteral("\r\a")) {
            sel_.EndKey(wordproc::wdRow);
            sel_.MoveRight(wordproc::wdCell);
        }
    }

    void FinishTable() {
        wordproc::Table table = sel_.Tables().Count() > 0 ? sel_.Tables()(1) : table_.value();
        const int rows = table.Rows().Count();
        // A double-framed table keeps its heading rows set off by a double line.
        if (rows >= 2 && table.Rows(1).Borders(wordproc::wdBorderTop).LineStyle() == wordproc::wdLineStyleDouble)
            table.Rows(2).Borders(wordproc::wdBorderBottom).SetLineStyle(wordproc::wdLineStyleDouble);
        // The last record's row takes the table's own bottom line, as the row below it goes.
        if (rows >= 2) {
            // With 5 rows, row 4 holds the last record and row 5 is the empty one deleted below,
            // so the border has to be set before that.
            wordproc::Border last = table.Rows(rows - 1).Borders(wordproc::wdBorderBottom);
            last.SetLineStyle(table.Borders(wordproc::wdBorderBottom).LineStyle());
            try {
                last.SetLineWidth(table.Borders(wordproc::wdBorderBottom).LineWidth());
            } catch (const platform::Error&) {
                // A width the line style cannot take leaves the row's width as it was.
            }
        }
        // The empty row left after the last record goes.
        if (rows > 1) table.Rows(rows).Delete();
        // An author's table keeps its own layout.
        if (defaultTable_) LayOutDefaultTable(table);
        wordproc::Range after = table.Range();
        // Leaves the selection behind the table, so that later output does not land in it.
        after.Collapse(wordproc::wdCollapseEnd);
        after.Select();
    }

    RecordsContext& ctx_;
    ParsedTag& tag_;
    wordproc::Selection& sel_;
    QString stage_ = QStringLiteral("Start");
    QString result_;
    int outputStart_ = 0;
    ado::RecordsetPtr recordset_;
    // Set as soon as a table is chosen, before the title row is written, so a value here does not
    // prove that PrepareTable got to its end.
    std::optional<wordproc::Table> table_;
    bool defaultTable_ = false;  // made here, so its widths are the word processor's to give
};

}  // namespace

QString ClinicalDetail(RecordsContext& ctx, ParsedTag& tag) { return Detail(ctx, tag).Run(); }

QString ShowRecords(RecordsContext& ctx, ado::Recordset& recordset, ParsedTag& tag, QString& outputText, int* shown) {
    wordproc::Selection& sel = ctx.Selection();
    int n = 0;
    // Twelve characters fit these source names exactly; "patcontacts" has eleven, so its plus sign
    // is included.
    const QString head12 = tag.FieldList.left(12).toLower();
    const bool noId = tag.FieldList.startsWith(QLatin1String("PROBLEMS")) || head12 == QLatin1String("carersforpat") ||
                      head12 == QLatin1String("patcontacts+") || head12 == QLatin1String("patreminders") ||
                      head12 == QLatin1String("appointments");
    const bool consult = tag.FieldList.startsWith(QLatin1String("CONSULT"));
    const QString idColumn = consult ? QStringLiteral("Entity_Id") : QStringLiteral("consult_id");
    while (!recordset.Eof()) {
        bool skip = false;
        RunStep(ctx.Reporter(), QStringLiteral("ShowThisRecord"), [&] {
            const QString id = noId || !recordset.Fields().Contains(idColumn) ? QStringLiteral("0")
                                                                              : recordset.Fields(idColumn).Value().toString();
            skip = tag.NoThirdParty && IsExcludedConsultation(ctx.ExcludedConsultations, id);
        });
        if (!skip) {
            const QString line = ShowThisRecord(ctx, recordset, tag.FieldList, tag.ColumnMask, tag.ColumnLetters,
                                                tag.TableOutput, tag.IfMode, false);
            // In table mode outputText is emptied after each record, so from the second record on
            // the line starts with a CRLF, which is removed again before the cells are typed.
            outputText = n > 0 ? outputText + kCrLf + line : line;
            ++n;
            if (!tag.IfMode) sel.Font().SetColor(0);
            if (tag.TableOutput) {
                RunStep(ctx.Reporter(), QStringLiteral("ShowThisRecord"), [&] {
                    // A selection that takes in a cell mark is only collapsed, as replacing its
                    // text would reach beyond the contents of one cell.
                    if (!sel.Text().contains(QLatin1Char('\a'))) sel.SetText(QString());
                    else sel.Collapse(wordproc::wdCollapseStart);
                    QString bare = outputText;
                    bare.remove(QLatin1Char('\t'));
                    bare.remove(kCrLf);
                    // A blank record gets no row unless it is the first one taken; n has already
                    // been raised, so 1 means the first. Blank ones still count towards
                    // RecordCount.
                    if (!TrimSpaces(bare).isEmpty() || n == 1) {
                        QString row = outputText;
                        if (row.startsWith(kCrLf)) row.remove(0, 2);
                        for (const QString& piece : row.split(QLatin1Char('\t'))) TypeCellValue(ctx.app, piece, true, false);
                    }
                });
                outputText.clear();
            }
        }
        recordset.MoveNext();
        // Checked after the move, so at least one row is read even with a RecordCount of 0.
        // Excluded records do not count: a limit of 3 with 2 excluded can read 5 rows.
        if (n >= tag.RecordCount) break;
    }
    if (shown) *shown = n;
    QString result;
    if (!outputText.isEmpty()) {
        int count = 0;
        outputText = DropBlankLines(outputText, count);
        result = QString::number(count);
    }
    if (tag.TableOutput) return result;
    if (tag.CountMode || tag.IfMode) {
        // The plain number of records stands if CountAnswer throws, for instance on a letter
        // beyond the field list.
        QString answer = QString::number(n);
        RunStep(ctx.Reporter(), QStringLiteral("ShowThisRecord"), [&] {
            answer = CountAnswer(n, outputText, tag.ColumnLetters, tag.FieldList,
                                 [&recordset](const QString& name) { return recordset.Fields(name).Type(); });
        });
        return answer;
    }
    ReplaceSelectionText(ctx.app, outputText);
    return result;
}

// For the fields A, "x " and B with mask 7 and letters "abc", the literal loses its letter: the
// letters become "ac", the mask 5, and two headings remain. Callers must therefore use the changed
// mask and letters together.
void BuildColumnHeadings(QStringList& headings, std::int32_t& columnMask, const QString& fieldList, QString& columnLetters) {
    const int plus = fieldList.indexOf(QLatin1Char('+'));
    QString list = plus < 0 ? QString() : fieldList.mid(plus + 1);
    list.replace(QLatin1String("+("), QLatin1String("+"));
    list.replace(QLatin1String(")+"), QLatin1String("+"));
    if (list.endsWith(QLatin1Char(')'))) list.chop(1);
    const QStringList tokens = list.split(QLatin1Char('+'));
    const auto mask = static_cast<std::uint32_t>(columnMask);
    QStringList names;
    std::uint32_t newMask = 0;
    QString letterList;
    bool lastGaveHeading = false;
    for (int i = 0; i < tokens.size(); ++i) {
        const QString& token = tokens[i];
        const bool last = i == tokens.size() - 1;
        const QChar letter(97 + i);
        lastGaveHeading = false;
        // Shifting a 32-bit value by 32 or more is undefined, so later fields count as not
        // selected.
        if (i >= 32 || !((mask >> i) & 1u)) continue;
        // Its letter is not removed here but by the loop below, which starts at the last token's
        // letter unless that token gave a heading.
        if (last && token.contains(QLatin1Char('"'))) continue;
        if (token.startsWith(QLatin1Char('"'))) {
            RemoveLetterIgnoringCase(columnLetters, letter);
            continue;
        }
        names << ProperCase(token);
        newMask |= 1u << i;
        // Grows in step with names, so a letter's position here is the index of its heading.
        letterList += letter;
        lastGaveHeading = last;
    }
    if (!tokens.isEmpty()) {
        const int from = 97 + static_cast<int>(tokens.size()) - 1 + (lastGaveHeading ? 1 : 0);
        // Stops at "y" because "z" stands for the clinician column.
        for (int c = from; c <= 'y'; ++c) RemoveLetterIgnoringCase(columnLetters, QChar(c));
    }
    headings.clear();
    // Headings follow the order of the letters, not of the field list, and a repeated letter
    // repeats its heading. A letter with no selected field gets an empty heading, which keeps the
    // columns aligned.
    for (const QChar c : columnLetters) {
        const int pos = letterList.indexOf(c.toLower());
        if (c.isLetter() && pos >= 0) headings << names[pos];
        else if (c == QLatin1Char('0')) continue;
        else {
            // Indexed by the digit itself; entry 0 is not reached, as "0" is passed over above.
            static const char* kNumbered[] = {nullptr, "EventDate", "SysDate", "SysTime", "Blank", "EmbeddedFile",
                                              "Blank2", "Blank3", "Blank4", "Blank5"};
            if (c >= QLatin1Char('1') && c <= QLatin1Char('9')) headings << QString::fromLatin1(kNumbered[c.unicode() - '0']);
            else if (c.toLower() == QLatin1Char('z')) headings << QStringLiteral("Clinician");
            else headings << QString();
        }
    }
    columnMask = static_cast<std::int32_t>(newMask);
    if (headings.size() == 1 && headings[0] == QLatin1String("Reminder")) headings[0] = QStringLiteral("Reminder details");
}

wordproc::Table AddDefaultTable(RecordsContext& ctx, int columns, int rows) {
    return AddDefaultTable(ctx.app, columns, rows);
}

// "a", a line holding one tab, and "b" give "a" and "b" with count 2. Kept lines retain their
// tabs, since only a copy is changed for the test.
QString DropBlankLines(const QString& text, int& count) {
    const QStringList lines = text.split(kCrLf);
    QStringList kept;
    for (const QString& line : lines) {
        QString spaced = line;
        spaced.replace(QLatin1Char('\t'), QLatin1Char(' '));
        if (!spaced.trimmed().isEmpty()) kept << line;
    }
    count = kept.size();
    if (kept.isEmpty()) return lines.value(0);
    return kept.join(kCrLf);
}

}  // namespace qm
