// Each test of this binary starts from a fresh process's state: the service
// library holds both other libraries, so both are reset.
#include "commonstate.h"
#include "controllerlibstate.h"
#include "freshprocess.h"

namespace {
const bool installed =
    testsupport::InstallFreshProcess({&testsupport::ResetCommonLibrary, &testsupport::ResetControllerLibrary});
}
