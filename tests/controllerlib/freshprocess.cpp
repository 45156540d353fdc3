// Each test of this binary starts from a fresh process's state.
#include "controllerlibstate.h"
#include "freshprocess.h"

namespace {
const bool installed = testsupport::InstallFreshProcess({&testsupport::ResetControllerLibrary});
}
