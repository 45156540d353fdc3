#pragma once
#include "hintent/hintent.h"

// The infrastructure manager's baseline document, the one the manager puts
// its update requests into ("firmwaredriverbaselinesettings" below the
// server-settings namespace): which members the agent understands before it
// acts on a document, and the installation options the document asks for.
// Member names are matched ignoring case, and so are the texts of
// InstallType and InstallState.State.
class CBaselineDocument
{
public:
    // 0 when every member of document is understood; 1 at the first member
    // that is not, after an ERROR line naming it (for a member inside
    // InstallState, one line for it and one for InstallState). Each member
    // looked at is logged at INFO. Never throws.
    static int check(const CHIntent &document);

    // Sets the four flags of an InstallationOptions record from document:
    // all false (Rewrite, Downgrade, FirmwareOnly, SoftwareOnly), then the
    // ones the document asks for. With bothForceMembers (Downgrade and
    // Rewrite are both members of the manager's document) they follow the
    // document's Downgrade and Rewrite and ForceInstall is not used;
    // otherwise ForceInstall turns on what InstallType allows.
    static void fillInstallationOptions(const CHIntent &document, bool bothForceMembers, CHIntent &options);
};
