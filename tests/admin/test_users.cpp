// The users sub-page: the nine operations' checks and what the lists hold
// after them, the rights a new user gets from its role, the cascades, and
// what reaches UserInfo.xml (digests only, mode 0600).
#include "admin/CSettingUserInfoDlg.h"
#include "admin/CUserListDlg.h"
#include "admin/UserRules.h"
#include "controls/StringTable.h"
#include "foundation/AppGlobals.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/LoginSession.h"
#include "foundation/Md5.h"
#include "foundation/UserInfo.h"
#include "support/DialogCheck.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace {

using R = CUserRules;

// The built-in records and one extra role, group and user.
void ResetLists()
{
    g_lstRoleInfo.clear();
    _ROLE_INFO def;
    def.RoleName = "default";
    CUserRules::SetRights(def, {1, 1, 1, 1, 1, 1, 0});
    _ROLE_INFO guard;
    guard.RoleName = "guard";
    CUserRules::SetRights(guard, {1, 0, 0, 1, 0, 0, 0});
    g_lstRoleInfo = {def, guard};
    g_lstUserGroupInfo = {{"default", "default", ""}, {"night", "guard", ""}};
    _USER_INFO admin{"admin", MD5HexUpper("907182"), "default", "default", "", true};
    _USER_INFO bob{"bob", MD5HexUpper("bob-pw"), "guard", "night", "", true};
    g_lstUserInfo = {admin, bob};
}

std::string Users()
{
    std::string s;
    for (const _USER_INFO& u : g_lstUserInfo)
        s += (s.empty() ? "" : " ") + u.UserName + "/" + u.GroupName + "/" + u.RoleName;
    return s;
}

std::string Groups()
{
    std::string s;
    for (const _USER_GROUP_INFO& g : g_lstUserGroupInfo)
        s += (s.empty() ? "" : " ") + g.GroupName + "/" + g.RoleName;
    return s;
}

std::string Roles()
{
    std::string s;
    for (const _ROLE_INFO& r : g_lstRoleInfo)
        s += (s.empty() ? "" : " ") + r.RoleName;
    return s;
}

const std::string USERS0 = "admin/default/default bob/night/guard";
const std::string GROUPS0 = "default/default night/guard";
const std::string ROLES0 = "default guard";

class UserRulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLists();
        m_rules.SetSaver([this] {
            ++m_nSaves;
            return m_bSaveOk;
        });
        m_rules.SetAsker([this](int nMsg) {
            m_lstAsked.push_back(nMsg);
            return m_bAnswerOk;
        });
    }
    void TearDown() override
    {
        g_lstUserInfo.clear();
        g_lstUserGroupInfo.clear();
        g_lstRoleInfo.clear();
    }
    CUserRules m_rules;
    int m_nSaves = 0;
    bool m_bSaveOk = true;
    bool m_bAnswerOk = true;
    std::vector<int> m_lstAsked;
};

struct SCase {
    const char* pszName;
    std::function<int(CUserRules&)> fnRun;
    int nMsg;
    std::string strUsers, strGroups, strRoles;
};

TEST_F(UserRulesTest, EachOperationAnswersWithTheFirstFailedCheckAndLeavesTheListsAsExpected)
{
    const _USER_GROUP_INFO* pNight = nullptr;
    const SCase aCases[] = {
        // add group
        {"add group empty", [](R& r) { return r.AddGroup("  ", "guard"); }, 676, USERS0, GROUPS0, ROLES0},
        {"add group no role", [](R& r) { return r.AddGroup("day", "nobody"); }, 677, USERS0, GROUPS0, ROLES0},
        {"add group exists", [](R& r) { return r.AddGroup(" night ", "guard"); }, 678, USERS0, GROUPS0, ROLES0},
        {"add group", [](R& r) { return r.AddGroup(" day ", "guard"); }, 679, USERS0, GROUPS0 + " day/guard", ROLES0},
        {"add group Default is ordinary", [](R& r) { return r.AddGroup("Default", "default"); }, 679, USERS0,
         GROUPS0 + " Default/default", ROLES0},
        // delete group
        {"del group empty", [](R& r) { return r.DeleteGroup(""); }, 680, USERS0, GROUPS0, ROLES0},
        {"del group default", [](R& r) { return r.DeleteGroup("default"); }, 719, USERS0, GROUPS0, ROLES0},
        {"del group missing", [](R& r) { return r.DeleteGroup("day"); }, 683, USERS0, GROUPS0, ROLES0},
        {"del group with its users", [](R& r) { return r.DeleteGroup(" night "); }, 682, "admin/default/default",
         "default/default", ROLES0},
        // modify group
        {"mod group none shown", [](R& r) { return r.ModifyGroup("x", "guard"); }, 684, USERS0, GROUPS0, ROLES0},
        {"mod group empty",
         [&](R& r) {
             r.SetShownGroup(pNight);
             return r.ModifyGroup(" ", "guard");
         },
         685, USERS0, GROUPS0, ROLES0},
        {"mod group to an existing name",
         [&](R& r) {
             r.SetShownGroup(pNight);
             return r.ModifyGroup("default", "guard");
         },
         678, USERS0, GROUPS0, ROLES0},
        {"mod group default",
         [&](R& r) {
             r.SetShownGroup(&g_lstUserGroupInfo.front());
             return r.ModifyGroup("default", "guard");
         },
         718, USERS0, GROUPS0, ROLES0},
        {"mod group no role",
         [&](R& r) {
             r.SetShownGroup(pNight);
             return r.ModifyGroup("night", "nobody");
         },
         686, USERS0, GROUPS0, ROLES0},
        {"mod group renames its users and gives them the role",
         [&](R& r) {
             r.SetShownGroup(pNight);
             return r.ModifyGroup(" late ", "default");
         },
         687, "admin/default/default bob/late/default", "default/default late/default", ROLES0},
        // add user
        {"add user empty", [](R& r) { return r.AddUser(" ", "night", "a", "a"); }, 689, USERS0, GROUPS0, ROLES0},
        {"add user no confirm", [](R& r) { return r.AddUser("ann", "night", "a", "  "); }, 690, USERS0, GROUPS0,
         ROLES0},
        {"add user no group", [](R& r) { return r.AddUser("ann", "day", "a", "a"); }, 691, USERS0, GROUPS0, ROLES0},
        {"add user confirm differs", [](R& r) { return r.AddUser("ann", "night", "a", "b"); }, 229, USERS0, GROUPS0,
         ROLES0},
        {"add user exists", [](R& r) { return r.AddUser(" bob ", "night", "a", "a"); }, 692, USERS0, GROUPS0,
         ROLES0},
        {"add user with trimmed passwords", [](R& r) { return r.AddUser("ann", "night", " pw ", "pw"); }, 693,
         USERS0 + " ann/night/guard", GROUPS0, ROLES0},
        // delete user
        {"del user empty", [](R& r) { return r.DeleteUser(""); }, 694, USERS0, GROUPS0, ROLES0},
        {"del user admin", [](R& r) { return r.DeleteUser(" admin "); }, 695, USERS0, GROUPS0, ROLES0},
        {"del user missing", [](R& r) { return r.DeleteUser("ann"); }, 697, USERS0, GROUPS0, ROLES0},
        {"del user trimmed", [](R& r) { return r.DeleteUser("bob "); }, 696, "admin/default/default", GROUPS0,
         ROLES0},
        // modify user
        {"mod user none shown", [](R& r) { return r.ModifyUser("bob", "night", "", "", "admin"); }, 698, USERS0,
         GROUPS0, ROLES0},
        {"mod user empty",
         [](R& r) {
             r.SetShownUser(&g_lstUserInfo.back());
             return r.ModifyUser("", "night", "", "", "admin");
         },
         699, USERS0, GROUPS0, ROLES0},
        {"mod user one password box",
         [](R& r) {
             r.SetShownUser(&g_lstUserInfo.back());
             return r.ModifyUser("bob", "night", "new", "", "admin");
         },
         700, USERS0, GROUPS0, ROLES0},
        {"mod user no group",
         [](R& r) {
             r.SetShownUser(&g_lstUserInfo.back());
             return r.ModifyUser("bob", "day", "", "", "admin");
         },
         701, USERS0, GROUPS0, ROLES0},
        {"mod admin by another user",
         [](R& r) {
             r.SetShownUser(&g_lstUserInfo.front());
             return r.ModifyUser("admin", "default", "x", "x", "bob");
         },
         715, USERS0, GROUPS0, ROLES0},
        {"mod user confirm differs",
         [](R& r) {
             r.SetShownUser(&g_lstUserInfo.back());
             return r.ModifyUser("bob", "night", "a", "b", "admin");
         },
         229, USERS0, GROUPS0, ROLES0},
        {"mod user to an existing name",
         [](R& r) {
             r.SetShownUser(&g_lstUserInfo.back());
             return r.ModifyUser("admin", "night", "", "", "admin");
         },
         692, USERS0, GROUPS0, ROLES0},
        {"mod user gone",
         [](R& r) {
             _USER_INFO ghost{"ghost", "", "guard", "night", "", true};
             r.SetShownUser(&ghost);
             return r.ModifyUser("ghost", "night", "", "", "admin");
         },
         703, USERS0, GROUPS0, ROLES0},
        {"mod user moves to a group and takes its role",
         [](R& r) {
             r.SetShownUser(&g_lstUserInfo.back());
             return r.ModifyUser(" robert ", "default", "", "", "admin");
         },
         702, "admin/default/default robert/default/default", GROUPS0, ROLES0},
        // add role
        {"add role empty", [](R& r) { return r.AddRole(" ", {}); }, 704, USERS0, GROUPS0, ROLES0},
        {"add role exists", [](R& r) { return r.AddRole(" guard", {}); }, 705, USERS0, GROUPS0, ROLES0},
        {"add role", [](R& r) { return r.AddRole("viewer ", {1}); }, 706, USERS0, GROUPS0, ROLES0 + " viewer"},
        // delete role
        {"del role empty", [](R& r) { return r.DeleteRole(""); }, 707, USERS0, GROUPS0, ROLES0},
        {"del role default", [](R& r) { return r.DeleteRole("default"); }, 716, USERS0, GROUPS0, ROLES0},
        {"del role missing", [](R& r) { return r.DeleteRole("viewer"); }, 710, USERS0, GROUPS0, ROLES0},
        {"del role with its groups and users", [](R& r) { return r.DeleteRole(" guard "); }, 709,
         "admin/default/default", "default/default", "default"},
        // modify role
        {"mod role none shown", [](R& r) { return r.ModifyRole("x", {}); }, 711, USERS0, GROUPS0, ROLES0},
        {"mod role empty",
         [](R& r) {
             r.SetShownRole(&g_lstRoleInfo.back());
             return r.ModifyRole("", {});
         },
         712, USERS0, GROUPS0, ROLES0},
        {"mod role to an existing name",
         [](R& r) {
             r.SetShownRole(&g_lstRoleInfo.back());
             return r.ModifyRole("default", {});
         },
         705, USERS0, GROUPS0, ROLES0},
        {"mod role default",
         [](R& r) {
             r.SetShownRole(&g_lstRoleInfo.front());
             return r.ModifyRole("default", {});
         },
         717, USERS0, GROUPS0, ROLES0},
        {"mod role gone",
         [](R& r) {
             _ROLE_INFO ghost;
             ghost.RoleName = "ghost";
             r.SetShownRole(&ghost);
             return r.ModifyRole("ghost", {});
         },
         714, USERS0, GROUPS0, ROLES0},
        {"mod role renames it in users and groups",
         [](R& r) {
             r.SetShownRole(&g_lstRoleInfo.back());
             return r.ModifyRole("watch", {1, 1});
         },
         713, "admin/default/default bob/night/watch", "default/default night/watch", "default watch"},
    };
    for (const SCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        ResetLists();
        pNight = &g_lstUserGroupInfo.back();
        m_rules = CUserRules();
        m_nSaves = 0;
        m_rules.SetSaver([this] {
            ++m_nSaves;
            return true;
        });
        m_rules.SetAsker([](int) { return true; });
        const int nMsg = c.fnRun(m_rules);
        EXPECT_EQ(nMsg, c.nMsg);
        EXPECT_EQ(Users(), c.strUsers);
        EXPECT_EQ(Groups(), c.strGroups);
        EXPECT_EQ(Roles(), c.strRoles);
        // Saved after a success, never after a refusal.
        const bool bSuccess = c.nMsg == 679 || c.nMsg == 682 || c.nMsg == 687 || c.nMsg == 693 || c.nMsg == 696 ||
                              c.nMsg == 702 || c.nMsg == 706 || c.nMsg == 709 || c.nMsg == 713;
        EXPECT_EQ(m_nSaves, bSuccess ? 1 : 0);
    }
}

TEST_F(UserRulesTest, PasswordsAreStoredAsDigestsAndEmptyBoxesKeepThem)
{
    ASSERT_EQ(m_rules.AddUser("ann", "night", "s3cret", "s3cret"), R::IDS_USER_ADDED);
    _USER_INFO* pAnn = R::FindUser("ann");
    ASSERT_NE(pAnn, nullptr);
    EXPECT_EQ(StoredPasswordDigest(*pAnn), MD5HexUpper("s3cret"));
    EXPECT_TRUE(CheckUserPassword(*pAnn, "s3cret"));

    // Both boxes empty keep the stored digest, also across a rename.
    m_rules.SetShownUser(pAnn);
    ASSERT_EQ(m_rules.ModifyUser("anna", "night", "", "", "admin"), R::IDS_USER_MODIFIED);
    pAnn = R::FindUser("anna");
    EXPECT_EQ(StoredPasswordDigest(*pAnn), MD5HexUpper("s3cret"));

    // The stored digest typed into the boxes is a new password of its own,
    // not the digest itself: the old password no longer logs in, and the
    // digest text does (as a password).
    const std::string strDigest = MD5HexUpper("s3cret");
    ASSERT_EQ(m_rules.ModifyUser("anna", "night", strDigest, strDigest, "admin"), R::IDS_USER_MODIFIED);
    EXPECT_EQ(StoredPasswordDigest(*pAnn), MD5HexUpper(strDigest));
    EXPECT_FALSE(CheckUserPassword(*pAnn, "s3cret"));
}

TEST_F(UserRulesTest, ASecondModifyWithoutAnotherClickFindsTheRenamedRecords)
{
    m_rules.SetShownGroup(&g_lstUserGroupInfo.back());
    EXPECT_EQ(m_rules.ModifyGroup("late", "guard"), R::IDS_GROUP_MODIFIED);
    EXPECT_EQ(m_rules.ModifyGroup("later", "default"), R::IDS_GROUP_MODIFIED);
    m_rules.SetShownRole(&g_lstRoleInfo.back());
    EXPECT_EQ(m_rules.ModifyRole("watch", {}), R::IDS_ROLE_MODIFIED);
    EXPECT_EQ(m_rules.ModifyRole("patrol", {1}), R::IDS_ROLE_MODIFIED);
    m_rules.SetShownUser(&g_lstUserInfo.back());
    EXPECT_EQ(m_rules.ModifyUser("rob", "later", "", "", "admin"), R::IDS_USER_MODIFIED);
    EXPECT_EQ(m_rules.ModifyUser("robert", "later", "", "", "admin"), R::IDS_USER_MODIFIED);
    EXPECT_EQ(Users(), "admin/default/default robert/later/default");
    EXPECT_EQ(Groups(), "default/default later/default");
    EXPECT_EQ(Roles(), "default patrol");
}

TEST_F(UserRulesTest, CascadesAskOnceAndCancelKeepsEverything)
{
    g_lstUserGroupInfo.push_back({"day", "guard", ""});
    g_lstUserInfo.push_back({"dan", "", "guard", "day", "", true});
    m_bAnswerOk = false;
    EXPECT_EQ(m_rules.DeleteRole("guard"), R::ANSWER_CANCELLED);
    EXPECT_EQ(m_nSaves, 0);
    EXPECT_EQ(Groups(), GROUPS0 + " day/guard");
    m_bAnswerOk = true;
    EXPECT_EQ(m_rules.DeleteRole("guard"), R::IDS_ROLE_DELETED);
    EXPECT_EQ(m_lstAsked, (std::vector<int>{708, 708}));
    EXPECT_EQ(Users(), "admin/default/default");
    EXPECT_EQ(Groups(), "default/default");

    // The administrator is never removed by a cascade.
    ResetLists();
    g_lstUserInfo.front().GroupName = "night";
    EXPECT_EQ(m_rules.DeleteGroup("night"), R::IDS_USER_DEL_ADMIN);
    EXPECT_EQ(m_rules.DeleteRole("guard"), R::IDS_USER_DEL_ADMIN);
    EXPECT_EQ(g_lstUserInfo.size(), 2u);
}

TEST_F(UserRulesTest, AFailedSaveIsReportedAndTheChangeStaysInMemory)
{
    m_bSaveOk = false;
    EXPECT_EQ(m_rules.AddRole("viewer", {}), R::IDS_SAVE_FAILED);
    EXPECT_EQ(Roles(), ROLES0 + " viewer");
}

// ---- the dialogs, offscreen ---------------------------------------------------

class UserPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadStringTable(LANGUAGE_ENGLISH);
        g_nLanguage = LANGUAGE_ENGLISH;
        g_szCurUser = "admin";
        if (LoadUserInfo() != 0) {
            ASSERT_EQ(LoadUserInfo(), 0);
        }
        m_pList = std::make_unique<CUserListDlg>();
        m_pEdit = std::make_unique<CSettingUserInfoDlg>();
        m_pList->SetEditor(m_pEdit.get());
        m_pEdit->SetUserList(m_pList.get());
        m_pEdit->Rules().SetAsker([this](int nMsg) {
            m_lstAsked.push_back(nMsg);
            return true;
        });
        m_pList->resize(220, 600);
        m_pEdit->resize(790, 680);
        m_pList->show();
        m_pEdit->show();
    }
    void TearDown() override
    {
        m_pEdit.reset();
        m_pList.reset();
        g_lstUserInfo.clear();
        g_lstUserGroupInfo.clear();
        g_lstRoleInfo.clear();
        g_lstLoginInfo.clear();
    }
    template <class T>
    T* Ctl(int nId)
    {
        auto* p = m_pEdit->findChild<T*>(QString::number(nId));
        EXPECT_NE(p, nullptr) << nId;
        return p;
    }
    void Type(int nId, const QString& s) { Ctl<QLineEdit>(nId)->setText(s); }
    void Choose(int nId, const QString& s)
    {
        auto* p = Ctl<QComboBox>(nId);
        p->setCurrentIndex(p->findText(s));
        ASSERT_GE(p->currentIndex(), 0) << s.toStdString();
    }
    int Press(int nId)
    {
        Ctl<QPushButton>(nId)->click();
        return m_pEdit->LastMessage();
    }
    QTreeWidgetItem* Item(QTreeWidget* pTree, const QString& s)
    {
        auto lst = pTree->findItems(s, Qt::MatchExactly | Qt::MatchRecursive);
        return lst.isEmpty() ? nullptr : lst.front();
    }
    using D = CSettingUserInfoDlg;
    CTestProgramDir m_dir;
    std::unique_ptr<CUserListDlg> m_pList;
    std::unique_ptr<CSettingUserInfoDlg> m_pEdit;
    std::vector<int> m_lstAsked;
};

TEST_F(UserPageTest, ANewUserGetsExactlyItsRolesRightsAfterTheFileIsReadAgain)
{
    Type(D::IDC_ROLE_NAME, "operator");
    // Play, PTZ and the TV wall / e-map box; the others stay off.
    for (int nId : {int(D::IDC_RIGHT_PLAY), int(D::IDC_RIGHT_PTZ), int(D::IDC_RIGHT_TVWALL_MAP)})
        Ctl<QCheckBox>(nId)->setChecked(true);
    EXPECT_EQ(Press(D::IDC_ROLE_ADD), 706);
    Type(D::IDC_GROUP_NAME, "desk");
    Choose(D::IDC_GROUP_ROLE, "operator");
    EXPECT_EQ(Press(D::IDC_GROUP_ADD), 679);
    Type(D::IDC_USER_NAME, "olga");
    Choose(D::IDC_USER_GROUP, "desk");
    Type(D::IDC_USER_PSW, "olga-Pw1");
    Type(D::IDC_USER_CONFIRM, "olga-Pw1");
    EXPECT_EQ(Press(D::IDC_USER_ADD), 693);
    EXPECT_NE(Item(m_pList->UserTree(), "olga"), nullptr);
    EXPECT_NE(Item(m_pList->RoleTree(), "operator"), nullptr);

    // The file: 0600, the digest and never the password.
    const std::string strPath = GetUserInfoPath();
    struct stat st {};
    ASSERT_EQ(stat(strPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string strFile = ReadFileText(strPath);
    EXPECT_NE(strFile.find(MD5HexUpper("olga-Pw1")), std::string::npos);
    EXPECT_EQ(strFile.find("olga-Pw1"), std::string::npos);

    g_lstUserInfo.clear();
    g_lstUserGroupInfo.clear();
    g_lstRoleInfo.clear();
    ASSERT_EQ(LoadUserInfo(), 0);
    ASSERT_EQ(CheckLocalLogin("olga", MD5HexUpper("olga-Pw1")), LOGIN_OK);
    EXPECT_EQ(g_stUserRights.SurPTZ, 1);
    EXPECT_EQ(g_stUserRights.Alarm, 0);
    EXPECT_EQ(g_stUserRights.Record, 0);
    EXPECT_EQ(g_stUserRights.PTZ, 1);
    EXPECT_EQ(g_stUserRights.UserManager, 0);
    EXPECT_EQ(g_stUserRights.HighLeve, 0);
    EXPECT_EQ(g_stUserRights.TVWallMap, 1);
    // The log names the user, never the password or its digest.
    const std::string strLog = ReadFileText(GetLogFolder() + "clientlog.txt");
    EXPECT_EQ(strLog.find("olga-Pw1"), std::string::npos);
    EXPECT_EQ(strLog.find(MD5HexUpper("olga-Pw1")), std::string::npos);
}

TEST_F(UserPageTest, DeletingARoleRemovesItsGroupsAndUsersAfterOneQuestion)
{
    Type(D::IDC_ROLE_NAME, "temp");
    EXPECT_EQ(Press(D::IDC_ROLE_ADD), 706);
    for (const char* pszGroup : {"g1", "g2"}) {
        Type(D::IDC_GROUP_NAME, pszGroup);
        Choose(D::IDC_GROUP_ROLE, "temp");
        EXPECT_EQ(Press(D::IDC_GROUP_ADD), 679);
        for (int i = 0; i < 2; ++i) {
            Type(D::IDC_USER_NAME, QString("%1-u%2").arg(pszGroup).arg(i));
            Choose(D::IDC_USER_GROUP, pszGroup);
            Type(D::IDC_USER_PSW, "pw");
            Type(D::IDC_USER_CONFIRM, "pw");
            EXPECT_EQ(Press(D::IDC_USER_ADD), 693);
        }
    }
    EXPECT_EQ(g_lstUserInfo.size(), 5u);
    m_pList->OnClickRoleTree(Item(m_pList->RoleTree(), "temp"));
    EXPECT_EQ(Press(D::IDC_ROLE_DELETE), 709);
    EXPECT_EQ(m_lstAsked, std::vector<int>{708});
    EXPECT_EQ(Users(), "admin/default/default");
    EXPECT_EQ(Groups(), "default/default");
    EXPECT_EQ(Item(m_pList->UserTree(), "g1"), nullptr);
    EXPECT_EQ(Item(m_pList->RoleTree(), "temp"), nullptr);
    EXPECT_EQ(Ctl<QComboBox>(D::IDC_USER_GROUP)->count(), 1);
    EXPECT_EQ(Ctl<QLineEdit>(D::IDC_ROLE_NAME)->text(), "");
    const std::string strFile = ReadFileText(GetUserInfoPath());
    EXPECT_EQ(strFile.find("g1-u0"), std::string::npos);
}

TEST_F(UserPageTest, TheStoredDigestNeverReachesAnEditAndAdminIsProtected)
{
    g_szCurUser = "admin";
    m_pList->OnClickUserTree(Item(m_pList->UserTree(), "admin"));
    EXPECT_EQ(Ctl<QLineEdit>(D::IDC_USER_NAME)->text(), "admin");
    EXPECT_EQ(Ctl<QLineEdit>(D::IDC_USER_PSW)->text(), "");
    EXPECT_EQ(Ctl<QLineEdit>(D::IDC_USER_CONFIRM)->text(), "");
    EXPECT_FALSE(Ctl<QLineEdit>(D::IDC_USER_NAME)->isEnabled());
    EXPECT_FALSE(Ctl<QComboBox>(D::IDC_USER_GROUP)->isEnabled());
    // Modify without touching the boxes keeps admin's password.
    const std::string strBefore = StoredPasswordDigest(*FindUserInfo("admin"));
    EXPECT_EQ(Press(D::IDC_USER_MODIFY), 702);
    EXPECT_EQ(StoredPasswordDigest(*FindUserInfo("admin")), strBefore);
    EXPECT_EQ(Press(D::IDC_USER_DELETE), 695);

    g_szCurUser = "bob";
    Type(D::IDC_USER_PSW, "x");
    Type(D::IDC_USER_CONFIRM, "x");
    EXPECT_EQ(Press(D::IDC_USER_MODIFY), 715);
    EXPECT_EQ(StoredPasswordDigest(*FindUserInfo("admin")), strBefore);

    // The built-in group and role cannot be modified or deleted.
    m_pList->OnClickUserTree(Item(m_pList->UserTree(), "default"));
    EXPECT_FALSE(Ctl<QPushButton>(D::IDC_GROUP_MODIFY)->isEnabled());
    EXPECT_FALSE(Ctl<QPushButton>(D::IDC_GROUP_DELETE)->isEnabled());
    m_pList->OnClickRoleTree(Item(m_pList->RoleTree(), "default"));
    EXPECT_FALSE(Ctl<QPushButton>(D::IDC_ROLE_DELETE)->isEnabled());
}

TEST_F(UserPageTest, TheNoticeIsSavedAndABrokenFileIsKept)
{
    Type(D::IDC_NOTICE, "Shift change at 18:00");
    EXPECT_EQ(Press(D::IDC_NOTICE_SAVE), 723);
    EXPECT_EQ(g_strDispInfo, "Shift change at 18:00");
    EXPECT_NE(ReadFileText(GetUserInfoPath()).find("Shift change at 18:00"), std::string::npos);

    // A file broken behind the program's back is kept as .bad; the change
    // is saved into a fresh file.
    WriteFileText(GetUserInfoPath(), "<UserInfo><UserList><User>");
    Type(D::IDC_ROLE_NAME, "after");
    EXPECT_EQ(Press(D::IDC_ROLE_ADD), 706);
    EXPECT_NE(ReadFileText(GetUserInfoPath()).find("after"), std::string::npos);
    bool bKept = false;
    for (const auto& e : std::filesystem::directory_iterator(m_dir.Path() + "Config"))
        bKept |= e.path().filename().string().rfind("UserInfo.xml.bad", 0) == 0;
    EXPECT_TRUE(bKept);
}

TEST_F(UserPageTest, RightsLabelsAndHintsShowTheirWholeTexts)
{
    // The page at the widths it gets on 1024 and 1366 pixel screens, in
    // both languages: every text whole, the password hint too, and the
    // rights in one row inside the role frame without overlapping.
    for (int nLanguage : {LANGUAGE_SIMPLIFIED_CHINESE, LANGUAGE_ENGLISH}) {
        LoadStringTable(nLanguage);
        g_nLanguage = nLanguage;
        for (int nWidth : {799, 1141}) {
            CSettingUserInfoDlg dlg;
            dlg.resize(nWidth, 680);
            dlg.show();
            const std::string strWhere = "language " + std::to_string(nLanguage) + ", width " + std::to_string(nWidth);
            EXPECT_THAT(TextsCutOff(&dlg), ::testing::IsEmpty()) << strWhere;
            // The hint in the empty password boxes is read whole.
            for (int nId : {D::IDC_USER_PSW, D::IDC_USER_CONFIRM}) {
                const auto* pEdit = dlg.findChild<QLineEdit*>(QString::number(nId));
                EXPECT_LE(pEdit->fontMetrics().horizontalAdvance(pEdit->placeholderText()), pEdit->width() - 8)
                    << strWhere << ": " << pEdit->placeholderText().toStdString();
            }
            const QRect rcFrame = dlg.findChild<QWidget*>(QString::number(D::IDC_FRAME_ROLE))->geometry();
            int xLast = 0;
            for (int nId : D::RIGHT_BOXES) {
                const QRect rc = dlg.findChild<QCheckBox*>(QString::number(nId))->geometry();
                EXPECT_TRUE(rcFrame.contains(rc))
                    << strWhere << ": box " << nId << " at " << rc.x() << "+" << rc.width();
                EXPECT_GE(rc.left(), xLast) << strWhere << ": box " << nId;
                xLast = rc.right() + 1;
            }
        }
    }
    LoadStringTable(LANGUAGE_ENGLISH);
    g_nLanguage = LANGUAGE_ENGLISH;
}

} // namespace
