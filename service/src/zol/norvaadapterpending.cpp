#include "zol/norvaadapter.h"

// Placeholders: the controller facts and the start-up pre-checks are built
// with the adapter's provider registration. Until then the server counts as
// managed by neither manager and the pre-checks tell the user nothing.

bool CNORVAAdapter::isManagedBySkyve()
{
    return false; // Placeholder: the controller-facts work reads the service root.
}

bool CNORVAAdapter::isManagedByQuinsar()
{
    return false; // Placeholder: the controller-facts work reads the service root.
}

void CNORVAAdapter::runStartupPrechecks()
{
    // Placeholder: the start-up pre-checks print their one diagnosis here.
}
