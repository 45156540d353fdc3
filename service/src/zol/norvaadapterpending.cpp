// Adapter operations other units need before their own work lands. Each body
// is a placeholder, marked as such, answering as the operation would when the
// controller cannot tell.
#include "zol/norvaadapter.h"

int CNORVAAdapter::getSecurityState(QString &)
{
    return 1; // Placeholder: the controller facts work reads the security state.
}
