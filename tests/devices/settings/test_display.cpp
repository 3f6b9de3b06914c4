// What the page shows: a device record by kind, the fields that a device
// type or a visit mode sets, and the source radios' defaults.
#include "PageTestSupport.h"

#include "controls/StringTable.h"
#include "foundation/Registry.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {

using Dlg = CSettingDevInfoDlg;

// Widgets are found by object name, which is the control id in decimal, so an id passed to these
// helpers must belong to a widget of that class on the page: the result is used without a null
// check.
class DisplayTest : public PageTest {
protected:
    std::string Edit(int nId) { return m_pPage->findChild<QLineEdit*>(QString::number(nId))->text().toStdString(); }
    QComboBox* Combo(int nId) { return m_pPage->findChild<QComboBox*>(QString::number(nId)); }
    // Puts a whole combo into one string, each text followed by ";" and the current one marked
    // "*", so that one comparison covers texts, order and selection. Two entries with index 1
    // current give "UDP;TCP*;", and an empty combo gives "".
    std::string Entries(int nId)
    {
        std::string s;
        QComboBox* p = Combo(nId);
        for (int i = 0; i < p->count(); ++i)
            s += p->itemText(i).toStdString() + (i == p->currentIndex() ? "*" : "") + ";";
        return s;
    }
};

TEST_F(DisplayTest, RecordsShowByKind)
{
    // The fields up to pszDefRes go into the record; those from nTypeShown on are what the page
    // must show for it. nTypeShown is an index in the type combo, not a DEV_TYPE_ value.
    struct Case {
        const char* pszWhy;
        int nType, nGxl, nPtz, nCfg, nVideo;
        const char* pszDefRes;
        int nTypeShown;
        const char* pszStreams;
        bool bStreamEnabled;
        const char* pszVideoShown;
        const char* pszPtzShown;
    };
    // The ports differ within a recorder row so that the result tells which one was used: with PTZ
    // port 556 and configuration port 7000 the PTZ field shows 7000, but with PTZ port 0 it shows
    // 8091 although 7000 is still set. A camera's video port of 0 shows as 554, and a decoder's
    // field stays empty even with 554 in its record.
    const Case cases[] = {
        {"camera, main stream", DEV_TYPE_CAMERA, 0, 9000, 0, 0, "", 1, "Sub Stream;Main Stream*;", true, "554",
         "9000"},
        {"camera, sub stream", DEV_TYPE_CAMERA, 0, 0, 0, 600, "cif", 1, "Sub Stream*;Main Stream;", true, "600",
         "8091"},
        {"video server", DEV_TYPE_VIDEO_SERVER, 0, 9000, 0, 554, "", 0,
         "All*;Stream1;Stream2;Stream3;Stream4;Stream5;", false, "554", "9000"},
        {"decoder", DEV_TYPE_DECODER, 0, 9000, 0, 554, "", 2, "Sub Stream;Main Stream*;", false, "", "9000"},
        {"recorder shows its configuration port", DEV_TYPE_NVR, 0, 556, 7000, 555, "", 4,
         "Sub Stream;Main Stream*;", true, "555", "7000"},
        {"recorder without PTZ port", DEV_TYPE_NVR, 1, 0, 7000, 555, "", 5, "Sub Stream;Main Stream*;", true, "555",
         "8091"},
    };
    // All rows use the same page, so each display must also undo the one before: the decoder row
    // leaves the stream combo disabled and the next row expects it enabled.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhy);
        _DEV_INFO d;
        d.DevId = d.DevName = "X";
        d.IPAddr = "10.0.0.1";
        d.GroupName = "Hall";
        d.DevType = c.nType;
        d.GxlNvr = c.nGxl;
        d.PtzPort = c.nPtz;
        d.CfgPort = c.nCfg;
        d.VideoPort = c.nVideo;
        d.DefRes = c.pszDefRes;
        d.LoginName = "admin";
        d.LoginPsw = "stored";
        m_pPage->DisplayDevInfo(&d);
        EXPECT_EQ(Combo(Dlg::IDC_COMBO_DEVTYPE)->currentIndex(), c.nTypeShown);
        EXPECT_EQ(Entries(Dlg::IDC_COMBO_STREAM), c.pszStreams);
        EXPECT_EQ(Combo(Dlg::IDC_COMBO_STREAM)->isEnabled(), c.bStreamEnabled);
        EXPECT_EQ(Edit(Dlg::IDC_EDIT_VIDEOPORT), c.pszVideoShown);
        EXPECT_EQ(Edit(Dlg::IDC_EDIT_PTZPORT), c.pszPtzShown);
        EXPECT_EQ(Combo(Dlg::IDC_COMBO_GROUP)->currentText().toStdString(), "Hall");
        EXPECT_EQ(Edit(Dlg::IDC_EDIT_PASSWORD), "stored");
        EXPECT_EQ(m_pPage->m_stDevInfo.DevName, "X");
    }
    // No record: the defaults, and nothing is selected for a modify.
    m_pPage->DisplayDevInfo(nullptr);
    // The last record left 555 here, so 554 shows that the null record resets the field instead of
    // leaving it.
    EXPECT_EQ(Edit(Dlg::IDC_EDIT_VIDEOPORT), "554");
    EXPECT_EQ(Edit(Dlg::IDC_EDIT_PTZPORT), "8091");
    EXPECT_EQ(Edit(Dlg::IDC_EDIT_DEVNAME), "");
    Press(Dlg::IDC_BTN_DEV_MODIFY);
    EXPECT_EQ(Message(), LoadResString(612));
}

TEST_F(DisplayTest, DeviceTypeAndVisitModeShapeTheFields)
{
    struct Case {
        int nType;
        const char* pszVideo;
        const char* pszPtz;
        const char* pszStreams;
        const char* pszTransport;
        bool bVisitEnabled;
    };
    // The order matters. TYPE_VSS expects an empty stream combo and the row after it expects the
    // entries back; the last row leaves the visit mode enabled and "TCP" selected, which the steps
    // after the loop start from.
    const Case cases[] = {
        {Dlg::TYPE_NVR, "555", "556", "Sub Stream;Main Stream*;", "unicast;multicast;TCP*;", false},
        {Dlg::TYPE_NVR_GXL, "555", "556", "Sub Stream;Main Stream*;", "unicast;multicast;TCP*;", false},
        {Dlg::TYPE_VSS, "8899", "556", "", "unicast;multicast;TCP*;", false},
        {Dlg::TYPE_IPC, "554", "8091", "Sub Stream;Main Stream*;", "unicast;multicast;TCP*;", true},
        {Dlg::TYPE_DECODER, "", "8091", "Sub Stream;Main Stream*;", "unicast;multicast;TCP*;", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nType);
        Choose(Dlg::IDC_COMBO_DEVTYPE, c.nType);
        EXPECT_EQ(Edit(Dlg::IDC_EDIT_VIDEOPORT), c.pszVideo);
        EXPECT_EQ(Edit(Dlg::IDC_EDIT_PTZPORT), c.pszPtz);
        EXPECT_EQ(Entries(Dlg::IDC_COMBO_STREAM), c.pszStreams);
        EXPECT_EQ(Entries(Dlg::IDC_COMBO_PROTOCOL), c.pszTransport);
        EXPECT_EQ(Combo(Dlg::IDC_COMBO_VISITMOD)->isEnabled(), c.bVisitEnabled);
    }
    // Away from GXL: "TCP" stays, "multicast" becomes "UDP"; back to GXL
    // with "TCP" keeps it.
    Choose(Dlg::IDC_COMBO_VISITMOD, VISIT_RTSP);
    // The selection follows the text and not the index: "TCP" was entry 2 of three and is now
    // entry 1 of two.
    EXPECT_EQ(Entries(Dlg::IDC_COMBO_PROTOCOL), "UDP;TCP*;");
    Choose(Dlg::IDC_COMBO_VISITMOD, VISIT_GXL);
    EXPECT_EQ(Entries(Dlg::IDC_COMBO_PROTOCOL), "unicast;multicast;TCP*;");
    // Entry 1 is "multicast". Had the index been carried over, the RTSP list would select "TCP",
    // its own entry 1, instead of "UDP".
    Combo(Dlg::IDC_COMBO_PROTOCOL)->setCurrentIndex(1);
    Choose(Dlg::IDC_COMBO_VISITMOD, VISIT_RTSP);
    EXPECT_EQ(Entries(Dlg::IDC_COMBO_PROTOCOL), "UDP*;TCP;");
}

TEST_F(DisplayTest, SourceRadiosPrefillTheDefaultPasswordSetting)
{
    // The handlers are called directly, so this covers what they do to the source and the fields,
    // not the wiring of the radio buttons.
    m_pPage->OnBnClickedRadioP2p();
    EXPECT_EQ(m_pPage->m_nDevSource, Dlg::SOURCE_P2P);
    EXPECT_EQ(Edit(Dlg::IDC_EDIT_LOGIN), "admin");
    EXPECT_EQ(Edit(Dlg::IDC_EDIT_PASSWORD), "907182");
    EXPECT_FALSE(m_pPage->findChild<QLineEdit*>(QString::number(Dlg::IDC_EDIT_DEVNAME))->isEnabled());
    {
        // The block ends the registry object's life before the next handler reads the setting. The
        // writes are asserted because the password check below means nothing without them.
        CRegistry reg(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.Open(HKEY_LOCAL_MACHINE, REG_KEY_SETTINGS));
        ASSERT_TRUE(reg.Write("DefaultDevicePassword", "site-pw"));
    }
    m_pPage->OnBnClickedRadioOnvif();
    EXPECT_EQ(m_pPage->m_nDevSource, Dlg::SOURCE_ONVIF);
    EXPECT_EQ(Edit(Dlg::IDC_EDIT_PASSWORD), "site-pw");
    // The P2P source disabled this field, so the change of source has to enable it again.
    EXPECT_TRUE(m_pPage->findChild<QLineEdit*>(QString::number(Dlg::IDC_EDIT_DEVNAME))->isEnabled());
    m_pPage->OnBnClickedRadioLocal();
    EXPECT_EQ(m_pPage->m_nDevSource, Dlg::SOURCE_LOCAL);
    EXPECT_EQ(m_pPage->findChild<QLabel*>(QString::number(Dlg::IDC_ST_ADDR))->text(), ResText(572));
}

} // namespace
