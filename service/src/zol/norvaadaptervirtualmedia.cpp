// Virtual media: the controller presents an image, given by URL, as a
// virtual drive. Each operation first finds the slot that takes the media
// type by walking the controller's managers, and keeps what it found for
// the rest of the process, per media type.
#include "zol/norvaadapter.h"

#include "constants/controllerops.h"
#include "constants/resourcepaths.h"
#include "hintent/hintent.h"
#include "zol/norvaadapterlog.h"

namespace {

const QString kImage = QStringLiteral("Image");
const QString kBootOnNextServerReset = QStringLiteral("BootOnNextServerReset");
const QString kDvd = QStringLiteral("DVD");
const QString kConnectionsExhausted = QStringLiteral("Maximum number of connections are already established");
const QString kNoSlotForWrite = QStringLiteral("Not able to retreive the virtual media path");
const QString kEjectBody = QStringLiteral("{\"Image\": null}");
constexpr int kBadRequest = 21;
constexpr int kConnectionsInUse = 29;

// "Members" as a list of records; a single record counts as a list of one.
HIntentList membersOf(const HSharedPtr &collection)
{
    HIntentList members;
    if (!collection)
        return members;
    collection->convertMemberToList(KEY_MEMBERS);
    bool ok = false;
    const HIntentList list = collection->getHIntentList(KEY_MEMBERS, &ok);
    if (!ok)
        return members;
    for (const HSharedPtr &entry : list) {
        if (entry)
            members.append(entry);
    }
    return members;
}

QString linkOf(const HSharedPtr &record)
{
    bool ok = false;
    const QString link = record ? record->getString(KEY_ODATA_ID, &ok) : QString();
    return ok ? link : QString();
}

bool takesMediaType(const HSharedPtr &slot, const QString &mediaType)
{
    slot->convertMemberToList(KEY_MEDIA_TYPES);
    bool ok = false;
    const QStringList types = slot->getStringList(KEY_MEDIA_TYPES, &ok);
    return ok && types.contains(mediaType, Qt::CaseInsensitive);
}

} // namespace

int CNORVAAdapter::findVirtualMediaUri(QString &slotUri, const QString &mediaType)
{
    QString etag;
    return findVirtualMediaUri(slotUri, mediaType, etag);
}

int CNORVAAdapter::findVirtualMediaUri(QString &slotUri, const QString &mediaType, QString &etag)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    const QString key = mediaType.toLower();
    const auto cached = m_virtualMediaSlots.constFind(key);
    if (cached != m_virtualMediaSlots.constEnd()) {
        slotUri = cached.value();
        return 0;
    }
    HSharedPtr managers;
    int result = getRecord(m_addresses.managers, managers, etag);
    if (result != 0)
        return result;
    for (const HSharedPtr &entry : membersOf(managers)) {
        const QString managerUri = linkOf(entry);
        if (managerUri.isEmpty())
            continue;
        HSharedPtr manager;
        if ((result = getRecord(managerUri, manager, etag)) != 0)
            continue;
        bool ok = false;
        const HSharedPtr media = manager->getHIntent(KEY_VIRTUAL_MEDIA, &ok);
        const QString collectionUri = ok ? linkOf(media) : QString();
        if (collectionUri.isEmpty())
            continue;
        HSharedPtr collection;
        if ((result = getRecord(collectionUri, collection, etag)) != 0)
            continue;
        for (const HSharedPtr &slotEntry : membersOf(collection)) {
            const QString uri = linkOf(slotEntry);
            if (uri.isEmpty())
                continue;
            HSharedPtr slot;
            if ((result = getRecord(uri, slot, etag)) != 0)
                continue;
            if (takesMediaType(slot, mediaType)) {
                m_virtualMediaSlots.insert(key, uri);
                slotUri = uri;
                return 0;
            }
        }
    }
    // No slot takes the media type: that is a failed lookup, so nothing is
    // ever sent to an empty address.
    return result != 0 ? result : 1;
}

int CNORVAAdapter::findSlotForRequest(QString &slotUri, const QString &mediaType, const QString &failure)
{
    const int found = findVirtualMediaUri(slotUri, mediaType);
    NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("Virtual Media path:%1").arg(slotUri));
    if (found != 0)
        NORVA_ADAPTER_LOG(CLogger::Info, failure);
    return found;
}

bool CNORVAAdapter::getVirtualMediaStatus(const QString &mediaType, QString &etag, QString *image)
{
    if (image)
        image->clear();
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    QString slotUri;
    if (findSlotForRequest(slotUri, mediaType, QStringLiteral("Unable to get Virtual Media path")) != 0)
        return false;
    HSharedPtr slot;
    const int result = getRecord(slotUri, slot, etag);
    if (result != 0) {
        NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("GET REST call error code = %1 for %2").arg(result).arg(slotUri));
        return false;
    }
    bool ok = false;
    const bool inserted = slot->getBool(KEY_INSERTED, &ok) && ok;
    if (inserted && image) {
        const QString url = slot->getString(kImage, &ok);
        if (ok)
            *image = url;
    }
    NORVA_ADAPTER_LOG(CLogger::Info,
                      QStringLiteral("Zol Virtual media is mounted :%1").arg(inserted ? QStringLiteral("YES") : QStringLiteral("NO")));
    return inserted;
}

int CNORVAAdapter::insertVirtualMedia(const QString &imageUrl, const QString &mediaType, QString &etag)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    QString slotUri;
    if (findSlotForRequest(slotUri, mediaType, kNoSlotForWrite) != 0)
        return 1;
    CHIntent body;
    body.setString(kImage, imageUrl);
    if (norvaadapter::same(mediaType, kDvd)) {
        // A DVD must not become the boot device at the server's next reset.
        const HSharedPtr boot(new CHIntent());
        boot->setBool(kBootOnNextServerReset, false);
        const HSharedPtr oem(new CHIntent());
        oem->setHIntent(m_addresses.oemKey, boot);
        body.setHIntent(KEY_OEM, oem);
    }
    QByteArray response;
    int result = performOperation(CONTROLLER_OP_PATCH, slotUri, response, etag, body);
    if (result == kBadRequest && QString::fromUtf8(response).contains(kConnectionsExhausted, Qt::CaseInsensitive))
        result = kConnectionsInUse;
    return result;
}

int CNORVAAdapter::ejectVirtualMedia(const QString &mediaType)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    QString slotUri;
    if (findSlotForRequest(slotUri, mediaType, kNoSlotForWrite) != 0)
        return 1;
    // Parsed from text so that Image goes out as JSON null.
    const HSharedPtr body = CHIntent::fromJsonString(kEjectBody);
    QByteArray response;
    QString etag;
    const int result = performOperation(CONTROLLER_OP_PATCH, slotUri, response, etag, body ? *body : CHIntent());
    NORVA_ADAPTER_LOG(CLogger::Info, QStringLiteral("ret:%1").arg(result));
    return result;
}
