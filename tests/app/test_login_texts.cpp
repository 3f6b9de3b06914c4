// The login window as the operator reads it, in both built-in languages and
// in its three layouts: no text cut off, no Chinese in the English window,
// Login and Cancel drawn as buttons.
#include "controls/CGdipButton.h"
#include "controls/StringTable.h"
#include "foundation/AppGlobals.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/LoginSession.h"
#include "foundation/UserInfo.h"
#include "shell/CLoginDlg.h"
#include "support/DialogCheck.h"
#include "support/TestSupport.h"

#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::IsEmpty;

namespace {

class LoginTextsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_prog.CopySkinPictures();
        ASSERT_EQ(LoadUserInfo(), -1); // the template is written
        g_nLoginType = 0;
        g_nAutoLogin = 0;
        g_bCmdAutoLogin = 0;
        SetCurUser("admin");
    }
    void TearDown() override
    {
        LoadStringTable(LANGUAGE_SIMPLIFIED_CHINESE);
        SetCurUser("");
    }

    CTestProgramDir m_prog;
};

} // namespace

TEST_F(LoginTextsTest, EveryLayoutFitsItsTextsAndShowsRealButtons)
{
    struct {
        int nMode, nFlag;
    } layouts[] = {{0, 0}, {1, 0}, {1, 1}};
    for (int nLanguage : {LANGUAGE_SIMPLIFIED_CHINESE, LANGUAGE_ENGLISH}) {
        LoadStringTable(nLanguage);
        g_nLanguage = nLanguage;
        for (const auto& l : layouts) {
            CLoginDlg dlg(nullptr, l.nMode, l.nFlag);
            dlg.OnInitDialog();
            dlg.show();
            QCoreApplication::processEvents();
            const std::string strWhere = "language " + std::to_string(nLanguage) + ", mode " + std::to_string(l.nMode) +
                                         ", flag " + std::to_string(l.nFlag);
            EXPECT_THAT(TextsCutOff(&dlg), IsEmpty()) << strWhere;
            if (nLanguage == LANGUAGE_ENGLISH) {
                EXPECT_THAT(ChineseTexts(&dlg), IsEmpty()) << strWhere;
            }
            EXPECT_THAT(ButtonsWithoutFrame(&dlg), IsEmpty()) << strWhere;
            dlg.hide();
        }
    }
    g_nLanguage = 0;
}
