/*
 * Passes tour requests to the runner of the grid concerned. Only the toggle makes a runner;
 * queries and stops merely look for one, so a grid without a runner answers no and has nothing to
 * stop.
 */
#include "video/CPatrolHost.h"

#include "video/CPatrolRunner.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoToolbarDlg.h"

namespace {

// The toolbar's tour picture follows the grid it acts on.
void FollowToolbar(const CVideoManagerDlg& mgr, const CPatrolRunner& runner)
{
    // The main toolbar shows one grid's state, so a stop on a grid other than the active one
    // leaves the picture alone. With no active grid, the first screen counts as active.
    const CVideoManagerDlg* pActive = CVideoManagerDlg::s_pActive ? CVideoManagerDlg::s_pActive
                                                                   : CVideoManagerDlg::s_aScreens[0];
    if (pActive == &mgr)
        if (CVideoToolbarDlg* pBar = CVideoToolbarDlg::Main())
            pBar->SetPatrolImage(runner.IsPatrolOn());
}

} // namespace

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
    if (CPatrolRunner* p = CPatrolRunner::Find(mgr)) {
        p->StopPatrol(nWnd);
        FollowToolbar(mgr, *p);
    }
}

void CPatrolHost::StopAllPatrol(CVideoManagerDlg& mgr)
{
    if (CPatrolRunner* p = CPatrolRunner::Find(mgr)) {
        p->StopAllPatrol();
        FollowToolbar(mgr, *p);
    }
}

bool CPatrolHost::FindPatrolWnd(const CVideoManagerDlg& mgr, const std::string& strEntry, int* pnWnd) const
{
    const CPatrolRunner* p = CPatrolRunner::Find(mgr);
    return p && p->FindPatrolWnd(strEntry, pnWnd);
}
