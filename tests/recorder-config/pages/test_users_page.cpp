// The users page and its add, edit and permission dialogs.
#include "PageFixture.h"

#include "recorder-config/CUserConfigDlg.h"

#include "controls/CReportCtrl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QtTest/QTest>

namespace {

// Drives the users page against a simulated recorder and checks both what the widgets show and
// what is sent. Request 2510 reads the account list and request 2530 changes it, with
// OperationType 1 for add, 2 for delete and 3 for edit. The fixture scripts the first list reply,
// opens the page and waits for that reply; tests then clear the script, so that later reads follow
// the simulator's own document. Widgets are looked up by numeric id, and replies arrive only while
// events are pumped, so checks on traffic wait first.
const std::string FOUR_ACCOUNTS =
    "<UserConfig>"
    "<Account Username=\"admin\" Password=\"123456\" LoginStat=\"1\" Status=\"1\" Email=\"\" LocalAuthority=\"111111111\" RemoteAuthority=\"1111111111\"/>"
    "<Account Username=\"guest\" Password=\"g\" LoginStat=\"2\" Status=\"0\" LocalAuthority=\"1x1\" RemoteAuthority=\"000000000\"/>"
    "<Account Username=\"op\" Password=\"o\" LoginStat=\"1\" Status=\"1\" Email=\"op@example.com\"/>"
    "<Account Username=\"0123456789012345678901234567890123456789\" Password=\"p\" LoginStat=\"3\" Status=\"1\"/>"
    "</UserConfig>";

class UsersPageTest : public PageTest {
protected:
    // Opens the page and returns once the first list reply is handled, so a test can read rows at
    // once. The ASSERT leaves only this helper, not the calling test.
    void OpenUsers(const std::string& strReply = FOUR_ACCOUNTS)
    {
        // Must come before the page is selected, because selecting it requests the list.
        m_sim.OverrideReply(2510, strReply);
        Open();
        Select(PAGE_USERS);
        m_pPage = static_cast<CUserConfigDlg*>(m_pDlg->m_pPages[PAGE_USERS]);
        m_pList = Find<CReportCtrl>(2022);
        ASSERT_TRUE(PumpUntil([&] { return m_pPage->HandledReplies() >= 1; }));
    }
    void SelectRows(std::initializer_list<int> rows)
    {
        // Row states are set one by one, so an earlier selection would otherwise remain and mix
        // with the new one.
        m_pList->clearSelection();
        for (int r : rows)
            m_pList->SetItemStates(r, ROW_SELECTED);
    }
    // Finds a child by its object name, which is the control id in decimal. It gives null when the
    // id or the type does not match, and callers use the result unchecked.
    template <class T>
    T* InDialog(QWidget* pDlg, int nId)
    {
        return pDlg->findChild<T*>(QString::number(nId));
    }
    CUserConfigDlg* m_pPage = nullptr;
    CReportCtrl* m_pList = nullptr;
};

TEST_F(UsersPageTest, RowsShowTheAccountsAndButtonsFollowTheSelection)
{
    OpenUsers();
    ASSERT_EQ(m_pList->GetItemCount(), 4);
    // LoginStat 1 reads as local, while 2 and 3 both read as remote. The last name has 40
    // characters in the reply and is cut to 31.
    const char* const rows[4][4] = {
        {"1", "admin", "本地", "启用"},
        {"2", "guest", "远程", "禁用"},
        {"3", "op", "本地", "启用"},
        {"4", "0123456789012345678901234567890", "远程", "启用"},
    };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m_pList->GetItemText(r, c).toStdString(), rows[r][c]);
    EXPECT_EQ(m_pPage->m_lstAccountInfo[3]->Username.size(), 31u);
    // The guest account has no Email attribute at all, which must read as empty text.
    EXPECT_EQ(m_pPage->m_lstAccountInfo[1]->Email, "");

    struct SCase {
        std::initializer_list<int> rows;
        bool bDelete, bEdit, bAuthority;
    };
    // The limits hold for a single selected row: admin can only be edited, and guest can only have
    // its permissions changed. With no row, or with rows 0 and 3 together, the three buttons stay
    // enabled although admin is among the rows.
    const SCase cases[] = {
        {{}, true, true, true}, {{0}, false, true, false}, {{1}, false, false, true},
        {{2}, true, true, true}, {{0, 3}, true, true, true},
    };
    for (const SCase& c : cases) {
        SelectRows(c.rows);
        EXPECT_EQ(Find<QPushButton>(2030)->isEnabled(), c.bDelete);
        EXPECT_EQ(Find<QPushButton>(2035)->isEnabled(), c.bEdit);
        EXPECT_EQ(Find<QPushButton>(2038)->isEnabled(), c.bAuthority);
    }
    // A reply whose root has no children empties the list.
    m_sim.OverrideReply(2510, "<UserConfig></UserConfig>");
    // Leaving the page and coming back makes it ask for the list again, which fetches the new
    // reply.
    Select(PAGE_TIME);
    Select(PAGE_USERS);
    EXPECT_TRUE(PumpUntil([&] { return m_pList->GetItemCount() == 0; }));
}

TEST_F(UsersPageTest, DeleteAsksAndTheRowFollowsTheRecordersVerdict)
{
    OpenUsers(m_sim.Document(2510));
    m_sim.ClearScripts();
    // The quote in the second name shows that attribute text is escaped, as the &quot; in the
    // delete request below confirms. One account is there at first, so two additions give three
    // rows.
    for (const char* pszName : {"v1", "v\"2"}) {
        Click(2024);
        auto* pAdd = m_pPage->m_pAddUserDlg;
        InDialog<QLineEdit>(pAdd, 2129)->setText(pszName);
        InDialog<QLineEdit>(pAdd, 2131)->setText("pw");
        InDialog<QLineEdit>(pAdd, 2133)->setText("pw");
        InDialog<QPushButton>(pAdd, 2025)->click();
        EXPECT_EQ(AwaitMessage(), "用户设置设置成功！");
        HideMessage();
    }
    ASSERT_EQ(m_pList->GetItemCount(), 3);
    const int nStores = m_sim.RequestCount(2530);

    // Cancelled: nothing sent.
    SelectRows({2});
    {
        // The answerer lives only in this block, so its refusal is gone before the accepting one
        // is created.
        CQuestionAnswerer no(false);
        Click(2030);
        EXPECT_EQ(no.Asked(), 1);
    }
    EXPECT_EQ(m_sim.RequestCount(2530), nStores);

    // Refused by the recorder: the row stays.
    m_sim.FailCode(2530);
    // Stays alive to the end of the test, so its count covers both the refused and the accepted
    // deletion.
    CQuestionAnswerer yes(true);
    Click(2030);
    EXPECT_EQ(AwaitMessage(), "用户设置设置失败！");
    EXPECT_EQ(m_sim.LastText(2530),
              "<UserConfig>\r\n<Account\r\nOperationType=\"2\"\r\nUsername=\"v&quot;2\"\r\n/>\r\n</UserConfig>");
    ASSERT_TRUE(PumpUntil([&] { return m_pList->GetItemCount() == 3; }));
    // The condition never holds, so this pumps events for the full limit and gives a wrongly
    // delayed removal time to show.
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(m_pList->GetItemCount(), 3);

    // Taken by the recorder: the row goes.
    HideMessage();
    // Lifts the scripted failure, so the same deletion now reaches the simulator's document.
    m_sim.ClearScripts();
    SelectRows({2});
    Click(2030);
    EXPECT_EQ(AwaitMessage(), "用户设置设置成功！");
    EXPECT_EQ(m_pList->GetItemCount(), 2);
    EXPECT_EQ(m_sim.Document(2510).find("v&quot;2"), std::string::npos);
    EXPECT_EQ(yes.Asked(), 2);
}

TEST_F(UsersPageTest, AddDialogChecksAndSendsTheNewAccount)
{
    OpenUsers(m_sim.Document(2510));
    m_sim.ClearScripts();
    struct SCase {
        const char *pszName, *pszPassword, *pszConfirm, *pszEmail;
        const char* pszNotice; // null: accepted
    };
    // The cases sit on the edges of each check: 16 characters are refused and 15 accepted, and
    // "admin" is taken while "Admin" is not, so names compare by case. The accepted rows come last
    // and add three accounts to the one already there.
    const SCase cases[] = {
        {"", "p", "p", "", "用户名和密码不能为空！"},
        {"u1", "", "", "", "用户名和密码不能为空！"},
        {"abcdefghijklmnop", "p", "p", "", "用户名最多只能为15个字符！"},
        {"admin", "p", "p", "", "创建新用户失败，用户已存在!"},
        {"u1", "p", "q", "", "两次输入的密码不一样！"},
        {"u1", "p", "p", "a@bcom", "请输入合法的Email地址，如user@example.com"},
        {"u1", "p", "p", "@b.com", "请输入合法的Email地址，如user@example.com"},
        {"u1", "p", "p", "a@b.", "请输入合法的Email地址，如user@example.com"},
        {"u1", "p", "p", "a@.b", nullptr},
        {"Admin", "p", "p", "x.y@b.c", nullptr},
        {"abcdefghijklmno", "p\"q", "p\"q", "", nullptr},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszName + std::string(" ") + c.pszEmail);
        Click(2024);
        auto* pAdd = m_pPage->m_pAddUserDlg;
        ASSERT_NE(pAdd, nullptr);
        InDialog<QLineEdit>(pAdd, 2129)->setText(QString::fromUtf8(c.pszName));
        InDialog<QLineEdit>(pAdd, 2131)->setText(c.pszPassword);
        InDialog<QLineEdit>(pAdd, 2133)->setText(c.pszConfirm);
        InDialog<QLineEdit>(pAdd, 2135)->setText(c.pszEmail);
        // Index 1 is the remote login type, sent as LoginStat 2 and shown as such in the list's
        // third column.
        InDialog<QComboBox>(pAdd, 2151)->setCurrentIndex(1);
        const int nBefore = m_sim.RequestCount(2530);
        InDialog<QPushButton>(pAdd, 2025)->click();
        // A refusal replaces the form with a notice inside the dialog. Button 2036 brings the form
        // back, and 2031 leaves without sending. isVisibleTo asks about the widget relative to the
        // dialog, whether or not the dialog itself is on screen.
        if (c.pszNotice) {
            EXPECT_EQ(InDialog<QLabel>(pAdd, 2156)->text().toStdString(), c.pszNotice);
            EXPECT_TRUE(InDialog<QPushButton>(pAdd, 2036)->isVisibleTo(pAdd));
            EXPECT_FALSE(InDialog<QLineEdit>(pAdd, 2129)->isVisibleTo(pAdd));
            InDialog<QPushButton>(pAdd, 2036)->click();
            EXPECT_TRUE(InDialog<QLineEdit>(pAdd, 2129)->isVisibleTo(pAdd));
            InDialog<QPushButton>(pAdd, 2031)->click();
            // Gives an unwanted request time to arrive before the count is compared.
            PumpUntil([] { return false; }, 30);
            EXPECT_EQ(m_sim.RequestCount(2530), nBefore);
            continue;
        }
        ASSERT_TRUE(PumpUntil([&] { return m_sim.RequestCount(2530) == nBefore + 1; }));
        EXPECT_EQ(AwaitMessage(), "用户设置设置成功！");
        HideMessage();
    }
    // The first accepted case is "u1" with "a@.b", since the refused ones sent nothing. It fixes
    // the attribute order, the line breaks and the starting permissions of a new account.
    EXPECT_EQ(m_sim.Texts(2530).front(),
              "<UserConfig>\r\n<Account\r\nOperationType=\"1\"\r\nUsername=\"u1\"\r\nPassword=\"p\"\r\nStatus=\"1\"\r\n"
              "LoginStat=\"2\"\r\nEmail=\"a@.b\"\r\nLocalAuthority=\"000000000\"\r\nRemoteAuthority=\"000000000\"\r\n/>\r\n"
              "</UserConfig>");
    EXPECT_NE(m_sim.LastText(2530).find("Password=\"p&quot;q\""), std::string::npos);
    EXPECT_EQ(m_pList->GetItemCount(), 4);
    EXPECT_EQ(m_pList->GetItemText(3, 2), "远程");
    EXPECT_NE(m_sim.Document(2510).find("Username=\"abcdefghijklmno\""), std::string::npos);
}

TEST_F(UsersPageTest, DialogsSendNothingOnceAnotherPageIsCurrent)
{
    OpenUsers(m_sim.Document(2510));
    m_sim.ClearScripts();
    // Enter hides the dialog and sends nothing.
    Click(2024);
    auto* pFirst = m_pPage->m_pAddUserDlg;
    InDialog<QLineEdit>(pFirst, 2129)->setText("enter");
    InDialog<QLineEdit>(pFirst, 2131)->setText("pw");
    InDialog<QLineEdit>(pFirst, 2133)->setText("pw");
    QTest::keyClick(InDialog<QLineEdit>(pFirst, 2133), Qt::Key_Return);
    EXPECT_FALSE(pFirst->isVisible());

    // The dialog pointer is read again after each click on add and not carried over from the
    // previous opening.
    Click(2024);
    auto* pAdd = m_pPage->m_pAddUserDlg;
    InDialog<QLineEdit>(pAdd, 2129)->setText("late");
    InDialog<QLineEdit>(pAdd, 2131)->setText("pw");
    InDialog<QLineEdit>(pAdd, 2133)->setText("pw");
    Select(PAGE_TIME);
    // Taken after the switch, so it holds the code belonging to the time page; the failed add must
    // leave it alone.
    const int nReq = m_pDlg->m_nReqCode;
    InDialog<QPushButton>(pAdd, 2025)->click();
    EXPECT_EQ(Message(), "添加用户失败！");
    EXPECT_TRUE(pAdd->isVisible());
    EXPECT_EQ(m_pDlg->m_nReqCode, nReq);
    PumpUntil([] { return false; }, 100);
    // Counts from the start of the test, so it covers both the Enter key and the late click.
    EXPECT_EQ(m_sim.RequestCount(2530), 0);
    EXPECT_EQ(m_pPage->m_lstAccountInfo.size(), 1u);
}

TEST_F(UsersPageTest, EditKeepsTheStoredPasswordUnshownAndPermissionsMapToBoxes)
{
    OpenUsers();
    m_sim.ClearScripts();
    m_sim.OverrideReply(2510, FOUR_ACCOUNTS); // keep the rows; stores go to the recorder's list
    SelectRows({2});
    Click(2035);
    auto* pEdit = m_pPage->m_pEditUserDlg;
    ASSERT_NE(pEdit, nullptr);
    EXPECT_EQ(InDialog<QLineEdit>(pEdit, 2145)->text(), "op");
    // The password box starts empty. Left empty, it keeps the stored password: the request below
    // still carries "o".
    EXPECT_TRUE(InDialog<QLineEdit>(pEdit, 2146)->text().isEmpty());
    EXPECT_EQ(InDialog<QLineEdit>(pEdit, 2146)->maxLength(), 16);
    EXPECT_EQ(InDialog<QLineEdit>(pEdit, 2148)->text(), "op@example.com");
    // Index 0 is the disabled state, sent as Status 0.
    InDialog<QComboBox>(pEdit, 2153)->setCurrentIndex(0);
    InDialog<QPushButton>(pEdit, 2299)->click();
    EXPECT_EQ(m_pList->GetItemText(2, 3), "禁用"); // at once, when the library took it
    ASSERT_TRUE(PumpUntil([&] { return m_sim.RequestCount(2530) == 1; }));
    // This account came without permission attributes, and the edit sends them back empty instead
    // of filling in zeros.
    EXPECT_EQ(m_sim.LastText(2530),
              "<UserConfig>\r\n<Account\r\nOperationType=\"3\"\r\nUsername=\"op\"\r\nPassword=\"o\"\r\nStatus=\"0\"\r\n"
              "LoginStat=\"1\"\r\nEmail=\"op@example.com\"\r\nLocalAuthority=\"\"\r\nRemoteAuthority=\"\"\r\n/>\r\n"
              "</UserConfig>");
    AwaitMessage();
    HideMessage();
    PumpUntil([] { return false; }, 200); // the recorder refused ("op" is not its own): the list is read again

    // Permissions: "1x1" checks boxes 1 and 3 only; OK sends 9 and 10 characters.
    SelectRows({1});
    Click(2038);
    auto* pAuth = m_pPage->m_pAuthorityUserDlg;
    ASSERT_NE(pAuth, nullptr);
    EXPECT_TRUE(InDialog<QCheckBox>(pAuth, 2149)->isChecked());
    EXPECT_FALSE(InDialog<QCheckBox>(pAuth, 2150)->isChecked());
    EXPECT_TRUE(InDialog<QCheckBox>(pAuth, 2152)->isChecked());
    // These boxes include the remote permissions. Guest's stored remote text has nine characters,
    // so the tenth box has none and must read as unchecked.
    for (int nId : {2165, 2166, 2167, 2168, 2169, 2171, 2173, 2175, 2178, 2180})
        EXPECT_FALSE(InDialog<QCheckBox>(pAuth, nId)->isChecked()) << nId;
    // Box 2180 is the last remote permission, so it sets the tenth character. The local text is
    // rebuilt from the boxes, which turns "1x1" into "101000000".
    InDialog<QCheckBox>(pAuth, 2180)->setChecked(true);
    InDialog<QPushButton>(pAuth, 2026)->click();
    EXPECT_EQ(m_pPage->m_lstAccountInfo[1]->RemoteAuthority, "0000000001");
    ASSERT_TRUE(PumpUntil([&] { return m_sim.RequestCount(2530) == 2; }));
    EXPECT_NE(m_sim.LastText(2530).find("LocalAuthority=\"101000000\"\r\nRemoteAuthority=\"0000000001\""),
              std::string::npos);
}

// An empty address passes because the field is optional. Otherwise text must precede the @, and a
// dot must follow it without ending the address; "a@.b" passes because nothing is required between
// the @ and the dot.
TEST(UserTexts, EmailRule)
{
    for (const char* p : {"", "a@.b", "a.b@c.d", "x@y.z"})
        EXPECT_TRUE(IsValidEmail(p)) << p;
    for (const char* p : {"a@bcom", "@b.com", "a@b.", "abc"})
        EXPECT_FALSE(IsValidEmail(p)) << p;
}

} // namespace
