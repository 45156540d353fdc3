// Adapter operations other units need before their own work lands. Each body
// is a placeholder, marked as such, answering as the operation would when the
// controller cannot tell or cannot be reached; nothing is sent or stored.
#include "zol/norvaadapter.h"

namespace {
const int kNotReached = 1;
} // namespace

int CNORVAAdapter::getSecurityState(QString &)
{
    return 1; // Placeholder: the controller facts work reads the security state.
}

int CNORVAAdapter::registerProvider(CHIntent &, CHIntent &, CHIntent &, bool)
{
    return kNotReached; // Placeholder: the registration work fills this.
}

int CNORVAAdapter::deregisterProvider(QString &)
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
