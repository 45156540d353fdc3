#pragma once
// The full header that most units include. The app-token names belong to the
// controller library (they are its own string type); units that need them
// include "runtime/apptokennames.h" from there.
#include "constants/core.h"
#include "constants/updatestates.h"
#include "constants/datafiles.h"
#include "constants/controllerops.h"
#include "constants/dataservice.h"
#include "constants/resourcepaths.h"
#include "constants/updateresults.h"
#include "constants/packagetools.h"
