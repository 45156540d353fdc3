#include "zol/norvaadapter.h"

// Provider registration and the stored credentials are declared for the
// metadata interface; until they are built they answer as a controller out
// of reach would, and nothing is sent or stored.

namespace {
const int kNotReached = 1;
} // namespace

int CNORVAAdapter::registerProvider(CHIntent &, CHIntent &, CHIntent &, bool)
{
    return kNotReached; // Placeholder: the registration work fills this.
}

int CNORVAAdapter::storeZolCredentials(const QString &, const QString &)
{
    return kNotReached; // Placeholder: the credential store work fills this.
}

int CNORVAAdapter::reloadZolCredentials()
{
    return kNotReached; // Placeholder: the credential store work fills this.
}

int CNORVAAdapter::removeZolCredentials()
{
    return kNotReached; // Placeholder: the credential store work fills this.
}
