#pragma once
#include "dataservice/jsoninterface.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "zol/norvaadapter.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <exception>

// The one Qt application object of the process. It owns, for the whole run,
// the four objects through which everything else reaches the controller and
// the stored state: the REST data service adapter, the metadata interface,
// the data-service interface and the settings store (declared in that order,
// so they are destroyed the other way round, before the Qt base). It keeps
// the three run flags and the process arguments, and it runs one command of
// command mode (runOnDemandCommand).
class CZRTOOLSApplication : public QCoreApplication
{
public:
    // argc is kept by reference by Qt: it must outlive the object.
    CZRTOOLSApplication(int &argc, char **argv, bool quessaFlag, bool newGenerationFlag, bool miniIsoFlag);
    ~CZRTOOLSApplication() override;
    CZRTOOLSApplication(const CZRTOOLSApplication &) = delete;
    CZRTOOLSApplication &operator=(const CZRTOOLSApplication &) = delete;

    // Every entry of the argument vector (the program name first), decoded
    // from the local 8-bit encoding; the list is emptied first.
    void getArguments(QStringList &arguments) const;

    // True when the program is in on-demand mode and needs no service run
    // now: no self-update is pending, or this version has already
    // registered the pending one on the controller.
    bool isOnDemandSelfUpdate();
    // The same test on the stored state behind metadataInterface.
    static bool isOnDemandSelfUpdate(CPEVRAMetadataInterface &metadataInterface);

    // Carries one command of command mode from the argument words to the
    // executor the factory builds for it, and answers its result code: the
    // executor's, or 1 when the words name no valid command or no executor
    // could be built. Exceptions of the executors pass through.
    int runOnDemandCommand();

    // Tells of an exception that ended a run: "Application error: <text>"
    // (logged with a line end) and the text on the console for a standard
    // exception, "Unknown application error" for any other.
    static void reportEscapedException(std::exception_ptr escaped);

    CNORVAAdapter *adapter() { return &m_adapter; }
    CPEVRAMetadataInterface *metadataInterface() { return &m_metadataInterface; }
    CNORVAInterface *dataService() { return &m_dataService; }
    CJsonInterface *settingsStore() { return &m_settingsStore; }
    bool quessaFlag() const { return m_quessaFlag; }
    bool newGenerationFlag() const { return m_newGenerationFlag; }
    bool miniIsoFlag() const { return m_miniIsoFlag; }

    // ---- process-wide run flags (main thread only) ----
    // Mini-image mode (MINISOQUESSA is 1); written by the process entry.
    // The setters are also the tests' reset hooks.
    static bool isMiniIsoQuessa();
    static void setMiniIsoQuessa(bool on);
    // The gathered logs are to be uploaded into the controller's BLOB store
    // when the run ends; written by the command runner.
    static bool isOfflineLogUploadRequested();
    static void setOfflineLogUploadRequested(bool on);

private:
    // The factory's product for the command, run; 1 when none is built.
    int runCommand(int commandIndex, const HIntentList &parameters, bool installer);

    CNORVAAdapter m_adapter;
    CPEVRAMetadataInterface m_metadataInterface;
    CNORVAInterface m_dataService;
    CJsonInterface m_settingsStore;
    bool m_quessaFlag;
    bool m_newGenerationFlag;
    bool m_miniIsoFlag;
    int m_argc;
    char **m_argv;
};
