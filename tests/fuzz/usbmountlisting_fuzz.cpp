// The host's mount listing, read for the USB mounts the controller's virtual
// floppy may be among. Whatever the listing: one candidate per line that
// mentions usb, a candidate from a line with a blank is one field (no blank,
// no line feed), a line without a blank is taken whole, and lines that do
// not mention usb change nothing.
#include "fuzzsupport.h"

#include "platform/usbmountsearch.h"

#include <cstddef>
#include <cstdint>

using fuzzsupport::Check;
using fuzzsupport::Utf8;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString listing = fuzzsupport::Text(data, size);
    const QStringList points = CUsbMountSearch::usbMountPointsFromListing(listing);
    QStringList usbLines;
    for (const QString &line : listing.split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("usb")))
            usbLines << line;
    Check(points.size() == usbLines.size(), "one candidate per usb line", Utf8(listing));
    for (int i = 0; i < points.size() && i < usbLines.size(); ++i) {
        Check(!points.at(i).contains(QLatin1Char('\n')), "a candidate holds no line feed", Utf8(listing));
        if (usbLines.at(i).contains(QLatin1Char(' ')))
            Check(!points.at(i).contains(QLatin1Char(' ')), "a field holds no blank", Utf8(listing));
        else
            Check(points.at(i) == usbLines.at(i), "a line without a blank is taken whole", Utf8(listing));
    }
    Check(CUsbMountSearch::usbMountPointsFromListing(listing + QStringLiteral("\n/dev/sda1 on /boot type vfat")) ==
              points,
          "a line without usb changes nothing", Utf8(listing));
    return 0;
}
