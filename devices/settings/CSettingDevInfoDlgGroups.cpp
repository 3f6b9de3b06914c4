// The device page's group editor: add, delete and rename device groups.
// Every refusal shows its message and changes nothing; every change is
// saved at once.
#include "devices/settings/CSettingDevInfoDlg.h"

#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/face/DevFaces.h"
#include "foundation/DevInfoFile.h"

#include <QLineEdit>

#include <algorithm>

namespace {
// Matches the whole name, case included, and returns a pointer into g_lstDevGroupInfo itself, so
// the rename can write through it. It is null when no group matches and dangles once that group is
// removed.
_DEV_GROUP_INFO* FindGroup(const std::string& strName)
{
    auto it = std::find_if(g_lstDevGroupInfo.begin(), g_lstDevGroupInfo.end(),
                           [&](const _DEV_GROUP_INFO& g) { return g.GroupName == strName; });
    return it == g_lstDevGroupInfo.end() ? nullptr : &*it;
}
} // namespace

// The first group with nType 1 wins; without one the first group in the list stands in, and an
// empty list gives an empty name.
std::string CSettingDevInfoDlg::GetDefaultGroupName()
{
    for (const _DEV_GROUP_INFO& g : g_lstDevGroupInfo)
        if (g.nType == 1)
            return g.GroupName;
    return g_lstDevGroupInfo.empty() ? std::string() : g_lstDevGroupInfo.front().GroupName;
}

void CSettingDevInfoDlg::OnBnClickedBtnGroupAdd()
{
    const std::string strName = Text(IDC_EDIT_GROUP_NAME).toStdString();
    if (strName.empty())
        return ShowMsg(595);
    if (FindGroup(strName))
        return ShowMsg(596);
    if (strName.find('#') != std::string::npos)
        return ShowMsg(630);
    if (!FitsDevField(strName, DevField::Text))
        return ShowMsg(595);
    // nType 0 marks an ordinary group, which the nType 1 check of the delete handler lets through.
    g_lstDevGroupInfo.push_back({strName, 0});
    RefreshGroupCombo();
    DevPage().RefreshDevTrees();
    ShowMsg(597);
    SaveDevInfo();
}

void CSettingDevInfoDlg::OnBnClickedBtnGroupDel()
{
    const std::string strName = Text(IDC_EDIT_GROUP_NAME).toStdString();
    if (strName.empty())
        return ShowMsg(599);
    _DEV_GROUP_INFO* pGroup = FindGroup(strName);
    if (!pGroup)
        return ShowMsg(602);
    // The default group receives the devices of deleted groups; deleting it
    // would leave its devices under a group that no longer exists.
    if (pGroup->nType == 1)
        return ShowMsg(1442);
    if (!DevPage().AskYesNo(this, LoadResString(600)))
        return;
    const std::string strDefault = GetDefaultGroupName();
    {
        // Devices refer to their group by its name text, so they move to the default before the
        // group goes.
        std::lock_guard lock(g_csDevInfo);
        for (_DEV_INFO& d : g_lstDevInfo)
            if (d.GroupName == strName)
                d.GroupName = strDefault;
    }
    // pGroup points at the element removed here and must not be used below.
    g_lstDevGroupInfo.remove_if([&](const _DEV_GROUP_INFO& g) { return g.GroupName == strName; });
    RefreshGroupCombo();
    DevPage().RefreshDevTrees();
    ShowMsg(601);
    SaveDevInfo();
    // With the remembered group emptied, a press on modify right after the delete stops at the
    // empty-name check with message 603.
    m_stGroupInfo = _DEV_GROUP_INFO();
    SetText(IDC_EDIT_GROUP_NAME, {});
}

void CSettingDevInfoDlg::OnBnClickedBtnGroupModify()
{
    const std::string strOld = m_stGroupInfo.GroupName;
    if (strOld.empty())
        return ShowMsg(603);
    if (strOld == "Default")
        return ShowMsg(1442);
    const std::string strNew = Text(IDC_EDIT_GROUP_NAME).toStdString();
    if (strNew.empty())
        return ShowMsg(604);
    if (strNew.find('#') != std::string::npos)
        return ShowMsg(630);
    // An unchanged name is refused here too, since the group finds itself.
    if (FindGroup(strNew))
        return ShowMsg(596);
    if (!FitsDevField(strNew, DevField::Text))
        return ShowMsg(604);
    _DEV_GROUP_INFO* pGroup = FindGroup(strOld);
    if (!pGroup)
        return ShowMsg(606);
    {
        // Records and group have to change together: a record left with the old name would belong
        // to no group.
        std::lock_guard lock(g_csDevInfo);
        for (_DEV_INFO& d : g_lstDevInfo)
            if (d.GroupName == strOld)
                d.GroupName = strNew;
    }
    pGroup->GroupName = strNew;
    RefreshGroupCombo();
    DevPage().RefreshDevTrees();
    ShowMsg(605);
    SaveDevInfo();
    // The next rename starts from this name; the old one would no longer be found.
    m_stGroupInfo.GroupName = strNew;
}
