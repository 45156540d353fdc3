// The PCI listing and hardware ids of controller detection: any text names
// one of the four types, and adding the lines of a newer controller's
// functions to any listing makes it one.
#include "detect/detectzol.h"
#include "fuzzsupport.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static UTIL::PciIdSet set7, set101, set100;
    static const bool built = (UTIL::BuildPciIdSets(UTIL::GetPciIdTable(), set7, set101, set100), true);
    (void)built;
    const char *text = reinterpret_cast<const char *>(data);
    const int32_t type = UTIL::ClassifyPciListing(text, size, set7, set101, set100);
    fuzzsupport::Check(type == 0 || type == 7 || type == 100 || type == 101, "type out of range");

    std::string more(text, size);
    more += "\n   Vendor ID: 0x1f7e\n   Device ID: 0x0a01\n   Device ID: 0x0a02\n   SubVendor ID: 0x1f7e\n"
            "   SubDevice ID: 0x0a04\n";
    fuzzsupport::Check(UTIL::ClassifyPciListing(more.data(), more.size(), set7, set101, set100) == 101,
                       "a complete newer controller is not found");

    const std::string id(text, strnlen(text, size));
    const int32_t hardware = UTIL::classifyHardwareId(id.c_str(), set7, set101, set100);
    fuzzsupport::Check(hardware == 0 || hardware == 7 || hardware == 100 || hardware == 101, "hardware type");
    return 0;
}
