// Each test of this binary starts from a fresh process's state: the service
// library holds both other libraries, so both are reset, and then its own
// process-wide values.
#include "commonstate.h"
#include "controllerlibstate.h"
#include "freshprocess.h"

#include "app/zrtoolsapplication.h"
#include "shared/zolseven.h"
#include "zol/norvaadapter.h"

namespace {

void ResetServiceLibrary()
{
    CNORVAAdapter::clearLastZolErrorMessageId();
    CZRTOOLSApplication::setMiniIsoQuessa(false);
    CZRTOOLSApplication::setOfflineLogUploadRequested(false);
    CZRTOOLSApplication::setExecutorHook({});
    CZRTOOLSApplication::resetServiceLoop();
    CZOLSeven::setLibraryForTests(nullptr);
}

const bool installed = testsupport::InstallFreshProcess(
    {&testsupport::ResetCommonLibrary, &testsupport::ResetControllerLibrary, &ResetServiceLibrary});

} // namespace
