// A program linked exactly as pevra is, that reports what its start-up
// registrations left behind, so tests can check the link of the agent and
// not only that of a test executable.
//
//   recordprobe NAME...
//
// Prints, one line each: every value type ("valuetype HSharedPtr ok" when its
// stored id is set and equals the framework's), every registered name in
// sorted order ("registered CQNData"), and for each NAME its prototype's
// members and what create-by-name answers ("create NAME refused", or its
// class name, C++ type and members).
//
// It refers to nothing of the record classes or their registrations, just as
// pevra's own entry point does not: whatever it finds registered reached it
// through the link alone. Each created record is also written to its record
// file under PEVRA_ROOT, which must be set: the probe never writes into the
// real vital directory.
#include "hintent/hintent.h"
#include "recordmembertypes.h"

#include <QMetaType>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace {

QString typeNameOf(const CHIntent &record)
{
    int status = 0;
    const char *mangled = typeid(record).name();
    std::unique_ptr<char, void (*)(void *)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                      std::free);
    return QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
}

void reportValueTypes(QTextStream &out)
{
    const struct
    {
        const char *name;
        int id;
    } types[] = {
        {"HSharedPtr", HSharedPtrTypeId}, {"HIntentList", HIntentListTypeId}, {"IntList", IntListTypeId},
        {"DoubleList", DoubleListTypeId}, {"BoolList", BoolListTypeId},
    };
    for (const auto &type : types) {
        const int framework = QMetaType::type(type.name);
        out << "valuetype " << type.name << ' '
            << (type.id != 0 && type.id == framework ? QStringLiteral("ok")
                                                       : QStringLiteral("id=%1 framework=%2").arg(type.id).arg(framework))
            << '\n';
    }
}

void reportRegistrations(QTextStream &out)
{
    QStringList names = CHIntent::registeredClasses().keys();
    std::sort(names.begin(), names.end());
    for (const QString &name : names)
        out << "registered " << name << '\n';
}

void reportCreate(QTextStream &out, const QString &name)
{
    if (const HSharedPtr prototype = CHIntent::getRegisteredClass(name))
        out << "prototype " << name << " members=" << recordMemberTypes(*prototype) << '\n';
    const HSharedPtr record(CHIntent::createInstance(name, false));
    if (!record) {
        out << "create " << name << " refused\n";
        return;
    }
    bool written = false;
    CHIntent::writeToJsonFile(record, name, &written);
    out << "create " << name << " class=" << record->getClassName() << " type=" << typeNameOf(*record)
        << " active=" << (record->isActiveRecord() ? 1 : 0) << " written=" << (written ? 1 : 0)
        << " members=" << recordMemberTypes(*record) << '\n';
}

} // namespace

int main(int argc, char **argv)
{
    const char *root = std::getenv("PEVRA_ROOT");
    if (!root || !*root) {
        QTextStream(stderr) << "recordprobe: PEVRA_ROOT must name a temporary root\n";
        return 2;
    }
    QTextStream out(stdout);
    reportValueTypes(out);
    reportRegistrations(out);
    for (int i = 1; i < argc; ++i)
        reportCreate(out, QString::fromUtf8(argv[i]));
    return 0;
}
