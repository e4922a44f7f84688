#pragma once
// The record-test host with the host's two Jet files beside its database and a registry file
// that names the directory, as the special sources find them.
#include "host/files.h"
#include "tests/common/scoped_env.h"
#include "host/host.h"
#include "server/records/tests/records_fixture.h"

#include <QDir>

namespace srctest {

class SourcesHost : public rectest::RecordsHost {
public:
    SourcesHost() {
        host::WriteGqlFile(dir.filePath(QLatin1String(host::kGqlFile)));
        host::WriteAppointFile(dir.filePath(QLatin1String(host::kAppointFile)));
        const QString reg = dir.filePath(QLatin1String(host::kRegistryFile));
        host::WriteFile(reg, host::RegistryText(QDir(dir.path()).absolutePath()).toUtf8());
        registry.Set(reg);
    }
    qmtest::ScopedEnv registry{"QUILLMARKS_REGISTRY", nullptr};
    qm::DetailsContext Details(std::int32_t patId) { return Context(patId).details; }
};

}  // namespace srctest
