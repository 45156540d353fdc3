#include "zol/norvaaddressset.h"

namespace {

// Each entry with its Redfish and its legacy text, as the controller and the
// data files spell them.
struct Row
{
    QString CNORVAAddressSet::*entry;
    const char *redfish;
    const char *legacy;
};

const Row kRows[] = {
    {&CNORVAAddressSet::sessions, "/redfish/v1/Sessions/", "/rest/v1/Sessions"},
    {&CNORVAAddressSet::providers, "/redfish/v1/Providers/", "/rest/v1/Providers"},
    {&CNORVAAddressSet::managers, "/redfish/v1/Managers/", "/rest/v1/Managers"},
    {&CNORVAAddressSet::manager1, "/redfish/v1/Managers/1/", "/rest/v1/Managers/1"},
    {&CNORVAAddressSet::system1, "/redfish/v1/Systems/1/", "/rest/v1/Systems/1"},
    {&CNORVAAddressSet::registryEn, "/redfish/v1/registrystore/registries/en/pevrareg.v6_9_0.pevrareg/",
     "/rest/v1/registrystore/registries/en/pevrareg.6.9.0"},
    {&CNORVAAddressSet::registryJp, "/redfish/v1/registrystore/registries/jp/pevrareg.v6_9_0.pevrareg/",
     "/rest/v1/registrystore/registries/jp/pevrareg.6.9.0"},
    {&CNORVAAddressSet::schemaPevraEn, "/redfish/v1/schemastore/en/PEVRA.v6_9_0.json/",
     "/rest/v1/schemastore/en/pevra.6.9.0"},
    {&CNORVAAddressSet::schemaSettingsEn, "/redfish/v1/schemastore/en/PEVRASettings.v6_9_0.json/",
     "/rest/v1/schemastore/en/pevrasettings.6.9.0"},
    {&CNORVAAddressSet::schemaTaskSettingsEn, "/redfish/v1/schemastore/en/PEVRATaskSettings.v6_9_0.json/",
     "/redfish/v1/schemastore/en/PEVRATaskSettings.6.9.0"},
    {&CNORVAAddressSet::schemaSystemInventoryEn, "/redfish/v1/schemastore/en/PEVRASystemInventory.v6_9_0.json/",
     "/rest/v1/schemastore/en/pevrasysteminventory.6.9.0"},
    {&CNORVAAddressSet::schemaPevraJp, "/redfish/v1/schemastore/jp/PEVRA.v6_9_0.json/",
     "/rest/v1/schemastore/jp/pevra.6.9.0"},
    {&CNORVAAddressSet::schemaSettingsJp, "/redfish/v1/schemastore/jp/PEVRASettings.v6_9_0.json/",
     "/rest/v1/schemastore/jp/pevrasettings.6.9.0"},
    {&CNORVAAddressSet::schemaTaskSettingsJp, "/redfish/v1/schemastore/jp/PEVRATaskSettings.v6_9_0.json/",
     "/redfish/v1/schemastore/jp/PEVRATaskSettings.6.9.0"},
    {&CNORVAAddressSet::schemaSystemInventoryJp, "/redfish/v1/schemastore/jp/PEVRASystemInventory.v6_9_0.json/",
     "/rest/v1/schemastore/jp/pevrasysteminventory.6.9.0"},
    {&CNORVAAddressSet::virtualMedia2, "/redfish/v1/Managers/1/VirtualMedia/2/",
     "/rest/v1/Managers/1/VirtualMedia/2"},
    {&CNORVAAddressSet::virtualMedia1, "/redfish/v1/Managers/1/VirtualMedia/1/",
     "/rest/v1/Managers/1/VirtualMedia/1"},
    {&CNORVAAddressSet::dateTime, "/redfish/v1/Managers/1/DateTime/", "/rest/v1/Managers/1/DateTime"},
    {&CNORVAAddressSet::providerPageFile, "../data/PEVRAProvider_Vyr10.json", "../data/PEVRAProvider.json"},
    {&CNORVAAddressSet::registryEnFile, "../data/PEVRARegistryEN_Redfish_zipped.json_gz",
     "../data/PEVRARegistryEN_Legacy_zipped.json.gz"},
    {&CNORVAAddressSet::registryJpFile, "../data/PEVRARegistryJP_Redfish_zipped.json_gz",
     "../data/PEVRARegistryJP_Legacy_zipped.json.gz"},
    {&CNORVAAddressSet::pevraSchemaFile, "../data/PEVRASchema_Redfish_zipped.json_gz",
     "../data/PEVRASchema_Legacy_zipped.json.gz"},
    {&CNORVAAddressSet::settingsSchemaFile, "../data/PEVRASettingsSchema_Redfish_zipped.json_gz",
     "../data/PEVRASettingsSchema_Legacy_zipped.json.gz"},
    {&CNORVAAddressSet::taskSettingsSchemaFile, "../data/PEVRATasksettings_Redfish_zipped.json_gz",
     "../data/PEVRATasksettings_Legacy_zipped.json.gz"},
    {&CNORVAAddressSet::systemInventorySchemaFile, "../data/PEVRASystemInventorySchema_Redfish_zipped.json_gz",
     "../data/PEVRASystemInventorySchema_Legacy_zipped.json.gz"},
    {&CNORVAAddressSet::settingsFile, "../data/PEVRASettings_Vyr10.json", "../data/PEVRASettings.json"},
    {&CNORVAAddressSet::oemKey, "Zrv", "Zr"},
    {&CNORVAAddressSet::serverSettingsNamespaceUri, "/redfish/v1/systems/1/zrserversettings/",
     "/rest/v1/systems/1/zrserversettings"},
    {&CNORVAAddressSet::programNamespaceUri, "/redfish/v1/systems/1/zrpevra/", "/rest/v1/systems/1/zrpevra"},
};

CNORVAAddressSet column(bool isRedfish)
{
    CNORVAAddressSet set;
    for (const Row &row : kRows)
        set.*row.entry = QString::fromLatin1(isRedfish ? row.redfish : row.legacy);
    return set;
}

} // namespace

const CNORVAAddressSet &CNORVAAddressSet::select(bool isRedfish)
{
    static const CNORVAAddressSet redfish = column(true);
    static const CNORVAAddressSet legacy = column(false);
    return isRedfish ? redfish : legacy;
}
