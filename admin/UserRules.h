// The rules of the users page: adding, deleting and modifying the client's
// local users, their groups and the roles that carry the rights, on the
// lists of the settings store (g_lstUserInfo, g_lstUserGroupInfo,
// g_lstRoleInfo). No widget is touched here; the page (CSettingUserInfoDlg)
// reads its fields, calls one operation and shows the message id it gets.
//
// Every operation checks in a fixed order and answers with the string id of
// the first check that fails, changing nothing; on success it changes the
// lists, saves UserInfo.xml and answers with its success id, or with
// IDS_SAVE_FAILED when the file could not be written (the change then stays
// in memory). Names are trimmed the same way in every operation.
//
// Passwords: a typed password is stored only as its upper-case MD5 digest
// (the form UserInfo.xml keeps); the stored digest is never handed back to
// the page, and a modify with both password boxes empty keeps it. A typed
// 32-character digest is an ordinary password like any other text.
//
// The built-in records ("admin", group "default", role "default") are
// protected as the page requires; name comparisons are exact.
//
// UI thread only (the lists have no lock).
#pragma once

#include "foundation/UserInfo.h"

#include <array>
#include <functional>
#include <optional>
#include <string>

class CUserRules {
public:
    // Message ids of the operations.
    enum : int {
        IDS_PSW_CONFIRM = 229,
        IDS_GROUP_ADD_EMPTY = 676,
        IDS_GROUP_ADD_NO_ROLE = 677,
        IDS_GROUP_EXISTS = 678,
        IDS_GROUP_ADDED = 679,
        IDS_GROUP_DEL_EMPTY = 680,
        IDS_GROUP_DEL_ASK = 681,
        IDS_GROUP_DELETED = 682,
        IDS_GROUP_DEL_MISSING = 683,
        IDS_GROUP_MOD_NONE = 684,
        IDS_GROUP_MOD_EMPTY = 685,
        IDS_GROUP_MOD_NO_ROLE = 686,
        IDS_GROUP_MODIFIED = 687,
        IDS_GROUP_MOD_MISSING = 688,
        IDS_USER_ADD_EMPTY = 689,
        IDS_USER_ADD_NO_PSW = 690,
        IDS_USER_ADD_NO_GROUP = 691,
        IDS_USER_EXISTS = 692,
        IDS_USER_ADDED = 693,
        IDS_USER_DEL_EMPTY = 694,
        IDS_USER_DEL_ADMIN = 695,
        IDS_USER_DELETED = 696,
        IDS_USER_DEL_MISSING = 697,
        IDS_USER_MOD_NONE = 698,
        IDS_USER_MOD_EMPTY = 699,
        IDS_USER_MOD_NO_PSW = 700,
        IDS_USER_MOD_NO_GROUP = 701,
        IDS_USER_MODIFIED = 702,
        IDS_USER_MOD_MISSING = 703,
        IDS_ROLE_ADD_EMPTY = 704,
        IDS_ROLE_EXISTS = 705,
        IDS_ROLE_ADDED = 706,
        IDS_ROLE_DEL_EMPTY = 707,
        IDS_ROLE_DEL_ASK = 708,
        IDS_ROLE_DELETED = 709,
        IDS_ROLE_DEL_MISSING = 710,
        IDS_ROLE_MOD_NONE = 711,
        IDS_ROLE_MOD_EMPTY = 712,
        IDS_ROLE_MODIFIED = 713,
        IDS_ROLE_MOD_MISSING = 714,
        IDS_ADMIN_ONLY = 715,
        IDS_ROLE_DEL_DEFAULT = 716,
        IDS_ROLE_MOD_DEFAULT = 717,
        IDS_GROUP_MOD_DEFAULT = 718,
        IDS_GROUP_DEL_DEFAULT = 719,
        IDS_SAVED = 723,
        IDS_SAVE_FAILED = 1610,
        // A question that was answered Cancel: nothing is shown.
        ANSWER_CANCELLED = 0,
    };

    // The seven rights in the order of the role record.
    using Rights = std::array<int, 7>;
    static Rights RightsOf(const _ROLE_INFO& role);
    static void SetRights(_ROLE_INFO& role, const Rights& rights);

    // Leading and trailing white space removed.
    static std::string Trim(const std::string& strText);

    // Saves the lists; SaveUserInfo unless a test installs its own.
    void SetSaver(std::function<bool()> fn) { m_fnSave = std::move(fn); }
    // Asks the confirmation of a delete (string id); true for OK.
    void SetAsker(std::function<bool(int nMsg)> fn) { m_fnAsk = std::move(fn); }

    // ---- groups
    int AddGroup(const std::string& strName, const std::string& strRole);
    int DeleteGroup(const std::string& strName);
    int ModifyGroup(const std::string& strName, const std::string& strRole);
    // ---- users; strCurUser is the logged-in user.
    int AddUser(const std::string& strName, const std::string& strGroup, const std::string& strPassword,
                const std::string& strConfirm);
    int DeleteUser(const std::string& strName);
    int ModifyUser(const std::string& strName, const std::string& strGroup, const std::string& strPassword,
                   const std::string& strConfirm, const std::string& strCurUser);
    // ---- roles
    int AddRole(const std::string& strName, const Rights& rights);
    int DeleteRole(const std::string& strName);
    int ModifyRole(const std::string& strName, const Rights& rights);

    // ---- the records last shown (copies); their names pick the record a
    // modify changes. A successful modify refreshes its copy.
    void SetShownUser(const _USER_INFO* p) { p ? void(m_shownUser = *p) : m_shownUser.reset(); }
    void SetShownGroup(const _USER_GROUP_INFO* p) { p ? void(m_shownGroup = *p) : m_shownGroup.reset(); }
    void SetShownRole(const _ROLE_INFO* p) { p ? void(m_shownRole = *p) : m_shownRole.reset(); }
    const std::optional<_USER_INFO>& ShownUser() const { return m_shownUser; }
    const std::optional<_USER_GROUP_INFO>& ShownGroup() const { return m_shownGroup; }
    const std::optional<_ROLE_INFO>& ShownRole() const { return m_shownRole; }

    static _USER_GROUP_INFO* FindGroup(const std::string& strName);
    static _ROLE_INFO* FindRole(const std::string& strName);
    static _USER_INFO* FindUser(const std::string& strName);

    static constexpr const char* ADMIN = "admin";
    static constexpr const char* DEFAULT = "default";

private:
    int Saved(int nSuccess);
    bool Ask(int nMsg) { return m_fnAsk ? m_fnAsk(nMsg) : false; }

    std::function<bool()> m_fnSave = [] { return SaveUserInfo(); };
    std::function<bool(int)> m_fnAsk;
    std::optional<_USER_INFO> m_shownUser;
    std::optional<_USER_GROUP_INFO> m_shownGroup;
    std::optional<_ROLE_INFO> m_shownRole;
};
