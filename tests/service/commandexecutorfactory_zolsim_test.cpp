// The factory against the simulated controller: a controller error left by
// an earlier command does not head the additional messages of the next one.
#include "norvaadapter_fixture.h"

#include "constants/messagecode.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "entry/commandexecutorfactory.h"
#include "state/command.h"
#include "zol/norvaadapter.h"

namespace
{

using namespace adaptertest;

TEST_F(AdapterTest, EveryProductStartsWithoutTheControllerErrorOfAnEarlierCommand)
{
    zolsimclient::Adapter adapter(controller);
    const HSharedPtr body = recordFromJson(R"({"Member":1})");
    ASSERT_TRUE(body);
    QByteArray response;
    QString etag;
    ASSERT_EQ(adapter.performOperation("rawput", "/redfish/v1/systems/1/zrpevra/Missing/", response, etag, *body), 72);
    ASSERT_EQ(CNORVAAdapter::lastZolErrorMessageId().toStdString(), "Base.1.0.ResourceMissingAtURI");

    CNORVAInterface dataService(nullptr, false, false);
    CPEVRAMetadataInterface metadata(&dataService, nullptr, false);
    CCommandExecutorFactory factory(&metadata, &adapter, &dataService, false, false, false, false);
    CCommandExecutorSharedPtr product;
    ASSERT_TRUE(factory.createCommandExecutor(HelpCommandIndex, HIntentList(), product, false));
    EXPECT_TRUE(CNORVAAdapter::lastZolErrorMessageId().isEmpty());
    const HIntentList messages = CCommandExecutor::createAdditionalMessageIDs({Success}, {}, QString());
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.first()->getString("MessageID").toStdString(), "PEVRA.6.9.0.Success");
}

} // namespace
