// The read-code browse and the drug-name search tick by tick against a demo practice.
#include "server/builder/tests/builder_fixture.h"

#include "platform/ui/message_box.h"
#include "server/automation/host_connection.h"
#include "server/builder/code_search.h"

using namespace qm::builder;

namespace {

class CodeSearchTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(qm::ConnectToNelvia(connection, boxes)); }
    ui::ScriptedMessageBoxes boxes;
    std::shared_ptr<ado::Connection> connection;
};

}  // namespace
