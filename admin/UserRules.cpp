/*
 * Applies add, modify and delete requests to the global user, group and role lists and returns a
 * message id or a cancel code. Each operation trims its texts, runs its checks in a fixed order,
 * changes the lists together with the m_shown copies, and ends in Saved. Records refer to one
 * another by name, so renames and cascading deletes must be carried through the other lists by
 * hand. The modify operations take the old name from the m_shown copy, so a record has to be shown
 * before it can be changed.
 */
#include "admin/UserRules.h"

#include "foundation/Log.h"
#include "foundation/Md5.h"

#include <algorithm>

namespace {

// Compares plain bytes instead of calling isspace, which is undefined for the negative char values
// UTF-8 text can contain.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// A user of the group (or of one of the groups) being erased is "admin":
// the administrator is never removed, not even by a cascade.
bool GroupHoldsAdmin(const std::string& strGroup)
{
    for (const _USER_INFO& u : g_lstUserInfo)
        if (u.GroupName == strGroup && u.UserName == CUserRules::ADMIN)
            return true;
    return false;
}

} // namespace

std::string CUserRules::Trim(const std::string& strText)
{
    // The kept text is the half-open range from b to e. A text of blanks only ends with b equal to
    // e and gives an empty string.
    size_t b = 0;
    size_t e = strText.size();
    while (b < e && IsBlank(strText[b]))
        ++b;
    while (e > b && IsBlank(strText[e - 1]))
        --e;
    return strText.substr(b, e - b);
}

CUserRules::Rights CUserRules::RightsOf(const _ROLE_INFO& r)
{
    // The positions here must match the indexes in SetRights; changing one side alone would swap
    // rights without any error.
    return {r.SurPTZ, r.Alarm, r.Record, r.PTZ, r.UserManager, r.HighLeve, r.TVWallMap};
}

void CUserRules::SetRights(_ROLE_INFO& r, const Rights& a)
{
    r.SurPTZ = a[0] ? 1 : 0;
    r.Alarm = a[1] ? 1 : 0;
    r.Record = a[2] ? 1 : 0;
    r.PTZ = a[3] ? 1 : 0;
    r.UserManager = a[4] ? 1 : 0;
    r.HighLeve = a[5] ? 1 : 0;
    r.TVWallMap = a[6] ? 1 : 0;
}

// The pointer leads into the list itself, so writing through it changes the stored record, and it
// is dead once that record is removed. The comparison is exact, including upper and lower case.
_USER_GROUP_INFO* CUserRules::FindGroup(const std::string& strName)
{
    for (_USER_GROUP_INFO& g : g_lstUserGroupInfo)
        if (g.GroupName == strName)
            return &g;
    return nullptr;
}

_ROLE_INFO* CUserRules::FindRole(const std::string& strName)
{
    for (_ROLE_INFO& r : g_lstRoleInfo)
        if (r.RoleName == strName)
            return &r;
    return nullptr;
}

_USER_INFO* CUserRules::FindUser(const std::string& strName)
{
    for (_USER_INFO& u : g_lstUserInfo)
        if (u.UserName == strName)
            return &u;
    return nullptr;
}

// A save function that was not set counts as a failed save. Nothing is rolled back on failure, so
// the lists then hold a change that the stored settings lack, until a later save succeeds.
int CUserRules::Saved(int nSuccess)
{
    if (m_fnSave && m_fnSave())
        return nSuccess;
    WriteLog(LOG_ALWAYS, "CUserRules: the user settings could not be saved; the change is kept in memory");
    return IDS_SAVE_FAILED;
}

// ---- groups -----------------------------------------------------------------

int CUserRules::AddGroup(const std::string& strNameIn, const std::string& strRoleIn)
{
    const std::string strName = Trim(strNameIn);
    const std::string strRole = Trim(strRoleIn);
    if (strName.empty())
        return IDS_GROUP_ADD_EMPTY;
    if (!FindRole(strRole))
        return IDS_GROUP_ADD_NO_ROLE;
    if (FindGroup(strName))
        return IDS_GROUP_EXISTS;
    _USER_GROUP_INFO g;
    g.GroupName = strName;
    g.RoleName = strRole;
    g_lstUserGroupInfo.push_back(g);
    // The new group becomes the shown one, so a ModifyGroup right after this works on it.
    m_shownGroup = g;
    WriteLog(LOG_TRACE, "CUserRules::AddGroup(): %s (%s)", strName.c_str(), strRole.c_str());
    return Saved(IDS_GROUP_ADDED);
}

int CUserRules::DeleteGroup(const std::string& strNameIn)
{
    const std::string strName = Trim(strNameIn);
    if (strName.empty())
        return IDS_GROUP_DEL_EMPTY;
    if (strName == DEFAULT)
        return IDS_GROUP_DEL_DEFAULT;
    if (!FindGroup(strName))
        return IDS_GROUP_DEL_MISSING;
    // Deleting a group deletes its users too, so a group holding the administrator is refused
    // before the question is asked.
    if (GroupHoldsAdmin(strName))
        return IDS_USER_DEL_ADMIN;
    // Asked after all the refusals and before the first change, so a cancel leaves everything as
    // it was.
    if (!Ask(IDS_GROUP_DEL_ASK))
        return ANSWER_CANCELLED;
    g_lstUserInfo.remove_if([&](const _USER_INFO& u) { return u.GroupName == strName; });
    g_lstUserGroupInfo.remove_if([&](const _USER_GROUP_INFO& g) { return g.GroupName == strName; });
    if (m_shownGroup && m_shownGroup->GroupName == strName)
        m_shownGroup.reset();
    // The shown user was erased along with its group; a copy left behind would make ModifyUser
    // look for a record that no longer exists.
    if (m_shownUser && m_shownUser->GroupName == strName)
        m_shownUser.reset();
    WriteLog(LOG_TRACE, "CUserRules::DeleteGroup(): %s", strName.c_str());
    return Saved(IDS_GROUP_DELETED);
}

int CUserRules::ModifyGroup(const std::string& strNameIn, const std::string& strRoleIn)
{
    const std::string strName = Trim(strNameIn);
    const std::string strRole = Trim(strRoleIn);
    if (!m_shownGroup)
        return IDS_GROUP_MOD_NONE;
    // A copy of the name, because m_shownGroup is overwritten further down while the old name is
    // still needed to match the shown user.
    const std::string strOld = m_shownGroup->GroupName;
    if (strName.empty())
        return IDS_GROUP_MOD_EMPTY;
    // An unchanged name skips the search; otherwise the group would find itself and a change of
    // role alone would be refused.
    if (strName != strOld && FindGroup(strName))
        return IDS_GROUP_EXISTS;
    // Testing both names keeps the default group from being edited, even in its role, and keeps
    // other groups from taking its name.
    if (strName == DEFAULT || strOld == DEFAULT)
        return IDS_GROUP_MOD_DEFAULT;
    if (!FindRole(strRole))
        return IDS_GROUP_MOD_NO_ROLE;
    // The shown group is only a copy, so the stored record is looked up again and may be gone.
    _USER_GROUP_INFO* pGroup = FindGroup(strOld);
    if (!pGroup)
        return IDS_GROUP_MOD_MISSING;
    pGroup->GroupName = strName;
    pGroup->RoleName = strRole;
    // Users carry their own copy of the group and role names. Moving group "Night" with role
    // "Guard" to "Day" with "Viewer" rewrites both names in each user of "Night"; without this
    // they would point at a group that no longer exists.
    for (_USER_INFO& u : g_lstUserInfo) {
        if (u.GroupName == strOld) {
            u.GroupName = strName;
            u.RoleName = strRole;
        }
    }
    m_shownGroup = *pGroup;
    // The shown user is a copy apart from the list, so the loop above did not reach it.
    if (m_shownUser && m_shownUser->GroupName == strOld) {
        m_shownUser->GroupName = strName;
        m_shownUser->RoleName = strRole;
    }
    WriteLog(LOG_TRACE, "CUserRules::ModifyGroup(): %s -> %s (%s)", strOld.c_str(), strName.c_str(),
             strRole.c_str());
    return Saved(IDS_GROUP_MODIFIED);
}

// ---- users ------------------------------------------------------------------

int CUserRules::AddUser(const std::string& strNameIn, const std::string& strGroupIn,
                        const std::string& strPasswordIn, const std::string& strConfirmIn)
{
    const std::string strName = Trim(strNameIn);
    const std::string strGroup = Trim(strGroupIn);
    // Passwords are trimmed like names: one made of blanks only counts as empty, and blanks at the
    // ends are not part of the digest.
    const std::string strPassword = Trim(strPasswordIn);
    const std::string strConfirm = Trim(strConfirmIn);
    if (strName.empty())
        return IDS_USER_ADD_EMPTY;
    if (strPassword.empty() || strConfirm.empty())
        return IDS_USER_ADD_NO_PSW;
    const _USER_GROUP_INFO* pGroup = FindGroup(strGroup);
    if (!pGroup)
        return IDS_USER_ADD_NO_GROUP;
    if (strPassword != strConfirm)
        return IDS_PSW_CONFIRM;
    if (FindUser(strName))
        return IDS_USER_EXISTS;
    _USER_INFO u;
    u.UserName = strName;
    u.GroupName = strGroup;
    // The role is not chosen for a user but copied from the group; ModifyGroup and ModifyRole
    // later keep this copy in step.
    u.RoleName = pGroup->RoleName;
    // Only the MD5 digest is stored, never the typed text. The flag has to be set along with it,
    // as in ModifyUser, so that the field is marked as a digest.
    u.Password = MD5HexUpper(strPassword);
    u.bPswIsDigest = true;
    g_lstUserInfo.push_back(u);
    m_shownUser = u;
    WriteLog(LOG_TRACE, "CUserRules::AddUser(): %s in %s", strName.c_str(), strGroup.c_str());
    return Saved(IDS_USER_ADDED);
}

int CUserRules::DeleteUser(const std::string& strNameIn)
{
    const std::string strName = Trim(strNameIn);
    if (strName.empty())
        return IDS_USER_DEL_EMPTY;
    // Refused no matter who is logged in. Unlike groups and roles, a user is deleted without a
    // question, since nothing else goes with it.
    if (strName == ADMIN)
        return IDS_USER_DEL_ADMIN;
    if (!FindUser(strName))
        return IDS_USER_DEL_MISSING;
    g_lstUserInfo.remove_if([&](const _USER_INFO& u) { return u.UserName == strName; });
    if (m_shownUser && m_shownUser->UserName == strName)
        m_shownUser.reset();
    WriteLog(LOG_TRACE, "CUserRules::DeleteUser(): %s", strName.c_str());
    return Saved(IDS_USER_DELETED);
}

int CUserRules::ModifyUser(const std::string& strNameIn, const std::string& strGroupIn,
                           const std::string& strPasswordIn, const std::string& strConfirmIn,
                           const std::string& strCurUser)
{
    const std::string strName = Trim(strNameIn);
    const std::string strGroup = Trim(strGroupIn);
    const std::string strPassword = Trim(strPasswordIn);
    const std::string strConfirm = Trim(strConfirmIn);
    if (!m_shownUser)
        return IDS_USER_MOD_NONE;
    const std::string strOld = m_shownUser->UserName;
    if (strName.empty())
        return IDS_USER_MOD_EMPTY;
    // Both boxes empty keep the stored password; one of them alone is an
    // unconfirmed change.
    const bool bKeepPassword = strPassword.empty() && strConfirm.empty();
    if (!bKeepPassword && (strPassword.empty() || strConfirm.empty()))
        return IDS_USER_MOD_NO_PSW;
    const _USER_GROUP_INFO* pGroup = FindGroup(strGroup);
    if (!pGroup)
        return IDS_USER_MOD_NO_GROUP;
    // Testing both names covers editing the administrator as well as renaming another user to that
    // name; either needs the administrator to be the current user.
    if ((strName == ADMIN || strOld == ADMIN) && strCurUser != ADMIN)
        return IDS_ADMIN_ONLY;
    // The administrator keeps its name and group (their controls are
    // disabled while it is shown).
    if (strOld == ADMIN && (strName != ADMIN || strGroup != m_shownUser->GroupName))
        return IDS_ADMIN_ONLY;
    if (!bKeepPassword && strPassword != strConfirm)
        return IDS_PSW_CONFIRM;
    if (strName != strOld && FindUser(strName))
        return IDS_USER_EXISTS;
    // Searched under the old name, which the list still holds until the next assignments.
    _USER_INFO* pUser = FindUser(strOld);
    if (!pUser)
        return IDS_USER_MOD_MISSING;
    pUser->UserName = strName;
    pUser->GroupName = strGroup;
    // Moving a user to another group also gives it that group's role. pGroup is still valid here
    // because this method changes only the user list.
    pUser->RoleName = pGroup->RoleName;
    // With both boxes empty the stored digest is left alone, so renaming or moving a user does not
    // touch the password.
    if (!bKeepPassword) {
        pUser->Password = MD5HexUpper(strPassword);
        pUser->bPswIsDigest = true;
    }
    // Refreshing the copy lets a second ModifyUser start from the new name.
    m_shownUser = *pUser;
    WriteLog(LOG_TRACE, "CUserRules::ModifyUser(): %s -> %s in %s%s", strOld.c_str(), strName.c_str(),
             strGroup.c_str(), bKeepPassword ? "" : ", new password");
    return Saved(IDS_USER_MODIFIED);
}

// ---- roles ------------------------------------------------------------------

int CUserRules::AddRole(const std::string& strNameIn, const Rights& rights)
{
    const std::string strName = Trim(strNameIn);
    if (strName.empty())
        return IDS_ROLE_ADD_EMPTY;
    // Names are unique because every link to a role is by name; a second role of the same name
    // could never be reached through FindRole.
    if (FindRole(strName))
        return IDS_ROLE_EXISTS;
    _ROLE_INFO r;
    r.RoleName = strName;
    SetRights(r, rights);
    g_lstRoleInfo.push_back(r);
    m_shownRole = r;
    WriteLog(LOG_TRACE, "CUserRules::AddRole(): %s", strName.c_str());
    return Saved(IDS_ROLE_ADDED);
}

int CUserRules::DeleteRole(const std::string& strNameIn)
{
    const std::string strName = Trim(strNameIn);
    if (strName.empty())
        return IDS_ROLE_DEL_EMPTY;
    if (strName == DEFAULT)
        return IDS_ROLE_DEL_DEFAULT;
    if (!FindRole(strName))
        return IDS_ROLE_DEL_MISSING;
    // Deleting a role takes its groups and their users along, so the administrator has to be
    // looked for in each group that has this role.
    for (const _USER_GROUP_INFO& g : g_lstUserGroupInfo)
        if (g.RoleName == strName && GroupHoldsAdmin(g.GroupName))
            return IDS_USER_DEL_ADMIN;
    if (!Ask(IDS_ROLE_DEL_ASK))
        return ANSWER_CANCELLED;
    // Cascades group by group: the users of a group go first, then the shown copies that belong to
    // it, then the group itself.
    for (auto it = g_lstUserGroupInfo.begin(); it != g_lstUserGroupInfo.end();) {
        if (it->RoleName != strName) {
            ++it;
            continue;
        }
        const std::string strGroup = it->GroupName;
        g_lstUserInfo.remove_if([&](const _USER_INFO& u) { return u.GroupName == strGroup; });
        if (m_shownGroup && m_shownGroup->GroupName == strGroup)
            m_shownGroup.reset();
        if (m_shownUser && m_shownUser->GroupName == strGroup)
            m_shownUser.reset();
        // erase invalidates the iterator and returns the next element, so this branch must not
        // step forward itself.
        it = g_lstUserGroupInfo.erase(it);
    }
    g_lstRoleInfo.remove_if([&](const _ROLE_INFO& r) { return r.RoleName == strName; });
    if (m_shownRole && m_shownRole->RoleName == strName)
        m_shownRole.reset();
    WriteLog(LOG_TRACE, "CUserRules::DeleteRole(): %s with its groups and users", strName.c_str());
    return Saved(IDS_ROLE_DELETED);
}

int CUserRules::ModifyRole(const std::string& strNameIn, const Rights& rights)
{
    const std::string strName = Trim(strNameIn);
    if (!m_shownRole)
        return IDS_ROLE_MOD_NONE;
    const std::string strOld = m_shownRole->RoleName;
    if (strName.empty())
        return IDS_ROLE_MOD_EMPTY;
    // Keeping the name skips the duplicate check, which allows a change of rights alone.
    if (strName != strOld && FindRole(strName))
        return IDS_ROLE_EXISTS;
    if (strName == DEFAULT || strOld == DEFAULT)
        return IDS_ROLE_MOD_DEFAULT;
    _ROLE_INFO* pRole = FindRole(strOld);
    if (!pRole)
        return IDS_ROLE_MOD_MISSING;
    pRole->RoleName = strName;
    // Rights are written to the role record only; the loops below carry over nothing but the name.
    SetRights(*pRole, rights);
    // Users and groups both hold the role's name, so both lists must follow a rename. If "Guard"
    // becomes "Watch" and one list were missed, its records would name a role that FindRole cannot
    // find.
    for (_USER_INFO& u : g_lstUserInfo)
        if (u.RoleName == strOld)
            u.RoleName = strName;
    for (_USER_GROUP_INFO& g : g_lstUserGroupInfo)
        if (g.RoleName == strOld)
            g.RoleName = strName;
    m_shownRole = *pRole;
    // The shown group and user are separate copies and need the new name too. DeleteRole and
    // ModifyRole would otherwise leave the display naming a role that the lists no longer hold.
    if (m_shownGroup && m_shownGroup->RoleName == strOld)
        m_shownGroup->RoleName = strName;
    if (m_shownUser && m_shownUser->RoleName == strOld)
        m_shownUser->RoleName = strName;
    WriteLog(LOG_TRACE, "CUserRules::ModifyRole(): %s -> %s", strOld.c_str(), strName.c_str());
    return Saved(IDS_ROLE_MODIFIED);
}
