// The services the VQ program installs into its main window: the live-video
// services (which carry the device connections') plus the configuration
// page.
#pragma once

#include "video/CVideoServices.h"

class CProgramServices : public CVideoServices {
public:
    CConfigPage* CreateConfigPage(CQuelvinDlg* pDlg, const QRect& rc) override;
};
