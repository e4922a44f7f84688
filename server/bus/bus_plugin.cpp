// The quillmarks-bus plugin: `quillmarks3 serve` (QtDBus, and the builder and updater windows
// the service shows), loaded only by that command.
#include "platform/core/plugin.h"
#include "server/bus/serve_command.h"

QM_PLUGIN_EXPORT int qm_serve_command(const QStringList* args) { return qm::ServeCommand(*args); }
