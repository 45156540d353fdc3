// The adapter's provider registration: the provider page, the program's
// namespace pages, the message registries and schemas, the withdrawal of a
// half-made registration and the recovery file that carries unfinished
// registry and schema work from one call (or run) to the next.
#include "zol/norvaadapter.h"

#include "constants/controllerops.h"
#include "constants/dataservice.h"
#include "constants/resourcepaths.h"
#include "hintent/hintent.h"
#include "platform/global.h"
#include "platform/systempath.h"
#include "state/tasksettingsns.h"
#include "zol/norvaadapterlog.h"
#include "zol/redfishlib.h"

#include <QFileInfo>

#include <cstdlib>
#include <memory>

namespace {

using norvaadapter::dataFilePath;

struct FreeBuffer
{
    void operator()(char *buffer) const { std::free(buffer); }
};

// The entries of a list member of a controller answer that are records; a
// member that is missing or of another kind gives none.
HIntentList recordsOf(const CHIntent &record, const QString &name)
{
    bool ok = false;
    const HIntentList list = record.getHIntentList(name, &ok);
    HIntentList records;
    if (!ok)
        return records;
    for (const HSharedPtr &entry : list) {
        if (entry)
            records.append(entry);
    }
    return records;
}

// The links of a collection or a provider: "Members" / "Resources" in the
// Redfish form, "links" -> "Member" in the legacy form.
HIntentList linksOf(const CHIntent &record, bool isRedfish, const QString &redfishList)
{
    if (isRedfish)
        return recordsOf(record, redfishList);
    bool ok = false;
    const HSharedPtr links = record.getHIntent(KEY_LINKS, &ok);
    return ok && links ? recordsOf(*links, KEY_MEMBER) : HIntentList();
}

QString textOf(const CHIntent &record, const QString &name, bool *found = nullptr)
{
    bool ok = false;
    const QString text = record.getString(name, &ok);
    if (found)
        *found = ok;
    return ok ? text : QString();
}

} // namespace

bool CNORVAAdapter::isProviderRegistered() const
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_registered;
}

QString CNORVAAdapter::recoveryFilePath() const
{
    return dataFilePath(m_applicationDirectory, REGISTER_SEQUENCE_FILE);
}

int CNORVAAdapter::registerProvider(CHIntent &pevra, const CHIntent &settings, const CHIntent &inventory, bool force)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (!force && m_registered) {
        recoverProviderRegistration();
        return 0;
    }
    NORVA_ADAPTER_LOG_AUDIT(CLogger::Info, QStringLiteral("PEVRA is not registered in ZOL. Registering as a provider"),
                            CLogger::RunAudit);
    QString etag;
    const int posted = postProviderPage(etag);
    if (m_redfishlibReady && !m_redfishlib->isZolTypeDetected()) {
        NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("zol type could not be detected. Provider registration skipped."));
        return 1;
    }
    if (posted != 0) {
        runStartupPrechecks();
        NORVA_ADAPTER_LOG_AUDIT(CLogger::Info, QStringLiteral("Failed to register PEVRA as external provider"),
                                CLogger::RunAudit);
        recoverProviderRegistration();
        return posted;
    }
    NORVA_ADAPTER_LOG_AUDIT(CLogger::Info, QStringLiteral("ZOL registration successful"), CLogger::RunAudit);

    // The sequence tells a later recovery how far the pages got: 5 the
    // program page, 4 the Settings page, 2 the task settings page failed.
    int sequence = 0;
    int failed = putInitialPevraData(pevra, etag);
    if (failed != 0) {
        NORVA_ADAPTER_LOG(CLogger::Error, QStringLiteral("Failed to PUT values to PEVRA.json page"));
        sequence = 5;
    } else if ((failed = putSettingsNamespace(settings, etag)) != 0) {
        NORVA_ADAPTER_LOG(CLogger::Error, QStringLiteral("Failed to PUT values to Pevra Settings page"));
        sequence = 4;
    } else {
        if (putSystemInventory(inventory, etag) != 0)
            NORVA_ADAPTER_LOG(CLogger::Info,
                              QStringLiteral("Unable to PUT default value in zrpevra/systeminventory namespace"));
        CTaskSettingsNS taskSettings;
        if ((failed = putInitialTaskSettings(taskSettings)) != 0) {
            NORVA_ADAPTER_LOG(CLogger::Error,
                              QStringLiteral("Failed to PUT values to %1 registries").arg(m_addresses.registryEn));
            sequence = 2;
        } else {
            if (registerMessageRegistries() != 0)
                NORVA_ADAPTER_LOG(CLogger::Warn,
                                  QStringLiteral("Failed to PUT values to %1 registries").arg(m_addresses.registryEn));
            if (registerSchemas() != 0)
                NORVA_ADAPTER_LOG(CLogger::Warn,
                                  QStringLiteral("Failed to PUT values to %1 schemas").arg(m_addresses.schemaPevraEn));
        }
    }

    if (sequence == 0) {
        NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Namespace path=%1\n").arg(m_programNamespaceUri));
        m_registered = true;
        recoverProviderRegistration();
        return 0;
    }

    NORVA_ADAPTER_LOG_AUDIT(CLogger::Info,
                            QStringLiteral("Failed to create one of the PEVRA pages, trying to deregister PEVRA provider"),
                            CLogger::RunAudit);
    const int withdrawn = deregisterProvider(etag);
    if (withdrawn == 0) {
        // The provider is gone again, so nothing was registered: the page's
        // failure is the answer, and the next call registers anew.
        NORVA_ADAPTER_LOG_AUDIT(CLogger::Info, QStringLiteral("PEVRA provider deregistered successfully"),
                                CLogger::RunAudit);
        recoverProviderRegistration();
        return failed;
    }
    NORVA_ADAPTER_LOG(CLogger::Error, QStringLiteral("Failed to deregister the external provider PEVRA"));
    writeRecoveryFile(sequence);
    NORVA_ADAPTER_LOG_AUDIT(
        CLogger::Info,
        QStringLiteral("Internal error occurred while PEVRA provider registration, but not able to deregister PEVRA provider"),
        CLogger::RunAudit);
    recoverProviderRegistration();
    return withdrawn;
}

int CNORVAAdapter::writeRecoveryFile(int sequence)
{
    CHIntent record;
    record.setInt(KEY_REGISTER_SEQUENCE, sequence);
    const QString path = recoveryFilePath();
    if (CGlobal::writeStringToFile(CHIntent::toJson(record), path)) {
        NORVA_ADAPTER_LOG(CLogger::Error, QStringLiteral("Recovery file %1 is created").arg(path));
        return 0;
    }
    NORVA_ADAPTER_LOG(CLogger::Error, QStringLiteral("Recovery file %1 creation failed").arg(path));
    return 1;
}

void CNORVAAdapter::recoverProviderRegistration()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    const QString path = recoveryFilePath();
    if (!QFileInfo::exists(CSystemPath::resolve(path)))
        return;
    NORVA_ADAPTER_LOG(CLogger::Info,
                      QStringLiteral("PEVRA recovery file %1 exists attempting to recover message catalogue and schema files")
                          .arg(path));
    CHIntent record;
    if (getHIntentFromJSONFile(path, record) != 0) {
        NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Failed to read from file %1").arg(REGISTER_SEQUENCE_FILE));
        return;
    }
    bool ok = false;
    const int sequence = record.getInt(KEY_REGISTER_SEQUENCE, &ok);
    // 1: the registries went in, only the schemas remain.
    if (!(ok && sequence == 1) && registerMessageRegistries() != 0) {
        NORVA_ADAPTER_LOG(CLogger::Error, QStringLiteral("PEVRA Message Catalog registration failed"));
        return;
    }
    if (registerSchemas() != 0)
        NORVA_ADAPTER_LOG(CLogger::Warn,
                          QStringLiteral("Failed to PUT values to %1 schemas").arg(m_addresses.schemaPevraEn));
    NORVA_ADAPTER_LOG(CLogger::Info,
                      QStringLiteral("PEVRA Message Catalog or schema registration is success during recovery attempt"));
    if (!CGlobal::removeFile(path))
        NORVA_ADAPTER_LOG(CLogger::Error, QStringLiteral("Failed to delete file %1").arg(path));
}

int CNORVAAdapter::putDataFile(const QString &file, const QStringList &uris)
{
    char *buffer = nullptr;
    int length = 0;
    const int read = CGlobal::readFileContents(dataFilePath(m_applicationDirectory, file), buffer, length);
    if (read != 0)
        return read;
    const std::unique_ptr<char, FreeBuffer> held(buffer);
    for (const QString &uri : uris) {
        const int result = putCompressedFile(CONTROLLER_OP_PUT, uri, held.get(), length);
        if (result != 0) {
            NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Failed to register schema for %1").arg(uri));
            return result;
        }
    }
    return 0;
}

int CNORVAAdapter::registerMessageRegistries()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    const int english = putDataFile(m_addresses.registryEnFile, {m_addresses.registryEn});
    if (english != 0)
        return english;
    return putDataFile(m_addresses.registryJpFile, {m_addresses.registryJp});
}

int CNORVAAdapter::registerSchemas()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    // The schemas are not translated: both languages get the same file, the
    // Japanese address first.
    struct Schema
    {
        const QString &file, &japanese, &english;
    };
    const Schema schemas[] = {
        {m_addresses.pevraSchemaFile, m_addresses.schemaPevraJp, m_addresses.schemaPevraEn},
        {m_addresses.settingsSchemaFile, m_addresses.schemaSettingsJp, m_addresses.schemaSettingsEn},
        {m_addresses.taskSettingsSchemaFile, m_addresses.schemaTaskSettingsJp, m_addresses.schemaTaskSettingsEn},
        {m_addresses.systemInventorySchemaFile, m_addresses.schemaSystemInventoryJp,
         m_addresses.schemaSystemInventoryEn},
    };
    for (const Schema &schema : schemas) {
        const int result = putDataFile(schema.file, {schema.japanese, schema.english});
        if (result != 0)
            return result;
    }
    return 0;
}

int CNORVAAdapter::putCompressedFile(const QString &operation, const QString &uri, const char *bytes, int length)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Performing %1 onto %2").arg(operation, uri));
    if (lockToolLock() != 0) {
        NORVA_ADAPTER_LOG(CLogger::Error, QStringLiteral("Unable to lock zolrest.lock"));
        return 1;
    }
    const int result = redfishLib().putGzipContent(uri, bytes, length, m_isRedfish);
    unlockToolLock();
    return result;
}

int CNORVAAdapter::deregisterProvider(QString &etag)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    QString providerUri, resourceHref, resourceType, serverSettingsHref;
    const int found = findProvider(providerUri, resourceHref, resourceType, serverSettingsHref, etag);
    if (providerUri.isEmpty()) {
        // Only a lookup that read every provider may say that none is ours.
        return found;
    }
    return sendRecord(CONTROLLER_OP_DELETE, providerUri, etag, CHIntent());
}

int CNORVAAdapter::findProvider(QString &providerUri, QString &resourceHref, QString &resourceType,
                                QString &serverSettingsHref, QString &etag)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    HSharedPtr collection;
    int result = getRecord(m_addresses.providers, collection, etag);
    if (result != 0)
        return result;
    const QString linkName = m_isRedfish ? KEY_ODATA_ID : KEY_HREF;
    const QString programSuffix = m_isRedfish ? PROVIDER_NS_PATH_SLASH : PROVIDER_NS_PATH;
    const QString serverSettingsSuffix = m_isRedfish ? SERVER_SETTINGS_PATH_SLASH : SERVER_SETTINGS_PATH;
    bool programFound = false;
    bool serverSettingsFound = false;
    for (const HSharedPtr &member : linksOf(*collection, m_isRedfish, KEY_MEMBERS)) {
        if (programFound && serverSettingsFound)
            break;
        const QString link = textOf(*member, linkName);
        if (link.isEmpty())
            continue;
        HSharedPtr provider;
        result = getRecord(link, provider, etag);
        if (result != 0)
            return result;
        for (const HSharedPtr &resource : linksOf(*provider, m_isRedfish, KEY_RESOURCES)) {
            const QString href = textOf(*resource, KEY_HREF);
            if (href.endsWith(programSuffix, Qt::CaseInsensitive)) {
                bool typed = false;
                const QString type = textOf(*resource, KEY_TYPE, &typed);
                if (!typed)
                    continue;
                providerUri = link;
                resourceHref = href;
                resourceType = type;
                programFound = true;
                break;
            }
            if (href.endsWith(serverSettingsSuffix, Qt::CaseInsensitive)) {
                serverSettingsHref = href;
                serverSettingsFound = true;
                break;
            }
        }
    }
    return result;
}
