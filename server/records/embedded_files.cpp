#include "server/records/embedded_files.h"

#include "platform/registry/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>
#include <set>

namespace qm {

namespace {

const QString kStartMarker = QStringLiteral("<[{");
const QString kEndMarker = QStringLiteral("}]>");
const QString kLettersFolder = QStringLiteral("P:\\WordProc\\ClinCorr\\");
const QString kAttachmentsFolder = QStringLiteral("P:\\Attach\\");
const QString kCopiesFolder = QStringLiteral("P:\\");
const QString kLetterCopyPrefix = QStringLiteral("{QM}");

// Stored letters that begin with one of these are not embedded.
bool NotEmbeddedSignature(const QByteArray& head) {
    return head.startsWith(QByteArray("\x20\x03\x01\x00", 4)) || head.startsWith(QByteArray("\x01\xC0\x0C\x00", 4));
}

QString Local(const QString& hostPath) { return registry::HostPath(hostPath); }

// The file `name` inside `folder`, when it is there and does not lead out of the folder through
// a link; empty otherwise.
QString FileInFolder(const QString& folder, const QString& name) {
    const QFileInfo file(QDir(folder).filePath(name));
    if (!file.exists()) return {};
    const QString real = file.canonicalFilePath();
    const QString base = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty() || base.isEmpty() || !real.startsWith(base + QLatin1Char('/'))) {
        throw platform::Error(53, QStringLiteral("The stored file %1 leads outside its folder %2 and is not opened.").arg(name, folder));
    }
    return file.isFile() ? file.absoluteFilePath() : QString();
}

class Pass {
public:
    Pass(RecordsContext& ctx, const ParsedTag& tag, const QString& label) : ctx_(ctx), tag_(tag), label_(label), sel_(ctx.Selection()) {}

    ~Pass() {
        for (const QString& copy : copies_) QFile::remove(copy);
    }

    void Run(int outputStart) {
        end_ = sel_.End();
        sel_.Collapse(wordproc::wdCollapseEnd);
        sel_.SetStart(outputStart);
        sel_.SetEnd(end_);
        wordproc::Find& find = sel_.Find();
        find.ClearFormatting();
        find.SetFormat(true);
        find.Font().SetColor(0);
        find.SetMatchWildcards(false);
        for (;;) {
            find.SetText(kStartMarker);
            if (!find.Execute()) break;
            // A start marker with no end marker after it in the output: the text stays as written.
            wordproc::Range rest = sel_;  // the rest of the output, in the selection's own story
            rest.SetRange(sel_.End(), end_);
            if (rest.Text().indexOf(kEndMarker) < 0) break;
            sel_.SetText(QString());
            end_ -= 3;
            const int nameStart = sel_.End();
            find.SetText(kEndMarker);
            if (!find.Execute()) {
                sel_.Collapse(wordproc::wdCollapseEnd);
                sel_.SetEnd(end_);
                continue;
            }
            sel_.SetText(QString());
            end_ -= 3;
            sel_.SetStart(nameStart);
            sel_.Font().SetColor(kEmbeddedNameColour);
            const QString name = sel_.Text();
            // After an ignored failure the name is still selected; after success the selection
            // sits after what replaced it: either way the search goes on after it.
            RunStep(ctx_.Reporter(), label_, [&] { BringIn(name); });
            sel_.Collapse(wordproc::wdCollapseEnd);
            sel_.SetEnd(end_);
        }
        sel_.SetStart(end_);
        sel_.Collapse(wordproc::wdCollapseEnd);
    }

private:
    void BringIn(const QString& name) {
        if (tag_.EntityName == QLatin1String("letters")) Letter(name);
        else if (tag_.EntityName == QLatin1String("attachment")) Attachment(name);
    }

    void Letter(const QString& name) {
        const QString folder = Local(kLettersFolder);
        const QString source = Source(folder, name, true);
        if (source.isEmpty() || QFileInfo(source).size() == 0) return;
        ctx_.ShowStatus(QStringLiteral("Embedding: ") + name);
        if (!tag_.TableOutput) {
            Replace([&] { sel_.InsertFile(source); });
            ctx_.ShowStatus(name + QStringLiteral("Embedded as Pages"));
            return;
        }
        QString shown = name;
        const int cli = shown.indexOf(QLatin1String(".cli"), 0, Qt::CaseInsensitive);
        if (cli >= 0) {
            shown.replace(cli, 4, QStringLiteral(".doc"));
            // The extension after the first point reads "doc"; applied before copying, so that
            // the copy and the object carry the same name.
            const int dot = shown.indexOf(QLatin1Char('.'));
            shown = shown.left(dot + 1) + QStringLiteral("doc") + shown.mid(dot + 4);
        }
        if (NotEmbeddedSignature(Head(source))) return;
        const QString copy = Copy(source, kLetterCopyPrefix + shown);
        ctx_.app.SetDisplayAlerts(false);
        Replace([&] { sel_.InlineShapes().AddOLEObject(copy, false, true, shown); });
        ctx_.ShowStatus(shown + QStringLiteral("Embedded as Icon"));
        Discard(copy);
    }

    void Attachment(const QString& name) {
        const QString source = Source(Local(kAttachmentsFolder), name, false);
        if (source.isEmpty()) return;
        const QString copy = Copy(source, name);
        Replace([&] { sel_.InlineShapes().AddOLEObject(copy, false, true, name); });
        Discard(copy);
    }

    // The stored file for a name, in its folder or (letters) the folder of its first three
    // characters; empty when there is none.
    QString Source(const QString& folder, const QString& name, bool batchFolder) {
        const QString why = UnsafeFileNameReason(name);
        if (!why.isEmpty()) throw platform::Error(52, why);
        QString found = FileInFolder(folder, name);
        if (found.isEmpty() && batchFolder && name.size() >= 3 && !name.left(3).contains(QLatin1Char('.'))) {
            const QString sub = QDir(folder).filePath(name.left(3));
            if (QFileInfo(sub).isDir()) {
                // The subfolder itself must not lead elsewhere either.
                const QString real = QFileInfo(sub).canonicalFilePath();
                if (!real.startsWith(QFileInfo(folder).canonicalFilePath() + QLatin1Char('/')))
                    throw platform::Error(53, QStringLiteral("The folder %1 leads outside %2 and is not opened.").arg(name.left(3), folder));
                found = FileInFolder(sub, name);
            }
        }
        return found;
    }

    static QByteArray Head(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.read(4) : QByteArray();
    }

    // Replaces the selected name; the output's end follows the document only once it worked.
    void Replace(const std::function<void()>& insert) {
        const int fromStart = end_ - sel_.Text().size() - sel_.Start();
        insert();
        end_ = fromStart + sel_.Start();
    }

    // A temporary copy on the shared drive's root, made only where no file stands (a file that
    // is not this run's own copy is never overwritten); in a private folder when the root
    // cannot be written.
    QString Copy(const QString& source, const QString& copyName) {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            throw platform::Error(75, QStringLiteral("The stored file %1 cannot be read.").arg(source));
        const QByteArray bytes = in.readAll();
        QString target = QDir(Local(kCopiesFolder)).filePath(copyName);
        if (copies_.count(target)) QFile::remove(target);
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo(target).exists() || QFileInfo(target).isSymLink())
                throw platform::Error(58, QStringLiteral("%1 already exists on the shared drive; it is not this run's copy and "
                                                         "is left as it is, so %2 is not embedded.").arg(target, copyName));
            if (!private_) private_ = std::make_unique<QTemporaryDir>();
            target = QDir(private_->path()).filePath(copyName);
            out.setFileName(target);
            if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                throw platform::Error(75, QStringLiteral("No temporary copy of %1 can be written.").arg(copyName));
        }
        copies_.insert(target);
        if (out.write(bytes) != bytes.size() || !out.flush()) {
            out.close();
            Discard(target);
            throw platform::Error(61, QStringLiteral("The temporary copy %1 could not be written.").arg(target));
        }
        out.close();
        return target;
    }

    // Removing a copy may fail (the drive went away); that is never an error of the run.
    void Discard(const QString& copy) {
        if (QFile::remove(copy) || !QFileInfo::exists(copy)) copies_.erase(copy);
    }

    RecordsContext& ctx_;
    const ParsedTag& tag_;
    QString label_;
    wordproc::Selection& sel_;
    int end_ = 0;
    std::set<QString> copies_;
    std::unique_ptr<QTemporaryDir> private_;
};

}  // namespace

QString UnsafeFileNameReason(const QString& name) {
    if (name.trimmed().isEmpty()) return QStringLiteral("The stored file name is empty.");
    const auto refuse = [&](const char* why) {
        return QStringLiteral("The stored file name \"%1\" %2, so it is not opened.").arg(name, QLatin1String(why));
    };
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) return refuse("holds a folder separator");
    if (name.contains(QLatin1String(".."))) return refuse("holds \"..\"");
    if (name.contains(QLatin1Char(':'))) return refuse("names a drive");
    for (QChar c : name)
        if (c.unicode() < 32) return refuse("holds a control character");
    return {};
}

void EmbedStoredFiles(RecordsContext& ctx, const ParsedTag& tag, int outputStart, const QString& label) {
    Pass(ctx, tag, label).Run(outputStart);
}

}  // namespace qm
