// The update manager's message registry, staged with a baseline, as the
// report reads it: the input is the registry file. Whatever it holds, each
// lookup answers a text (empty when the code is not found), the lookup with
// the message ends in the resolution unless that is "None", and filling the
// found text's placeholders leaves a text without them as it is and never
// fills what an argument brought in.
#include "fuzzsupport.h"

#include "dataservice/jsoninterface.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "shared/report.h"
#include "zol/norvaadapter.h"

#include <QDir>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

struct Setup
{
    Setup()
    {
        const std::string root = fuzzsupport::TemporaryRoot();
        QDir().mkpath(QString::fromStdString(root + "/opt/pevra/vital"));
        QDir().mkpath(QString::fromStdString(root + "/staging"));
        const std::string program = R"({"StagingDirectory":"/staging"})";
        fuzzsupport::WriteFile("opt/pevra/vital/CPEVRAData.json", reinterpret_cast<const uint8_t *>(program.data()),
                               program.size());
        fuzzsupport::QuietStandardOutput();
    }
    CNORVAAdapter adapter{QStringLiteral("/opt/pevra/bin"), false, true};
    CNORVAInterface dataService{&adapter, false, false};
    CJsonInterface store{false, nullptr};
    CPEVRAMetadataInterface metadata{&dataService, &store, false};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Setup setup;
    fuzzsupport::WriteFile("staging/TRELMRegistryEN.json", data, size);
    CReport report(&setup.metadata, QString(), false);
    for (const char *code : {"ComponentDeploymentInProgress", "StagingTimeOutOccurred", "A", ""}) {
        const QString name = QString::fromLatin1(code);
        const QString resolution = report.getResolutionMessage(name, false, true);
        const QString whole = report.getResolutionMessage(name, true, true);
        if (!resolution.isEmpty() && resolution.compare(QLatin1String("None"), Qt::CaseInsensitive) != 0)
            fuzzsupport::Check(whole.endsWith(resolution), "the resolution does not end the text",
                               fuzzsupport::Utf8(whole));
        fuzzsupport::Check(CReport::fillPlaceholders(whole, QStringList()) == whole, "a fill without arguments");
        // Arguments that hold placeholders themselves: one pass leaves what
        // they bring in as it is.
        const QStringList arguments = {QStringLiteral("%2"), QStringLiteral("%3"), QStringLiteral("x")};
        const QString filled = CReport::fillPlaceholders(whole, arguments);
        if (!whole.contains(QLatin1Char('%')))
            fuzzsupport::Check(filled == whole, "a text without placeholders changed");
        if (whole == QLatin1String("%1 %2 %3"))
            fuzzsupport::Check(filled == QLatin1String("%2 %3 x"), "an argument was filled again",
                               fuzzsupport::Utf8(filled));
    }
    return 0;
}
