#pragma once
#include "commands/commandexecutor.h"
#include "hintent/hintent.h"

#include <memory>

class CNORVAAdapter;
class CNORVAInterface;
class CPEVRAMetadataInterface;

// Turns a command index and its parameter entries into the executor that
// carries the command out. The executors of every subsystem sit above this
// folder, so the one implementation (the executor factory) lives with the
// process entry, the only place that knows them all; the application object
// builds its executors through this interface and includes none of them.
class CCommandExecutorBuilder
{
public:
    virtual ~CCommandExecutorBuilder() = default;

    // true with the product stored in product; false, product untouched, when
    // nothing is built for the command. installer: the command line came from
    // the installer.
    virtual bool createCommandExecutor(int commandIndex, HIntentList parameters, CCommandExecutorSharedPtr &product,
                                       bool installer) = 0;
};

typedef std::unique_ptr<CCommandExecutorBuilder> CCommandExecutorBuilderPtr;

// A builder over the three borrowed interfaces (they outlive the builder and
// its products). isAutoMode and isSilent become the two base flags of every
// executor, quessaFlag goes to the executors that take it, and
// isQueuedUpdateMode selects the products of the controller's update task
// queue. Defined by the process entry beside the factory it returns.
CCommandExecutorBuilderPtr newCommandExecutorBuilder(CPEVRAMetadataInterface *metadataInterface,
                                                     CNORVAAdapter *adapter, CNORVAInterface *dataService,
                                                     bool isAutoMode, bool quessaFlag, bool isSilent,
                                                     bool isQueuedUpdateMode);
