#include "video/CPatrolHost.h"

#include "video/CPatrolRunner.h"

void CPatrolHost::TogglePatrol(CVideoManagerDlg& mgr)
{
    CPatrolRunner::Of(mgr)->TogglePatrol();
}

bool CPatrolHost::IsPatrolOn(const CVideoManagerDlg& mgr) const
{
    const CPatrolRunner* p = CPatrolRunner::Find(mgr);
    return p && p->IsPatrolOn();
}

void CPatrolHost::StopPatrol(CVideoManagerDlg& mgr, int nWnd)
{
    if (CPatrolRunner* p = CPatrolRunner::Find(mgr))
        p->StopPatrol(nWnd);
}

void CPatrolHost::StopAllPatrol(CVideoManagerDlg& mgr)
{
    if (CPatrolRunner* p = CPatrolRunner::Find(mgr))
        p->StopAllPatrol();
}

bool CPatrolHost::FindPatrolWnd(const CVideoManagerDlg& mgr, const std::string& strEntry, int* pnWnd) const
{
    const CPatrolRunner* p = CPatrolRunner::Find(mgr);
    return p && p->FindPatrolWnd(strEntry, pnWnd);
}
