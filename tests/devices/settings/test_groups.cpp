// The group editor: each press either changes the groups (and the devices'
// group names) and saves, or shows its refusal and changes nothing.
#include "PageTestSupport.h"

#include "controls/StringTable.h"
#include "foundation/DevInfoFile.h"

namespace {

using Dlg = CSettingDevInfoDlg;

// Lists the groups in their stored order with "*" after one whose nType is 1, so a comparison
// covers names, order and the default mark: {"Hall", 0}, {"Main", 1} gives "Hall;Main*;".
std::string Groups()
{
    std::string s;
    for (const _DEV_GROUP_INFO& g : g_lstDevGroupInfo)
        s += g.GroupName + (g.nType == 1 ? "*" : "") + ";";
    return s;
}

// Three devices in "Hall" give a rename or delete of that group records to carry along.
class GroupTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        std::lock_guard lock(g_csDevInfo);
        for (const char* psz : {"a", "b", "c"}) {
            _DEV_INFO d;
            d.DevId = d.DevName = psz;
            d.GroupName = "Hall";
            g_lstDevInfo.push_back(d);
        }
    }
    // Clicking a group in a tree prepares the page for it.
    void Select(const std::string& strName)
    {
        // The page is handed the address of the list's own element, hence the non-const reference.
        // A name that is not in the list selects nothing.
        for (_DEV_GROUP_INFO& g : g_lstDevGroupInfo)
            if (g.GroupName == strName)
                m_pPage->PrepareAddDevice(&g);
    }
};

TEST_F(GroupTest, PressesChangeOrRefuse)
{
    struct Step {
        const char* pszSelect; // group clicked first (nullptr: none)
        int nButton;
        const char* pszEdit;
        unsigned nMsg;
        const char* pszGroupsAfter;
    };
    // One sequence, not independent cases: each step starts from the groups the previous one left,
    // so a step cannot be moved alone. Only 597 (add), 605 (rename) and 601 (delete) change the
    // list. A rename works on the clicked group, while a delete goes by the typed name.
    const Step steps[] = {
        {nullptr, Dlg::IDC_BTN_GROUP_ADD, "", 595, "Default*;Hall;"},
        {nullptr, Dlg::IDC_BTN_GROUP_ADD, "Hall", 596, "Default*;Hall;"},
        {nullptr, Dlg::IDC_BTN_GROUP_ADD, "a#b", 630, "Default*;Hall;"},
        {nullptr, Dlg::IDC_BTN_GROUP_ADD, "hall", 597, "Default*;Hall;hall;"}, // case counts
        {nullptr, Dlg::IDC_BTN_GROUP_MODIFY, "x", 603, "Default*;Hall;hall;"},
        {"Default", Dlg::IDC_BTN_GROUP_MODIFY, "x", 1442, "Default*;Hall;hall;"},
        {"Hall", Dlg::IDC_BTN_GROUP_MODIFY, "Hall", 596, "Default*;Hall;hall;"},
        {"Hall", Dlg::IDC_BTN_GROUP_MODIFY, "", 604, "Default*;Hall;hall;"},
        {"Hall", Dlg::IDC_BTN_GROUP_MODIFY, "Lobby", 605, "Default*;Lobby;hall;"},
        {nullptr, Dlg::IDC_BTN_GROUP_DEL, "", 599, "Default*;Lobby;hall;"},
        {nullptr, Dlg::IDC_BTN_GROUP_DEL, "Nope", 602, "Default*;Lobby;hall;"},
        {nullptr, Dlg::IDC_BTN_GROUP_DEL, "Default", 1442, "Default*;Lobby;hall;"},
        {nullptr, Dlg::IDC_BTN_GROUP_DEL, "Lobby", 601, "Default*;hall;"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.nButton) + " '" + s.pszEdit + "'");
        if (s.pszSelect)
            Select(s.pszSelect);
        // Typed after the selection, so that this text is what the press finds in the field.
        Type(Dlg::IDC_EDIT_GROUP_NAME, s.pszEdit);
        ClearMessage();
        Press(s.nButton);
        EXPECT_EQ(Message(), LoadResString(s.nMsg));
        EXPECT_EQ(Groups(), s.pszGroupsAfter);
    }
    // The devices followed the rename and then the delete; the file has them.
    for (const char* psz : {"a", "b", "c"})
        EXPECT_EQ(Find(psz)->GroupName, "Default");
    const std::string strText = ReadFileText(GetDevInfoPath());
    EXPECT_EQ(strText.find("Lobby"), std::string::npos);
    // The search is case-sensitive, so "Hall" would not satisfy it; the group added as "hall" must
    // be in the file.
    EXPECT_NE(strText.find("hall"), std::string::npos);
    // After a delete no group is selected for a rename.
    Type(Dlg::IDC_EDIT_GROUP_NAME, "y");
    // The last message was 601, so 603 can only come from this press.
    Press(Dlg::IDC_BTN_GROUP_MODIFY);
    EXPECT_EQ(Message(), LoadResString(603));
}

TEST_F(GroupTest, DeleteMovesDevicesToTheMarkedDefaultAndCanBeCancelled)
{
    // The marked group is neither first nor named "Default", so the devices reach "Main" only if
    // the delete goes by the mark.
    g_lstDevGroupInfo = {{"Hall", 0}, {"Main", 1}};
    m_listHost.bAnswerYes = false;
    Type(Dlg::IDC_EDIT_GROUP_NAME, "Hall");
    Press(Dlg::IDC_BTN_GROUP_DEL);
    EXPECT_EQ(Groups(), "Hall;Main*;");
    m_listHost.bAnswerYes = true;
    // The name is not typed again: the cancelled delete must have left it in the field.
    Press(Dlg::IDC_BTN_GROUP_DEL);
    EXPECT_EQ(Groups(), "Main*;");
    for (const char* psz : {"a", "b", "c"})
        EXPECT_EQ(Find(psz)->GroupName, "Main");
}

} // namespace
