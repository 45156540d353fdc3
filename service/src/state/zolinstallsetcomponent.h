#pragma once
#include "state/recordclass.h"

class CUriReader;

// One component of the controller's firmware repository or of one of its
// install sets. Not an active record: it carries exactly its declared
// members. Besides the record state it keeps a non-owning pointer to the REST
// data service adapter, through which it reads repository entries; clones
// share it, records made by create or by the default constructor have none.
class CZOLInstallSetComponent : public CRecordClass<CZOLInstallSetComponent>
{
public:
    // ComponentActivation values of the member activates.
    enum Activation { Immediately = 1, AfterReboot = 2, AfterDeviceReset = 3, AfterHardPowerCycle = 4 };
    // ComponentCriticality values of the member criticality.
    enum Criticality { Optional = 1, Recommended = 2, Critical = 3 };

    CZOLInstallSetComponent() = default;
    explicit CZOLInstallSetComponent(CUriReader *adapter);

    static const CRecordLayout &layout();
    CUriReader *adapter() const { return m_adapter; }

    // Number to text by the table, "unknown" for any other number; text to
    // number ignoring case, 0 for any other text.
    static QString activatesToString(qint64 value);
    static qint64 activatesFromString(const QString &text);
    static QString criticalityToString(qint64 value);
    static qint64 criticalityFromString(const QString &text);
    // The repository's names for who may apply an update, and ours: "Bmc"
    // becomes "ZOL", "RuntimeAgent" "TRELM/PEVRA" (case ignored), others
    // stay.
    static QStringList renameUpdaters(const QStringList &updaters);

    // Reads the repository entry at uri through this record's adapter and
    // copies what the entry gives into target. Without an adapter, a target,
    // or a readable entry nothing is fetched or changed; a key that is
    // missing, unreadable or empty leaves its member as it was. Writes no log
    // entry.
    void readRepositoryComponent(const QString &uri, const HSharedPtr &target) const;

private:
    CUriReader *m_adapter = nullptr;
};
