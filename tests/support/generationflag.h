#pragma once
// GenerationFlag, with the other run flags in runflag.h.
#include "runflag.h"
