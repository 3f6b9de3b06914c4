// The maintenance page (timed reboot, reboot, restore, configuration file,
// upgrade) and the system information page with its QR code.
#include "PageFixture.h"

#include "recorder-config/CMaintainConfigDlg.h"
#include "recorder-config/CSystemInfoConfigDlg.h"

#include <QPainter>

#include <algorithm>
#include <cctype>
#include <set>

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <fstream>

namespace {

// Runs the maintenance and system information pages against a simulated recorder and checks their
// text helpers without a window. A page test scripts the simulator, opens the window, selects a
// leaf and waits until the page's count of handled replies grows. It then clicks controls by id
// and compares the request text, the message box, the transfer task or the page timers. Scripts
// have to be set before the page sends its request, or the simulator's own answer arrives first.
// The fixture keeps the page pointer, which is usable only after Open, and a temporary directory
// for the transferred files.
class MaintainPageTest : public PageTest {
protected:
    // Waits for the page's first reply so that it cannot arrive in the middle of a test, and only
    // then changes the periods. A failed ASSERT in here leaves just this helper; the calling test
    // goes on.
    void OpenMaintain()
    {
        Open();
        Select(PAGE_MAINTAIN);
        m_pPage = static_cast<CMaintainConfigDlg*>(m_pDlg->m_pPages[PAGE_MAINTAIN]);
        ASSERT_TRUE(PumpUntil([&] { return m_pPage->HandledReplies() >= 1; }));
        m_pPage->SetPeriods(40, 60, 3000, 2000);
    }
    // The stream is a temporary, destroyed at the end of its statement, so the file is flushed and
    // closed before the path is returned. A size of 0 still creates an empty file.
    std::string WriteFile(const std::string& strName, size_t nBytes)
    {
        const std::string strPath = m_dir.path().toStdString() + "/" + strName;
        std::ofstream(strPath) << std::string(nBytes, 'f');
        return strPath;
    }
    CMaintainConfigDlg* m_pPage = nullptr;
    QTemporaryDir m_dir;
};

TEST_F(MaintainPageTest, TimedRebootRepliesAndStores)
{
    struct SCase {
        const char* pszReply;
        int nIndex;
        QTime tm;
    };
    // The rows run in order on one page, so the time carries over: 25:00 is no clock time and the
    // edit keeps 23:05 from the first row. Day 8 maps to list index 0, days such as 3 and 5 map to
    // themselves, and day 0 maps to index 8.
    const SCase cases[] = {
        {"<R Enable=\"1\" Day=\"8\" Time=\"23:05\"/>", 0, QTime(23, 5)},
        {"<R Enable=\"1\" Day=\"3\" Time=\"25:00\"/>", 3, QTime(23, 5)},
        {"<R Enable=\"0\" Day=\"0\"/>", 8, QTime(23, 5)},
        {"<R Enable=\"0\" Day=\"5\"/>", 5, QTime(23, 5)},
    };
    Open();
    // OpenMaintain is not used here because it would let an unscripted reply in before the first
    // row.
    m_pPage = static_cast<CMaintainConfigDlg*>(m_pDlg->m_pPages[PAGE_MAINTAIN]);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszReply);
        m_sim.OverrideReply(3020, c.pszReply);
        const int nBefore = m_pPage->HandledReplies();
        // Setting the tree item that is already current emits no change, so the test goes through
        // the general page to make the maintenance page ask again.
        Select(PAGE_GENERAL);
        Select(PAGE_MAINTAIN);
        ASSERT_TRUE(PumpUntil([&] { return m_pPage->HandledReplies() > nBefore; }));
        EXPECT_EQ(Find<QComboBox>(2017)->currentIndex(), c.nIndex);
        EXPECT_EQ(Find<QTimeEdit>(2321)->time(), c.tm);
    }
    m_sim.ClearScripts();
    struct SStore {
        int nIndex;
        const char* pszText;
    };
    // The same mapping backwards: index 0 sends Enable 1 with Day 8, and index 8 sends Enable 0
    // with Day 0. The time is sent even when the reboot is off.
    for (const SStore& s : {SStore{0, "<REQUEST_PARAM\r\nEnable=\"1\"\r\nDay=\"8\"\r\nTime=\"23:05\"\r\n/>"},
                            SStore{8, "<REQUEST_PARAM\r\nEnable=\"0\"\r\nDay=\"0\"\r\nTime=\"23:05\"\r\n/>"}}) {
        Find<QComboBox>(2017)->setCurrentIndex(s.nIndex);
        const int nBefore = m_sim.RequestCount(3025);
        Click(2322);
        ASSERT_TRUE(PumpUntil([&] { return m_sim.RequestCount(3025) == nBefore + 1; }));
        EXPECT_EQ(m_sim.LastText(3025), s.pszText);
        EXPECT_EQ(AwaitMessage(), "维护设置设置成功！");
        // The box has to go before the next round, or AwaitMessage would return at once with the
        // old text.
        HideMessage();
    }
}

TEST_F(MaintainPageTest, RebootAndRestoreAskFirst)
{
    OpenMaintain();
    {
        // The block ends this answerer before the one that confirms is created; with both timers
        // running, either could press its button first.
        CQuestionAnswerer no(false);
        Click(2323);
        Click(2117);
        EXPECT_EQ(no.Asked(), 2);
    }
    // The condition never holds, so events are pumped for the full 100 ms, which gives a reboot
    // request sent in spite of Cancel time to show up.
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(m_sim.RebootCount(), 0);
    m_sim.Document(2500);
    CQuestionAnswerer yes(true);
    Click(2323);
    // Message() is read without waiting, so the text has to be up when the click returns. The
    // reboot itself is seen by the simulator later and needs the event loop.
    EXPECT_EQ(Message(), "设备重启成功！");
    EXPECT_TRUE(PumpUntil([&] { return m_sim.RebootCount() == 1; }));
}

TEST_F(MaintainPageTest, ExportWritesYolpCfgAndImportTakesItBack)
{
    OpenMaintain();
    const QString strFolder = m_dir.path();
    const std::string strImport = WriteFile("in.cfg", 0);
    std::string strChosenImport;
    // The chooser stands in for the file dialogs. It captures strChosenImport by reference, so
    // assigning a new path later changes what the next import click gets.
    m_pPage->SetPathChooser([&](CMaintainConfigDlg::EChoose e) {
        return e == CMaintainConfigDlg::CHOOSE_EXPORT_FOLDER ? strFolder : QString::fromStdString(strChosenImport);
    });
    Click(2116);
    const std::string strPath = strFolder.toStdString() + "/Yolp.cfg";
    EXPECT_EQ(Message(), "所选择路径：" + QString::fromStdString(strPath));
    std::ifstream in(strPath);
    const std::string strSaved((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(strSaved.find("RecorderConfig"), std::string::npos);
    HideMessage();

    // A missing file, then the exported one.
    strChosenImport = strFolder.toStdString() + "/missing.cfg";
    Click(2115);
    EXPECT_EQ(Message(), "连接不到指定文件，请确认路径完整性!");
    HideMessage();
    strChosenImport = strPath;
    Click(2115);
    // No events are pumped between the import click and the upgrade click that follows, so the
    // first transfer is still marked as running when the second one is tried.
    EXPECT_EQ(theApp.m_transferTask.nKind, 1);
    // A second transfer while one runs is refused with the busy text.
    Click(2114);
    EXPECT_EQ(Message(), "127.0.0.1正在上传配置文件,请等待!!!");
    // The busy box is still visible, so AwaitMessage would return its text at once; the test waits
    // for the final text instead.
    ASSERT_TRUE(PumpUntil([&] { return Message() == "上传完成！"; }));
    EXPECT_EQ(theApp.m_transferTask.nKind, 0);
}

TEST_F(MaintainPageTest, UpgradeShowsProgressThenTheVersionVerdict)
{
    m_sim.SetRebootMs(200);
    m_sim.SetUpgradeProgressScript({10, 50}, 300);
    OpenMaintain();
    const std::string strFirmware = WriteFile("fw.gz", 200000);
    std::vector<int> vecShown;
    // Connected before the click so that no step is missed. valueChanged fires only when the value
    // differs, so repeated polls of the same percentage add one entry.
    QObject::connect(m_pPage->ProgressBar(), &QProgressBar::valueChanged, [&](int n) { vecShown.push_back(n); });
    Find<QLineEdit>(2249)->setText(QString::fromStdString(strFirmware));
    const std::string strOld = m_sim.SoftwareVersion();
    Click(2114);
    EXPECT_EQ(AwaitMessage(), "升级请求成功启动！");
    ASSERT_TRUE(PumpUntil([&] { return Message() == "升级成功！"; }, 20000)) << Message().toStdString();
    EXPECT_NE(m_sim.SoftwareVersion(), strOld);
    // Has to be an ASSERT: the next check takes end() - 2, which is invalid on a shorter vector.
    // The last two values, 100 then 0, show that the bar fills and is then reset.
    ASSERT_GE(vecShown.size(), 3u);
    EXPECT_EQ(std::vector<int>(vecShown.end() - 2, vecShown.end()), std::vector<int>({100, 0}));
    EXPECT_NE(std::find(vecShown.begin(), vecShown.end(), 10), vecShown.end());
    EXPECT_NE(std::find(vecShown.begin(), vecShown.end(), 50), vecShown.end());
    EXPECT_FALSE(m_pPage->Timers().IsActive(CMaintainConfigDlg::TIMER_UPGRADE_PROGRESS));
    EXPECT_FALSE(m_pPage->Timers().IsActive(CMaintainConfigDlg::TIMER_UPGRADE_VERIFY));
}

TEST_F(MaintainPageTest, UpgradeThatKeepsTheVersionFailsAndSilenceTimesOut)
{
    m_sim.SetRebootMs(200);
    m_sim.KeepVersionOnUpgrade(true);
    OpenMaintain();
    const std::string strFirmware = WriteFile("fw.gz", 1000);
    Find<QLineEdit>(2249)->setText(QString::fromStdString(strFirmware));
    Click(2114);
    // The simulator reboots but reports the same version as before, and the page takes that as a
    // failed upgrade even though the upload itself went through.
    ASSERT_TRUE(PumpUntil([&] { return Message() == "升级失败！"; }, 20000)) << Message().toStdString();
    HideMessage();

    // The recorder does not come back: past 300 s on the page's clock.
    int64_t nNow = 1000;
    // The page reads its time from nNow, so 300 s can pass without waiting. The test has to set it
    // before the second upgrade starts, since the limit is measured on this clock.
    m_pPage->SetClock([&] { return nNow; });
    m_sim.KeepVersionOnUpgrade(false);
    // Ten minutes is far beyond the 20 s waits below, so the recorder stays away for the rest of
    // the test.
    m_sim.SetRebootMs(10 * 60 * 1000);
    Click(2114);
    ASSERT_TRUE(PumpUntil([&] { return m_pPage->Timers().IsActive(CMaintainConfigDlg::TIMER_UPGRADE_VERIFY); }, 20000));
    // With the clock still at 1000 the verify timer may tick for 300 ms without a timeout. Moving
    // it to 301001 makes the elapsed time 300001 ms, one more than the limit of 300000.
    PumpUntil([] { return false; }, 300);
    EXPECT_NE(Message(), "升级超时！");
    nNow += 300001;
    ASSERT_TRUE(PumpUntil([&] { return Message() == "升级超时！"; }, 20000));
    EXPECT_FALSE(m_pPage->Timers().IsActive(CMaintainConfigDlg::TIMER_UPGRADE_VERIFY));
}

TEST_F(MaintainPageTest, FailedUploadStopsThePollAndFreesTheTransfer)
{
    m_sim.FailUpgrade(true);
    OpenMaintain();
    Find<QLineEdit>(2249)->setText(QString::fromStdString(WriteFile("fw.gz", 1000)));
    Click(2114);
    ASSERT_TRUE(PumpUntil([&] { return Message() == "上传失败！"; }, 20000));
    // While nKind is not 0 another transfer is refused, so a failed upload has to reset it just as
    // a finished one does.
    EXPECT_EQ(theApp.m_transferTask.nKind, 0);
    EXPECT_FALSE(m_pPage->Timers().IsActive(CMaintainConfigDlg::TIMER_UPGRADE_PROGRESS));
    EXPECT_FALSE(m_pPage->Timers().IsActive(CMaintainConfigDlg::TIMER_UPGRADE_VERIFY));
    EXPECT_EQ(m_pPage->ProgressBar()->value(), 0);
    // A new upgrade is taken.
    HideMessage();
    m_sim.FailUpgrade(false);
    m_sim.SetUpgradeProgressScript({10}, 2000); // the end comes later than the start's notice
    Click(2114);
    EXPECT_EQ(AwaitMessage(), "升级请求成功启动！");
}

TEST(MaintainVersion, OnlyTheSoftwareVersionCounts)
{
    std::string s;
    // On success the output runs from the attribute name to the end of the input, not just the
    // value. The result is 0 when found, -2 when the attribute is absent and -1 for a null input.
    EXPECT_EQ(CMaintainConfigDlg::ParseSoftwareVersion("a SoftwareVersion=\"V1\" b", &s), 0);
    EXPECT_EQ(s, "SoftwareVersion=\"V1\" b");
    EXPECT_EQ(CMaintainConfigDlg::ParseSoftwareVersion("none", &s), -2);
    EXPECT_EQ(CMaintainConfigDlg::ParseSoftwareVersion(nullptr, &s), -1);
    EXPECT_EQ(CMaintainConfigDlg::SoftwareVersionOf("<R SoftwareVersion=\"V2.0.3\" ReleaseTime=\"x\"/>"), "V2.0.3");
    // Only ReleaseTime differs here, and the results are equal, so a new release time alone does
    // not look like a new version.
    EXPECT_EQ(CMaintainConfigDlg::SoftwareVersionOf("<R SoftwareVersion=\"V2.0.3\" ReleaseTime=\"y\"/>"),
              CMaintainConfigDlg::SoftwareVersionOf("<R SoftwareVersion=\"V2.0.3\" ReleaseTime=\"x\"/>"));
}

// --------------------------------------------------------- system information

TEST(QrPayload, LengthAlphabetAndRoundTrip)
{
    const std::string strAlphabet = QrPayloadAlphabet();
    ASSERT_EQ(strAlphabet.size(), 64u);
    // A set drops duplicates, so a size of 64 means that the symbols are distinct. Together with
    // the check below they are exactly the letters, the digits, '-' and '_', none of which needs
    // escaping in a URL.
    EXPECT_EQ(std::set<char>(strAlphabet.begin(), strAlphabet.end()).size(), 64u);
    for (char c : strAlphabet)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << c;
    for (const std::string& strPassword : {std::string(), std::string("123456"), std::string("p@:&=?# 密码")}) {
        const std::string strCloud = "ZL0001";
        char sz[1024];
        const int n = EncodeQrPayload(strCloud.c_str(), "admin", strPassword.c_str(), sz);
        // Two symbols per byte of text plus 6 more; the 7 covers "admin:" and "@". With password
        // 123456 that is 6 + 2 * (7 + 6 + 6) = 44. size() counts bytes, so a Chinese character
        // adds more than one.
        EXPECT_EQ(n, static_cast<int>(6 + 2 * (7 + strPassword.size() + strCloud.size())));
        EXPECT_EQ(std::string(sz).size(), static_cast<size_t>(n));
        std::string strBack;
        ASSERT_TRUE(DecodeQrPayload(sz, strBack));
        EXPECT_EQ(strBack, "admin:" + strPassword + "@" + strCloud);
        // A changed symbol is noticed.
        std::string strBad = sz;
        // The replacement is 'Z', or 'q' where 'Z' already stands, so the symbol differs in either
        // case and stays within the alphabet. The decoder therefore has to notice the change
        // itself, not a foreign character.
        strBad[8] = strBad[8] == 'Z' ? 'q' : 'Z';
        EXPECT_FALSE(DecodeQrPayload(strBad, strBack));
    }
    std::string strOut;
    // Longer text is cut to 508 bytes: 6 + 2 * 508 = 1022 symbols, which with the terminator still
    // fits a 1024-byte buffer.
    EXPECT_EQ(EncodeQrPayload(std::string(600, 'x'), strOut), 6 + 2 * 508);
}

// Returns what the command writes to standard output, or an empty string if it cannot be started.
// The exit status is dropped, so callers judge by the text. A shell parses the command, so paths
// need quoting.
std::string RunCommand(const std::string& strCommand)
{
    std::string strOut;
    if (FILE* p = popen(strCommand.c_str(), "r")) {
        std::array<char, 512> buf{};
        while (fgets(buf.data(), buf.size(), p))
            strOut += buf.data();
        pclose(p);
    }
    return strOut;
}

TEST_F(PageTest, SystemInformationFillsTheFieldsAndDrawsADecodableQrCode)
{
    QTemporaryDir traceDir;
    const std::string strTrace = traceDir.path().toStdString() + "/trace.txt";
    // Set before Open so that the login and the first replies are traced too.
    setenv("ZOLT_TRACE_FILE", strTrace.c_str(), 1);
    Open();
    Select(PAGE_SYSINFO);
    auto* pPage = static_cast<CSystemInfoConfigDlg*>(m_pDlg->m_pPages[PAGE_SYSINFO]);
    ASSERT_TRUE(PumpUntil([&] { return pPage->IsQrReady(); }));
    const std::pair<int, const char*> fields[] = {
        {2021, "ZOLT-NVR8"}, {2040, "ZL0001"}, {2023, "ZS20240001"}, {2198, "8"},    {2200, "2"},
        {2202, "4"},         {2204, "1"},      {2029, "V2.0.1"},     {2034, "H1.0"}, {2037, "2024-04-01"},
    };
    for (const auto& [nId, pszText] : fields)
        EXPECT_EQ(Find<QLineEdit>(nId)->text().toStdString(), pszText) << nId;

    std::string strPayload;
    EncodeQrPayload("admin:123456@ZL0001", strPayload);
    const std::string strUrl = BuildQrText(QrDownloadSettings(), strPayload);
    EXPECT_EQ(pPage->QrText(), strUrl);
    EXPECT_EQ(strUrl.rfind("http://", 0), 0u);
    EXPECT_NE(strUrl.find("/app/get?pkg="), std::string::npos);

    // Rendered, cut at (300,305)-(550,555), read by an independent decoder.
    const QImage img = pPage->grab().toImage();
    const QImage crop = img.copy(300, 305, 250, 250);
    // 330 is 250 plus 40 on each side: a QR reader needs a light margin around the code, and the
    // crop alone may not have one.
    QImage framed(330, 330, QImage::Format_RGB32);
    framed.fill(Qt::white);
    {
        // The painter has to end before the image is saved, hence the block around it.
        QPainter p(&framed);
        p.drawImage(40, 40, crop);
    }
    QTemporaryDir dir;
    const QString strFile = dir.path() + "/qr.png";
    ASSERT_TRUE(framed.save(strFile));
    // Needs zbarimg on the path; without it the result is empty and the comparison fails. --raw
    // prints the bare content followed by a newline, which is why one is added to the expected
    // URL.
    const std::string strRead = RunCommand("zbarimg --raw -q '" + strFile.toStdString() + "' 2>/dev/null");
    EXPECT_EQ(strRead, strUrl + "\n");

    // A reply with only the cloud ID rebuilds the code with it.
    m_sim.OverrideReply(3000, "<R CloudID=\"ZL0002\"/>");
    Select(PAGE_GENERAL);
    Select(PAGE_SYSINFO);
    ASSERT_TRUE(PumpUntil([&] { return Find<QLineEdit>(2040)->text() == "ZL0002"; }));
    EncodeQrPayload("admin:123456@ZL0002", strPayload);
    EXPECT_EQ(pPage->QrText(), BuildQrText(QrDownloadSettings(), strPayload));
    // The name was not in the short reply, so the edit keeps its earlier value.
    EXPECT_EQ(Find<QLineEdit>(2021)->text(), "ZOLT-NVR8");

    // Neither the code's text nor the password reaches the trace.
    unsetenv("ZOLT_TRACE_FILE");
    std::ifstream in(strTrace);
    const std::string strTraced((std::istreambuf_iterator<char>(in)), {});
    // Shows that replies did reach the trace; on an empty file the three checks below would pass
    // without proving anything.
    EXPECT_NE(strTraced.find("CloudID"), std::string::npos);
    EXPECT_EQ(strTraced.find(strPayload), std::string::npos);
    EXPECT_EQ(strTraced.find("&code="), std::string::npos);
    EXPECT_EQ(strTraced.find("123456"), std::string::npos);
}

} // namespace
