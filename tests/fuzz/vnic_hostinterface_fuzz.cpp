// The SMBIOS host-interface record (type 42) and the address texts of the
// environment: any record is read only inside itself and gives either no
// service or a service whose address reads back in its own format.
#include "fuzzsupport.h"
#include "smbios/smbios.h"
#include "smbiostablebuilder.h"
#include "vnic/vnic.h"

#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <sys/stat.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string root = [] {
        const std::string made = fuzzsupport::TemporaryRoot();
        for (const char *part : {"/vmfs", "/vmfs/devices", "/vmfs/devices/char", "/vmfs/devices/char/mem"})
            mkdir((made + part).c_str(), 0700);
        return made;
    }();
    ForgetProcessSMBIOS();
    Zol::VNIC::ForgetProcessState();

    // The input's first byte picks its use: 0 the whole structure table,
    // anything else the formatted area of one type-42 record (as much as a
    // record holds).
    SmbiosTableBuilder::Bytes bytes(data, data + size);
    if (!bytes.empty() && bytes[0] == 0) {
        SmbiosTableBuilder table;
        table.AddRaw(SmbiosTableBuilder::Bytes(bytes.begin() + 1, bytes.end()));
        SmbiosTableBuilder::WriteFile(root, table.DeviceFile());
    } else if (!bytes.empty()) {
        SmbiosTableBuilder::Bytes fields(bytes.begin() + 1, bytes.begin() + std::min<size_t>(bytes.size(), 252));
        SmbiosTableBuilder table;
        table.Add(42, 0x0042, fields).AddEndOfTable();
        SmbiosTableBuilder::WriteFile(root, table.DeviceFile());
    } else {
        SmbiosTableBuilder::WriteFile(root, {});
    }

    const bool exists = Zol::VNIC::Exists();
    Zol::VNIC::ServiceDetails details;
    bool found = false;
    Zol::VNIC::GetServiceDetails(Zol::VNIC::SOURCE_SMBIOS, details, found);
    fuzzsupport::Check(found == exists, "a service without a record");
    if (found) {
        fuzzsupport::Check(details.format == Zol::VNIC::IP_FORMAT_IPV4, "accepted a service that is not IPv4");
        fuzzsupport::Check(Zol::VNIC::GetIPFormat(details.address.GetText()) == Zol::VNIC::IP_FORMAT_IPV4,
                           "the address does not read as IPv4", details.address.GetText());
        fuzzsupport::Check(details.port >= 1 && details.port <= 65535, "port out of range");
        fuzzsupport::Check(Zol::VNIC::GetFQDN().GetLength() <= 255, "host name longer than its length byte");
        (void)Zol::VNIC::GetHostAddress();
    }

    // The same bytes as an address text of the environment.
    const std::string text(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
    unsigned char address[16];
    switch (Zol::VNIC::GetIPFormat(text.c_str())) {
    case Zol::VNIC::IP_FORMAT_IPV4:
        fuzzsupport::Check(inet_pton(AF_INET, text.c_str(), address) == 1, "IPv4 text the probe cannot use", text);
        break;
    case Zol::VNIC::IP_FORMAT_IPV6:
        fuzzsupport::Check(inet_pton(AF_INET6, text.c_str(), address) == 1, "IPv6 text the probe cannot use", text);
        break;
    default:
        break;
    }
    return 0;
}
