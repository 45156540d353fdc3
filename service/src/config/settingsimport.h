#pragma once
#include "commands/commandexecutor.h"
#include "hintent/hintent.h"

// The step the settings imports end in: the entries read from a settings
// file handed to the import's SET executor and run there, the import's
// closing message shown through the importing executor. SET's result (1
// without a SET executor).
int applyImportedSettings(CCommandExecutor &importer, const CCommandExecutorSharedPtr &setExecutor,
                          const HIntentList &entries);
