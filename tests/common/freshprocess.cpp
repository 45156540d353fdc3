// Each test of this binary starts from a fresh process's state: the audit
// log of the common library writes through the controller library's health
// log, so both are reset.
#include "commonstate.h"
#include "controllerlibstate.h"
#include "freshprocess.h"

namespace {
const bool installed =
    testsupport::InstallFreshProcess({&testsupport::ResetCommonLibrary, &testsupport::ResetControllerLibrary});
}
