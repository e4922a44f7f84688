#pragma once
#include <QStringList>
#include <cstdint>
#include <memory>

namespace qm {
class RunState;
namespace builder {
class Helper;
}

// quillmarks3 builder TEMPLATE [--patient ID]: the tag builder window beside a view of the
// template; Save writes the template in place.
int BuilderCommand(const QStringList& args);

// A new builder window over the state's document (`patient`: whom Test fills it for, 0 for the
// host's selected patient), the template's view shown at the top left of the screen and the
// window placed beside it, not yet shown.
std::unique_ptr<builder::Helper> MakeHelperBesideDocument(RunState& state, std::int32_t patient);
}  // namespace qm
