#pragma once
#include <QString>

// The controller addresses and data-file names of the REST data service
// adapter, chosen once between the Redfish set and the legacy "/rest/v1"
// set. The texts are the controller's and the data files' own: Redfish
// addresses end in "/", legacy ones do not; the legacy TaskSettings schema
// addresses stay under "/redfish/v1" in mixed case; Redfish-set files end in
// "_zipped.json_gz", legacy ones in "_zipped.json.gz".
struct CNORVAAddressSet
{
    QString sessions;
    QString providers;
    QString managers;
    QString manager1;
    QString system1;
    QString registryEn;
    QString registryJp;
    QString schemaPevraEn;
    QString schemaSettingsEn;
    QString schemaTaskSettingsEn;
    QString schemaSystemInventoryEn;
    QString schemaPevraJp;
    QString schemaSettingsJp;
    QString schemaTaskSettingsJp;
    QString schemaSystemInventoryJp;
    QString virtualMedia2;
    QString virtualMedia1;
    QString dateTime;
    // Data files, relative to the application directory.
    QString providerPageFile;
    QString registryEnFile;
    QString registryJpFile;
    QString pevraSchemaFile;
    QString settingsSchemaFile;
    QString taskSettingsSchemaFile;
    QString systemInventorySchemaFile;
    QString settingsFile;
    QString oemKey;
    QString serverSettingsNamespaceUri;
    QString programNamespaceUri;

    // The Redfish set when isRedfish, else the legacy set.
    static const CNORVAAddressSet &select(bool isRedfish);
};
