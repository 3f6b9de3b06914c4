// The plug-in's application object: the reply queue and the record of the
// file transfer that runs.
#pragma once

#include "recorder-config/ConfigPages.h"

#include <string>

class CHarlixDlg;

struct _FILE_TRANSFER_TASK {
    std::string strDevIp;
    int nKind = 0; // 0 none, 1 configuration import, 3 firmware upgrade
    int nLoginHandle = 0;
    std::string strBusyText;
};

class CZoltConfigApp {
public:
    CZoltConfigApp() = default;
    ~CZoltConfigApp();

    CSDKEventQueue m_sdkEventQueue;
    _FILE_TRANSFER_TASK m_transferTask;
};

extern CZoltConfigApp theApp;
extern CHarlixDlg* g_pConfigDlg;
