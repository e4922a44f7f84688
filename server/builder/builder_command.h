#pragma once
#include <QDate>
#include <QStringList>
#include <optional>
#include <cstdint>
#include <memory>

namespace qm {
class RunState;
namespace builder {
class Helper;
}

// quillmarks3 builder TEMPLATE [--patient ID] [--compose]: the tag builder window beside a view
// of the template; Save writes the template in place.
int BuilderCommand(const QStringList& args);

// The builder window on the template at `templatePath` until the author closes it (Test fills
// it for `patient`, 0 for the host's selected one); answers as the command does. What a run's
// Help Quillmark opens.
int ShowBuilder(const QString& templatePath, std::int32_t patient, const std::optional<QDate>& today);
// The same; with `compose`, Insert prints the composed Quillmark on standard output and closes
// the window, the template untouched: the word processor inserts it itself.
int ShowBuilderComposing(const QString& templatePath, std::int32_t patient, const std::optional<QDate>& today,
                         bool compose);

// A new builder window over the state's document (`patient`: whom Test fills it for, 0 for the
// host's selected patient), the template's view shown at the top left of the screen and the
// window placed beside it, not yet shown.
std::unique_ptr<builder::Helper> MakeHelperBesideDocument(RunState& state, std::int32_t patient);
}  // namespace qm
