#include "app/startonlinuxasservice.h"

void startOnLinuxAsService()
{
    // The poll cycle is not built yet: a service run ends at once.
}
