#include "state/recordregistrations.h"
#include "state/componentinventory.h"
#include "state/faileddependencycomponents.h"
#include "state/pevradata.h"
#include "state/pevraschedule.h"
#include "state/pevrasettingsdata.h"
#include "state/pevrazoldetails.h"
#include "state/qndata.h"
#include "state/qninstallschedule.h"
#include "state/qninstallstate.h"
#include "state/systeminventory.h"
#include "state/zolinstallsetcomponent.h"

#include <cstddef>

namespace {

typedef void (*Registrar)(HSharedPtr *&holder, const QString &className);

struct Step
{
    const char *className;
    Registrar registrar;
};

// In the order they run. The inventory item classes are registered with the
// inventory and again on their own; the first registration of a name stays,
// and both prototypes are default records of the same class.
constexpr Step kSteps[] = {
    {"CZOLInstallSetComponent", &CZOLInstallSetComponent::registerPrototype},
    {"CPEVRAZolDetails", &CPEVRAZolDetails::registerPrototype},
    {"CPEVRAData", &CPEVRAData::registerPrototype},
    {"CPEVRASettingsData", &CPEVRASettingsData::registerPrototype},
    {"CQNData", &CQNData::registerPrototype},
    {"CSystemInventory", &CSystemInventory::registerPrototype},
    {"CFailedDependencyComponents", &CFailedDependencyComponents::registerPrototype},
    {"CComponentInventory", &CComponentInventory::registerPrototype},
    {"CFailedDependencyComponents", &CFailedDependencyComponents::registerPrototype},
    {"CComponentInventory", &CComponentInventory::registerPrototype},
    {"CQNInstallState", &CQNInstallState::registerPrototype},
    {"CPEVRASchedule", &CPEVRASchedule::registerPrototype},
    {"CQNInstallSchedule", &CQNInstallSchedule::registerPrototype},
};
constexpr std::size_t kStepCount = sizeof(kSteps) / sizeof(kSteps[0]);

// Runs every step during static initialisation and keeps each step's
// holder until exit, when they are released in reverse order.
class Registrations
{
public:
    Registrations()
    {
        for (std::size_t i = 0; i < kStepCount; ++i)
            kSteps[i].registrar(m_holders[i], QString::fromLatin1(kSteps[i].className));
    }
    ~Registrations()
    {
        for (std::size_t i = kStepCount; i > 0; --i) {
            delete m_holders[i - 1];
            m_holders[i - 1] = nullptr;
        }
    }
    Registrations(const Registrations &) = delete;
    Registrations &operator=(const Registrations &) = delete;

    QList<CRecordRegistrations::Registration> made() const
    {
        QList<CRecordRegistrations::Registration> list;
        for (std::size_t i = 0; i < kStepCount; ++i) {
            if (m_holders[i])
                list.append({QString::fromLatin1(kSteps[i].className), *m_holders[i]});
        }
        return list;
    }

private:
    HSharedPtr *m_holders[kStepCount] = {};
};

const Registrations registrations;

} // namespace

QList<CRecordRegistrations::Registration> CRecordRegistrations::made()
{
    return registrations.made();
}
