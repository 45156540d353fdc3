// The controller's answers as the REST data service adapter walks and reads
// them: the provider list, the managers and their virtual-media slots, the
// service root's external managers, the security service and the
// certificate-login settings. Input: answers separated by the byte 0x1E,
// handed out in turn to every request (from the start again when they run
// out); an answer whose first byte is odd is a failed request. Whatever the
// answers, every walk ends, a slot found is an address, and a security
// state is one of the four the adapter gives.
#include "fuzzsupport.h"

#include "platform/clock.h"
#include "platform/global.h"
#include "zol/norvaadapter.h"
#include "zol/redfishlib.h"

#include <QByteArray>
#include <QDir>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

constexpr char kSeparator = '\x1e';

class AnsweringClient : public CRedfishLib
{
public:
    explicit AnsweringClient(const QList<QByteArray> &answers)
        : CRedfishLib(QString(), QString(), true, QString(), QString(), QString(), Start::MaterialOnly),
          m_answers(answers)
    {
    }
    bool isZolTypeDetected() override { return true; }
    bool isZolSevenOrLater() override { return true; }
    bool isSessionValid() override { return true; }
    int executeRedfishCall(const QString &, const QString &, const QString &, QByteArray &output, QString &etag,
                           int) override
    {
        ++calls;
        const QByteArray answer = m_answers.at(m_next++ % m_answers.size());
        etag = QStringLiteral("1");
        if (answer.isEmpty()) {
            output.clear();
            return 0;
        }
        output = answer.mid(1);
        return (static_cast<unsigned char>(answer.at(0)) & 1) ? 21 : 0;
    }
    int calls = 0;

private:
    QList<QByteArray> m_answers;
    int m_next = 0;
};

class Adapter : public CNORVAAdapter
{
public:
    explicit Adapter(const QList<QByteArray> &answers)
        : CNORVAAdapter(QStringLiteral("/opt/pevra/bin"), false, true), m_answers(answers)
    {
    }
    AnsweringClient *client = nullptr;

protected:
    std::unique_ptr<CRedfishLib> newRedfishLib(const QString &, const QString &, bool, const QString &,
                                               const QString &, const QString &) override
    {
        client = new AnsweringClient(m_answers);
        return std::unique_ptr<CRedfishLib>(client);
    }

private:
    QList<QByteArray> m_answers;
};

void setUpOnce()
{
    static const bool done = [] {
        const std::string &root = fuzzsupport::TemporaryRoot();
        QDir().mkpath(QString::fromStdString(root) + QStringLiteral("/opt/pevra/tmp"));
        CGlobal::setLogDirectory();
        // The adapter's retry pauses cost nothing here.
        CClock::setFunctions(CClock::NowFunction(), [](qint64) {});
        fuzzsupport::QuietStandardOutput();
        return true;
    }();
    (void)done;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUpOnce();
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QList<QByteArray> answers = input.split(kSeparator);
    Adapter adapter(answers);
    QString etag;

    QString provider, href, type, serverSettings;
    adapter.findProvider(provider, href, type, serverSettings, etag);
    fuzzsupport::Check(provider.isEmpty() || !type.isNull(), "a provider without its resource type");

    QString slot;
    if (adapter.findVirtualMediaUri(slot, QStringLiteral("DVD"), etag) == 0)
        fuzzsupport::Check(!slot.isEmpty(), "a slot found without an address");
    adapter.getVirtualMediaStatus(QStringLiteral("Floppy"), etag);
    adapter.insertVirtualMedia(QStringLiteral("http://h/a.iso"), QStringLiteral("CD"), etag);

    adapter.isManagedBySkyve();
    adapter.isManagedByQuinsar();
    adapter.getZolDateTime(etag);

    QString state;
    if (adapter.getServiceSecurityState(state) == 0) {
        fuzzsupport::Check(state == QLatin1String("SecureStandard") || state == QLatin1String("FIPS") ||
                               state == QLatin1String("CNSA") || state == QLatin1String("None"),
                           "a security state of its own", fuzzsupport::Utf8(state));
    }
    bool login = false, strict = false;
    const int certificate = adapter.getCertificateLoginSettings(login, strict);
    fuzzsupport::Check(certificate == 0 || certificate == 1 || certificate == 21, "a certificate-login code",
                       std::to_string(certificate));
    return 0;
}
