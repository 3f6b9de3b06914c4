// The tours as live video reaches them (PatrolHost in video/VideoHost.h):
// each grid's CPatrolRunner, made on first use.
#pragma once

#include "video/VideoHost.h"

class CPatrolHost : public CPatrolHostFace {
public:
    void TogglePatrol(CVideoManagerDlg& mgr) override;
    bool IsPatrolOn(const CVideoManagerDlg& mgr) const override;
    void StopPatrol(CVideoManagerDlg& mgr, int nWnd) override;
    void StopAllPatrol(CVideoManagerDlg& mgr) override;
    bool FindPatrolWnd(const CVideoManagerDlg& mgr, const std::string& strEntry, int* pnWnd) const override;
};
