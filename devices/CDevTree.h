// CDevTree: the process-wide device-tree object. It fills the tree controls
// of every dialog with groups, devices and recorder channels, and at start-up
// wires every saved device to the media controls.
#pragma once

#include "foundation/DevInfo.h"

#include <list>

class CTravikCtrl;
class CTravikEvents;
class CSelvaneCtrl;

class CDevTree {
public:
    // The singleton, created on first use; it lives until the process ends.
    static CDevTree* GetInstance();
    virtual ~CDevTree();

    // ---- Start-up wiring (CDevTreeInit.cpp) ------------------------------
    // Wires every record of g_lstDevInfo to the media controls. UI thread.
    int Init();
    // One-shot worker: asks the cloud service whether the pending
    // peer-to-peer devices are online.
    static void CloudStatusThread(CDevTree* pThis);

    // ---- Tree builders (CDevTree.cpp) -----------------------------------

private:
    CDevTree();

    // ---- Start-up wiring state ----------------------------------------
    std::list<_DEV_INFO> m_lstCloudDev; // pending cloud devices

    // ---- Tree builder state ---------------------------------------------
};

extern CDevTree* g_pDevTree;
extern CTravikCtrl* g_pTravikCtrl;
extern CTravikEvents* g_pTravikEvents;
extern CSelvaneCtrl* g_pSelvaneCtrl;
