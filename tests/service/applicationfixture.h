#pragma once
// What the tests of the application object's runs share: the installation's
// folders with the shipped default records that the start-up reads, the four
// objects a run works on (the adapter and the metadata interface of the
// test's own kinds, on the simulated controller), and an executor that takes
// the place of whatever the factory built.
#include "norvaadapter_fixture.h"

#include "app/zrtoolsapplication.h"
#include "commands/commandexecutor.h"
#include "dataservice/jsoninterface.h"
#include "dataservice/norvainterface.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace applicationtest {

typedef std::vector<std::string> Journal;

// Runs nothing and answers as told.
class StandInExecutor : public CCommandExecutor
{
public:
    explicit StandInExecutor(int answer = 0) : CCommandExecutor(false, true, nullptr), m_answer(answer) {}
    int execute() override { return m_answer; }

private:
    int m_answer;
};

// Metadata is built on the settings store and the journal.
template <typename Adapter, typename Metadata> class ApplicationObjectsTest : public adaptertest::AdapterTest
{
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        for (const char *folder : {"/opt/pevra/bin", "/opt/pevra/data", "/opt/pevra/config"})
            ASSERT_TRUE(QDir().mkpath(real(QLatin1String(folder))));
        for (const char *name : {"PEVRA_Vyr10.json", "PEVRASettings.json"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(PEVRA_SOURCE_DIR "/data/") + QLatin1String(name),
                                    real(QStringLiteral("/opt/pevra/data/") + QLatin1String(name))));
    }
    void TearDown() override
    {
        CZRTOOLSApplication::setExecutorHook({});
        metadata.reset();
        settingsStore.reset();
        dataService.reset();
        adapter.reset();
        AdapterTest::TearDown();
    }

    // Made once the root is laid out: the adapter opens its lock file there.
    void makeObjects(Adapter *newAdapter)
    {
        adapter.reset(newAdapter);
        dataService.reset(new CNORVAInterface(adapter.get(), false, false));
        settingsStore.reset(new CJsonInterface(false, adapter.get()));
        metadata.reset(new Metadata(settingsStore.get(), journal));
    }
    CZRTOOLSApplication::Services services(bool quessa = false)
    {
        return CZRTOOLSApplication::Services{adapter.get(), metadata.get(), dataService.get(), settingsStore.get(),
                                             quessa};
    }

    Journal journal;
    std::unique_ptr<Adapter> adapter;
    std::unique_ptr<CNORVAInterface> dataService;
    std::unique_ptr<CJsonInterface> settingsStore;
    std::unique_ptr<Metadata> metadata;
};

} // namespace applicationtest
