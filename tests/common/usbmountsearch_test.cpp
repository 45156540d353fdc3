// The USB mount points of a host mount listing, read as the host's own
// pipeline (the lines that mention usb, cut at blanks to the third field)
// prints them: the status command, the offline deploy and the configure
// command all see the host's USB mounts through this one reader.
#include "platform/usbmountsearch.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct ListingCase
{
    const char *name;
    const char *listing;
    QStringList points;
};

std::ostream &operator<<(std::ostream &out, const ListingCase &c)
{
    return out << c.name;
}

class UsbMountListing : public ::testing::TestWithParam<ListingCase>
{
};

TEST_P(UsbMountListing, GivesWhatCutWouldPrint)
{
    EXPECT_EQ(CUsbMountSearch::usbMountPointsFromListing(QString::fromUtf8(GetParam().listing)), GetParam().points);
}

const ListingCase kListingCases[] = {
    {"OnlyTheUsbLinesInListingOrder",
     "/dev/usb1 on /media/b type vfat (rw)\n/dev/sda1 on /boot type vfat\n/dev/usb0 on /media/a type vfat\n",
     {"/media/b", "/media/a"}},
    {"UsbAnywhereInTheLine", "none on /mnt/x type tmpfs (rw,usbfs)\n", {"/mnt/x"}},
    {"AUsbLineWithoutABlankIsTakenWhole", "usbonly\n/dev/usb0 on /media/a type vfat\n", {"usbonly", "/media/a"}},
    {"TwoBlanksMeetInAnEmptyField", "/dev/usb2  on /media/usb2\n", {"on"}},
    {"FewerThanThreeFieldsGiveAnEmptyPoint", "usb0 on\n", {""}},
    {"UsbIsMatchedAsWritten", "/dev/USB3 on /media/stick\n", {}},
    {"NoUsbLine", "/dev/sda1 on /boot type vfat\n", {}},
    {"Nothing", "", {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, UsbMountListing, ::testing::ValuesIn(kListingCases),
                         [](const ::testing::TestParamInfo<ListingCase> &info) { return std::string(info.param.name); });

} // namespace
