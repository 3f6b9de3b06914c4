// The device page as the operator reads it, in both built-in languages: no
// text cut off by its control, no Chinese left in the English page, and
// buttons that show their faces edge to edge.
#include "PageTestSupport.h"

#include "controls/CGdipButton.h"
#include "controls/StringTable.h"
#include "support/DialogCheck.h"

#include <QRadioButton>

#include <gmock/gmock.h>

using ::testing::IsEmpty;

namespace {

class TextsTest : public PageTest {
protected:
    void TearDown() override
    {
        LoadStringTable(LANGUAGE_ENGLISH);
        PageTest::TearDown();
    }
};

_DEV_INFO Recorder()
{
    _DEV_INFO r;
    r.DevName = "nvr";
    r.DevType = DEV_TYPE_NVR;
    r.IPAddr = "127.0.0.1";
    r.GroupName = "Default";
    r.PtzPort = 8091;
    return r;
}

} // namespace

TEST_F(TextsTest, EveryTextFitsAndSpeaksTheLanguage)
{
    m_dir.CopySkinPictures();
    const _DEV_INFO nvr = Recorder();
    // The page's width in a 1024-pixel window, at 1366 and at 1920 pixels.
    for (int nLanguage : {LANGUAGE_SIMPLIFIED_CHINESE, LANGUAGE_ENGLISH}) {
        LoadStringTable(nLanguage);
        CSettingDevInfoDlg page;
        page.show();
        for (int nWidth : {781, 1123, 1677}) {
            page.resize(nWidth, 667);
            QCoreApplication::processEvents();
            // The texts that change with what is shown: the recorder's
            // configuration port, the P2P source's domain label.
            for (int nStep = 0; nStep < 3; ++nStep) {
                if (nStep == 1)
                    page.DisplayDevInfo(&nvr);
                if (nStep == 2)
                    page.findChild<QRadioButton*>(QString::number(CSettingDevInfoDlg::IDC_RADIO_P2P))->click();
                const std::string strWhere = "language " + std::to_string(nLanguage) + ", width " +
                                             std::to_string(nWidth) + ", step " + std::to_string(nStep);
                EXPECT_THAT(TextsCutOff(&page), IsEmpty()) << strWhere;
                if (nLanguage == LANGUAGE_ENGLISH) {
                    EXPECT_THAT(ChineseTexts(&page), IsEmpty()) << strWhere;
                }
            }
            page.DisplayDevInfo(nullptr);
            page.findChild<QRadioButton*>(QString::number(CSettingDevInfoDlg::IDC_RADIO_LOCAL))->click();
        }
        EXPECT_THAT(ButtonsWithoutFrame(&page), IsEmpty()) << "language " << nLanguage;
    }
}
