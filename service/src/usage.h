#pragma once
#include <QString>

// The short usage text printed until the command line is in place.
QString pevraUsageText();
