#include "usage.h"

#include "constants/commandline.h"

QString pevraUsageText()
{
    return QStringLiteral("Usage: %1 -<command> [parameters]\n"
                          "       %1 /svc    run as the update service\n")
        .arg(COMMAND_NAME);
}
