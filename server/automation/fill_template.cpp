#include "server/automation/fill_template.h"

#include "platform/wordproc/wordproc.h"
#include "server/automation/find_selected_patient.h"
#include "server/automation/host_connection.h"
#include "server/automation/report_error.h"
#include "server/details/patient_details.h"
#include "server/details/practice_details.h"
#include "server/document/list_command.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <new>
#include <QProcessEnvironment>

namespace qm {

namespace {

const QString kLabel = QStringLiteral("Template Extractor");

// The header and footer stories, in the order they are visited (footnotes 7 and endnotes 8
// never are).
constexpr int kHeaderFooterViews[] = {
    wordproc::wdSeekPrimaryHeader, wordproc::wdSeekFirstPageHeader, wordproc::wdSeekEvenPagesHeader,
    wordproc::wdSeekPrimaryFooter, wordproc::wdSeekFirstPageFooter, wordproc::wdSeekEvenPagesFooter,
    wordproc::wdSeekCurrentPageHeader, wordproc::wdSeekCurrentPageFooter};

wordproc::Document& Document(RunState& s) {
    if (!s.Quilly) throw wordproc::Error(wordproc::kErrNotAvailable, QStringLiteral("This command is not available because no document is open."));
    return *s.Quilly;
}

void RunExtractor(RunState& s, ado::RecordsetPtr& recordset) {
    if (s.TemplateExtractor) s.TemplateExtractor(s, recordset);
}

// A normal end closes the host connection; the run state still holds it until the run is
// released, and a connection already closed (by Abort, or never opened) is left alone.
void CloseConnection(RunState& s) {
    if (s.HostConnection && s.HostConnection->State() != ado::adStateClosed) s.HostConnection->Close();
}

}  // namespace

QString GetOpenConsultations(RunState& state) {
    auto rs = ExecuteQuery(state.HostConnection,
                           QStringLiteral("SELECT entity_id FROM consult WHERE master_id = ") + QStringLiteral("'") +
                               QString::number(state.PatId) + QStringLiteral("'") +
                               QStringLiteral(" AND category = 'COT022' AND auditflag = 1 "),
                           [&](const QString& sql) { state.ShowSql(sql); });
    QString out = QStringLiteral("*");
    if (HasRows(rs))
        for (; !rs->Eof(); rs->MoveNext())
            out += rs->Fields(QStringLiteral("Entity_Id")).Value().toString() + QStringLiteral("*");
    return out;
}

bool IsDeveloperMachine(const RunSettings& settings) {
    if (settings.developerDomain.isEmpty() || settings.developerUser.isEmpty()) return false;
    const auto env = QProcessEnvironment::systemEnvironment();
    const QString domain = env.value(QStringLiteral("USERDOMAIN"), QSysInfo::machineHostName());
    const QString user = env.value(QStringLiteral("USERNAME"), env.value(QStringLiteral("USER")));
    return domain == settings.developerDomain && user == settings.developerUser;
}

QString ServerPathName() {
    const QFileInfo exe(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    return QDir::toNativeSeparators(exe.absolutePath()) + QDir::separator() + exe.completeBaseName();
}

RunOutcome FillTemplate(RunState& s) {
    ErrorReporter& reporter = s.reporter;
    auto step = [&](const std::function<void()>& f) { RunStep(reporter, kLabel, f); };
    ado::RecordsetPtr working;
    int savedFindColour = 0;
    RunOutcome outcome = RunOutcome::Completed;
    // However the run ends, the host is not left held by its read transaction.
    struct ReleaseSnapshot {
        RunState& s;
        ~ReleaseSnapshot() {
            if (s.HostConnection) s.HostConnection->EndReadSnapshot();
        }
    } releaseSnapshot{s};

    s.FilledPatId = 0;
    try {
        step([&] { s.ShowStatus(QStringLiteral("Starting")); });
        step([&] {
            s.windows.ShowProgress();
            s.windows.SetPathName(ServerPathName());
            s.windows.SetProgressCaption(ui::kRunningCaption);
        });
        step([&] {
            if (!s.HostConnection) ConnectToNelvia(s.HostConnection, s.ui);
            // The host's "today" is the run's, so that intervals agree with the engine's dates.
            if (s.HostConnection) s.HostConnection->SetNow([&clock = s.clock] { return clock.Now(); });
            // The whole letter reads one state of the host, and a lookup asked twice is asked once.
            if (s.HostConnection && s.HostConnection->State() == ado::adStateOpen) s.HostConnection->BeginReadSnapshot();
        });
        step([&] { Document(s).Application().System().SetCursor(wordproc::wdCursorWait); });
        step([&] { savedFindColour = Document(s).Application().Selection().Find().Font().Color(); });
        step([&] {
            if (Document(s).ProtectionType() != wordproc::wdNoProtection) Document(s).Unprotect(s.settings.protectionPassword);
        });
        step([&] { Document(s).Application().Run(QStringLiteral("StartOfDocument")); });
        step([&] { s.ShowStatus(QStringLiteral("Initiated")); });
        step([&] {
            auto ctx = s.Details();
            PracticeDetails(ctx);
        });
        step([&] {
            if (s.PatId == 0) FindSelectedPatient(s);
        });

        if (s.PatId < 1) {
            // Nothing to fill. Put back what the run changed, as a normal end does.
            step([&] {
                CloseConnection(s);
                s.HostConnection.reset();
            });
            step([&] {
                auto& app = Document(s).Application();
                app.System().SetCursor(wordproc::wdCursorNormal);
                app.Selection().Find().Font().SetColor(savedFindColour);
            });
            s.windows.HideProgress();
            s.windows.UnloadProgress();
            return RunOutcome::NoPatient;
        }

        s.FilledPatId = s.PatId;
        step([&] {
            auto ctx = s.Details();
            PatientDetails(ctx, working);
        });
        step([&] { s.ExcludedConsultations = GetOpenConsultations(s); });
        step([&] {
            if (IsDeveloperMachine(s.settings)) Document(s).Application().SetEnableCancelKey(1);
        });

        int shapes = 0;
        step([&] { shapes = Document(s).Shapes().Count(); });
        for (int i = 1; i <= shapes; ++i)
            step([&] {
                const wordproc::Shape shape = Document(s).Shapes().Item(i);
                if (shape.TextFrame().HasText()) {
                    shape.TextFrame().TextRange().Select();
                    RunExtractor(s, working);
                }
            });

        step([&] {
            auto window = Document(s).ActiveWindow();
            if (window.View().SplitSpecial() != 0) window.Panes().Item(2).Close();
        });
        step([&] {
            auto view = Document(s).ActiveWindow().ActivePane().View();
            if (view.Type() == wordproc::wdNormalView || view.Type() == wordproc::wdOutlineView)
                view.SetType(wordproc::wdPrintView);
        });
        std::vector<wordproc::Range> reached;  // the header and footer stories visited
        for (int k : kHeaderFooterViews) {
            // A story the document does not have is simply skipped; nothing here is reported.
            try {
                Document(s).ActiveWindow().ActivePane().View().SetSeekView(k);
                reached.push_back(Document(s).Selection());
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const std::exception&) {
                continue;
            }
            try {
                RunExtractor(s, working);
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const std::exception&) {
                // Each Quillmark's failure is reported by the extractor's own steps; whatever else
                // escapes it (a word-processor error between them) ends this story's scan only.
            }
        }
        // The seek views reach the first section's headers and footers only; the word processor
        // shows each later section's own as a story of its own, and a template may use them.
        std::vector<SectionStory> later;
        step([&] { later = LaterSectionStories(Document(s), reached); });
        for (const SectionStory& story : later)
            step([&] {
                story.range.Select();
                RunExtractor(s, working);
            });
        step([&] {
            Document(s).ActiveWindow().ActivePane().View().SetSeekView(wordproc::wdSeekMainDocument);
            RunExtractor(s, working);
        });

        step([&] {
            if (working && working->State() != ado::adStateClosed) working->Close();
            working.reset();
        });
        step([&] { CloseConnection(s); });
        step([&] {
            auto tocs = Document(s).TablesOfContents();
            if (tocs.Count() == 1) tocs.Item(1).UpdatePageNumbers();
        });
        step([&] {
            s.ShowStatus(QStringLiteral("Finished Quillmarks"));
            s.ShowSql(QStringLiteral("Finished"));
            s.ShowStatus(QStringLiteral("Completed"));
        });
        step([&] { s.HostConnection.reset(); });
        step([&] { Document(s).Application().System().SetCursor(wordproc::wdCursorNormal); });
        step([&] { Document(s).Application().Selection().Find().Font().SetColor(savedFindColour); });
    } catch (const RunAborted&) {
        // The reporter has closed the document unsaved and let go of the connection.
        outcome = RunOutcome::Aborted;
    }

    s.windows.HideProgress();
    s.windows.UnloadProgress();
    s.PatId = 0;
    return outcome;
}

}  // namespace qm
