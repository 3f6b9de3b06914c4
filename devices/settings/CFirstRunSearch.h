// The first-run LAN search: a local login that starts without devices
// searches the network (the main window's timer 1006), shows the count-down,
// offers to move devices of other subnets into the workstation's subnet, and
// adds every new device found in one batch.
//
// The three steps work on the found list in this order: LoadSearchResults
// (the local subnet first, in result order, then the others in reverse),
// CollectOtherSubnetDevices (first pass only) and AddSearchedDevices.
// UI thread only.
#pragma once

#include "foundation/DevInfo.h"
#include "shell/Faces.h"

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

class COstrelCtrl;
class QWidget;

class CFirstRunSearch {
public:
    CFirstRunSearch();
    ~CFirstRunSearch();

    // Timer 1006: one pass as the main window runs it.
    EFirstRunSearch Run(QWidget* pMainWnd, bool bSecondPass);

    // Reads result nIndex into info; false when it cannot be read.
    using CResultReader = std::function<bool(int nIndex, _SEARCH_NET_INFO& info)>;
    // Appends one record per readable result with an address to
    // m_lstFoundDev; vecLocal are the workstation's addresses.
    int LoadSearchResults(int nCount, const CResultReader& read, const std::vector<std::string>& vecLocal);
    int LoadSearchResults(); // from the search control and the local addresses
    // Appends copies of the found records outside every local subnet.
    int CollectOtherSubnetDevices(const std::vector<std::string>& vecLocal);
    // Adds the new devices of the found list, saves the device list and
    // tells the platform. -1 when the found list is empty; else the number
    // of devices added.
    int AddSearchedDevices(QWidget* pParent);

    COstrelCtrl& SearchCtrl();
    // The count-down of each pass (10 s and 15 s).
    int m_nFirstPassSeconds = 10;
    int m_nSecondPassSeconds = 15;
    // How the address change dialog finds the free addresses (tests set
    // the prober and the pause; unset: the ping probe, 2.5 s).
    std::function<void(class CModifyIPDlg&)> m_fnPrepareModifyDlg;

    std::list<_DEV_INFO> m_lstFoundDev;
    std::list<_DEV_INFO> m_lstOtherSubnetDev;
    // The addresses of the devices the last batch took on factory
    // credentials.
    std::vector<std::string> m_lstFactoryCredentials;

private:
    std::unique_ptr<COstrelCtrl> m_pSearchCtrl;
};
