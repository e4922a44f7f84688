// The quillmarks-builder plugin: the tag builder window (Qt Widgets), for `quillmarks3 builder`,
// a run's Help Quillmark and the service; loaded only when the window is wanted.
#include "platform/core/plugin.h"
#include "server/builder/builder_command.h"

QM_PLUGIN_EXPORT int qm_builder_command(const QStringList* args) { return qm::BuilderCommand(*args); }

QM_PLUGIN_EXPORT int qm_show_builder(const QString* templatePath, std::int32_t patient, const std::optional<QDate>* today) {
    return qm::ShowBuilder(*templatePath, patient, *today);
}
