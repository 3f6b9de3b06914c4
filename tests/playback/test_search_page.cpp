// The record search page offscreen: layout, views, the by-file query and
// its pages, playing a result, the by-time view and full screen.
#include "PlaybackTestSupport.h"

#include "compat/ModuleDir.h"
#include "controls/CReportCtrl.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "playback/CPlayBackAtl.h"
#include "foundation/AppGlobals.h"
#include "foundation/DevInfo.h"
#include "devices/tree/CDeviceListDlg.h"
#include "playback/CPlayBackTollBar.h"
#include "playback/CPlaybackModule.h"
#include "playback/CSearchRecDlg.h"
#include "video/CVideoToolbarDlg.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

class SearchPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadStringTable(LANGUAGE_ENGLISH);
        g_nLanguage = LANGUAGE_ENGLISH;
        g_nLoginType = 0;
        g_nScreenWidth = 1024;
        g_nScreenHeight = 768;
        g_nLayoutHeight = 768;
        main.resize(1024, 768);
        main.show();
        page = new CSearchRecDlg(QRect(235, 91, 781, 667), &main);
        page->OnInitDialog();
        page->setGeometry(235, 91, 781, 1000); // the frame the main window offers
        page->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override { delete page; }

    QString Message() const
    {
        QLabel* p = page->MsgBox()->findChild<QLabel*>(QStringLiteral("1284"));
        return page->MsgBox()->isVisible() && p ? p->text() : QString();
    }
    template <class T>
    T* Ctl(int nId) const
    {
        return page->findChild<T*>(QString::number(nId));
    }
    CReportCtrl* List() const { return Ctl<CReportCtrl>(CSearchRecDlg::IDC_LIST); }
    QString Status() const { return Ctl<QLabel>(CSearchRecDlg::IDC_STATUS)->text(); }
    void SetRange(const QDateTime& a, const QDateTime& b)
    {
        Ctl<QDateTimeEdit>(CSearchRecDlg::IDC_START)->setDateTime(a);
        Ctl<QDateTimeEdit>(CSearchRecDlg::IDC_END)->setDateTime(b);
    }
    // Query, and the worker's answer.
    void Query()
    {
        Ctl<QPushButton>(CSearchRecDlg::IDC_QUERY)->click();
        ASSERT_TRUE(PumpUntil([this] { return !page->IsSearching(); }));
    }

    CTestProgramDir progDir;
    CRecTreeFixture tree;
    QWidget main;
    CSearchRecDlg* page = nullptr;
    _DEV_INFO cam = MakeDev("Gate", "127.0.1.1");
};

TEST_F(SearchPage, PageRectAndGrids)
{
    page->SetPageRect(false);
    EXPECT_EQ(page->PageRect(), QRect(235, 91, 1016 - 235, 758 - 91));
    EXPECT_EQ(page->geometry(), page->PageRect());
    const int W = page->width();
    const int PH = page->PageRect().height() - 360;
    struct Case {
        int nCount;
        int nPane;
        QRect rc;
    } const cases[] = {
        {4, 0, QRect(3, 3, W / 2, PH / 2 - 2)},
        {4, 3, QRect(W / 2 + 8, PH / 2 + 5, (W - 22) / 2, PH / 2 - 2)},
        {9, 4, QRect(W / 3 + 2, PH / 3 + 2, W / 3 - 4, PH / 3 - 4)},
        {25, 24, QRect(4 * (W / 5) + 2, 4 * (PH / 5) + 2, W / 5 - 4, PH / 5 - 4)},
    };
    for (const Case& c : cases) {
        page->SetPaneCount(c.nCount);
        QWidget* pPane = page->GetPane(c.nPane)->GetWindow();
        EXPECT_EQ(pPane->geometry(), c.rc) << c.nCount << " panes, pane " << c.nPane;
        EXPECT_TRUE(pPane->isVisible());
        EXPECT_FALSE(page->GetPane(c.nCount)->GetWindow()->isVisible());
    }
    // The time line: 494 px, 18 rows.
    page->OnBnClickedBtnTimePlayback();
    EXPECT_EQ(page->TimeLine()->height(), 494);
    EXPECT_EQ(page->TimeLine()->RowCount(), 18);
}

// The time line in the by-time view with the side panel shown: its width is
// counted from the whole page width, the scroll bar lying over the edge.
TEST_F(SearchPage, TimeLineSpansThePageLessTwelvePixels)
{
    struct Case {
        int nScreenW, nScreenH;
        bool bWholeScreen;
        QRect rcPage;
        QRect rcTimeLine;
    } const cases[] = {
        {1024, 768, false, QRect(235, 91, 781, 667), QRect(3, 410, 769, 494)},
        {1280, 1024, true, QRect(235, 108, 1037, 906), QRect(3, 649, 1025, 494)},
        {1920, 1080, true, QRect(235, 112, 1677, 958), QRect(3, 701, 1665, 494)},
    };
    page->OnBnClickedBtnTimePlayback();
    for (const Case& c : cases) {
        g_nScreenWidth = c.nScreenW;
        g_nScreenHeight = c.nScreenH;
        g_nLayoutHeight = c.nScreenH;
        main.resize(c.nScreenW, c.nScreenH);
        page->SetPageRect(c.bWholeScreen);
        QCoreApplication::processEvents();
        EXPECT_EQ(page->geometry(), c.rcPage) << c.nScreenW << "x" << c.nScreenH;
        EXPECT_EQ(page->TimeLine()->geometry(), c.rcTimeLine) << c.nScreenW << "x" << c.nScreenH;
    }
}

TEST_F(SearchPage, PaneCountSelectionAndFrames)
{
    page->SetPaneCount(9);
    page->OnMouseEvent(CSearchRecDlg::PANE_ID_BASE + 7, 0x0202, 1, 1);
    EXPECT_EQ(page->SelPane(), 7);
    page->SetPaneCount(9);
    EXPECT_EQ(page->SelPane(), 7);
    page->SetPaneCount(4);
    EXPECT_EQ(page->SelPane(), 0);
    EXPECT_EQ(page->PaneFrameRect(36), QRect());
    EXPECT_EQ(page->PaneFrameRect(0), page->GetPane(0)->GetWindow()->geometry().adjusted(-1, -1, 1, 1));
    // The frame of the selected pane is red on the page.
    QImage img = page->grab().toImage();
    const QRect rc = page->PaneFrameRect(0);
    EXPECT_EQ(QColor(img.pixel(rc.left() + 20, rc.top())), QColor(255, 0, 0));
    const QRect rc1 = page->PaneFrameRect(1);
    EXPECT_EQ(QColor(img.pixel(rc1.left() + 20, rc1.top())), QColor(236, 233, 216));
}

TEST_F(SearchPage, QueryRefusalsKeepTheList)
{
    Query();
    EXPECT_EQ(Message(), ResText(485));
    AddScheme(tree.Root(), {cam});
    for (int i = 0; i < 3; ++i)
        WriteSizedFile(tree.DayFile("Gate", "Schedule", 2024, 3, 5, QString::asprintf("08%02d00-vv-1.mp4", i).toStdString()), 10);
    page->SetSearchDevInfo(&cam);
    EXPECT_EQ(Ctl<QLabel>(CSearchRecDlg::IDC_DEVNAME)->text(), "Gate");
    SetRange(QDateTime(QDate(2024, 3, 5), QTime(0, 0)), QDateTime(QDate(2024, 3, 5), QTime(23, 59, 59)));
    Query();
    ASSERT_EQ(List()->GetItemCount(), 3);
    // Start one second after the end: 491, and the list stays.
    SetRange(QDateTime(QDate(2024, 3, 5), QTime(10, 0, 1)), QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0)));
    Query();
    EXPECT_EQ(Message(), ResText(491));
    EXPECT_EQ(List()->GetItemCount(), 3);
    // Sizes that are no numbers: a clear message, the list stays.
    SetRange(QDateTime(QDate(2024, 3, 5), QTime(0, 0)), QDateTime(QDate(2024, 3, 5), QTime(23, 59, 59)));
    Ctl<QLineEdit>(CSearchRecDlg::IDC_MINSIZE)->setText("ten");
    Query();
    EXPECT_EQ(Message(), ResText(1630));
    EXPECT_EQ(List()->GetItemCount(), 3);
    // A device no scheme holds.
    Ctl<QLineEdit>(CSearchRecDlg::IDC_MINSIZE)->setText("-1");
    const _DEV_INFO other = MakeDev("Nobody", "127.0.1.9");
    page->SetSearchDevInfo(&other);
    Query();
    EXPECT_EQ(Message(), ResText(492));
    EXPECT_EQ(Status(), QString());
}

TEST_F(SearchPage, TwentyOneResultsMakeTwoPages)
{
    AddScheme(tree.Root(), {cam});
    for (int i = 0; i < 21; ++i)
        WriteSizedFile(tree.DayFile("Gate", "Schedule", 2024, 3, 5, QString::asprintf("08%02d00-vv-1.mp4", i).toStdString()), 10);
    page->SetSearchDevInfo(&cam);
    SetRange(QDateTime(QDate(2024, 3, 5), QTime(0, 0)), QDateTime(QDate(2024, 3, 5), QTime(23, 59, 59)));
    Query();
    auto* pPre = Ctl<QPushButton>(CSearchRecDlg::IDC_PREPAGE);
    auto* pNext = Ctl<QPushButton>(CSearchRecDlg::IDC_NEXTPAGE);
    EXPECT_EQ(List()->GetItemCount(), 20);
    EXPECT_EQ(Status(), "Total 2 Pages, Current Page 1 Pages");
    EXPECT_TRUE(pNext->isEnabled());
    EXPECT_FALSE(pPre->isEnabled());
    pNext->click();
    EXPECT_EQ(List()->GetItemCount(), 1);
    EXPECT_EQ(Status(), "Total 2 Pages, Current Page 2 Pages");
    EXPECT_FALSE(pNext->isEnabled());
    EXPECT_TRUE(pPre->isEnabled());
    pPre->click();
    EXPECT_EQ(List()->GetItemCount(), 20);
    EXPECT_FALSE(pPre->isEnabled());
    // Exactly 20: one page, neither button.
    std::filesystem::remove(tree.DayFile("Gate", "Schedule", 2024, 3, 5, "082000-vv-1.mp4"));
    Query();
    EXPECT_EQ(Status(), "Total 1 Pages, Current Page 1 Pages");
    EXPECT_FALSE(pNext->isEnabled());
    EXPECT_FALSE(pPre->isEnabled());
    // Nothing found.
    SetRange(QDateTime(QDate(2024, 3, 6), QTime(0, 0)), QDateTime(QDate(2024, 3, 6), QTime(23, 59, 59)));
    Query();
    EXPECT_EQ(Message(), ResText(489));
    EXPECT_EQ(List()->GetItemCount(), 0);
}

TEST_F(SearchPage, DoubleClickPlaysInTheSelectedIdlePane)
{
    AddScheme(tree.Root(), {cam});
    const std::string strFile = tree.DayFile("Gate", "Schedule", 2024, 3, 5, "080000-vv-1.mp4");
    ASSERT_TRUE(WriteMp4OfSeconds(strFile, 30, false));
    page->SetSearchDevInfo(&cam);
    SetRange(QDateTime(QDate(2024, 3, 5), QTime(0, 0)), QDateTime(QDate(2024, 3, 5), QTime(23, 59, 59)));
    Query();
    ASSERT_EQ(List()->GetItemCount(), 1);
    page->OnMouseEvent(CSearchRecDlg::PANE_ID_BASE + 2, 0x0202, 1, 1);
    page->OnNMDblclkListRecFile(0);
    EXPECT_TRUE(page->GetPane(2)->IsPlaying());
    EXPECT_EQ(page->PaneFile(2), strFile);
    EXPECT_EQ(page->PaneListRow(2), 0);
    EXPECT_TRUE(page->IsTimerActive(CSearchRecDlg::TIMER_PLAY_STATUS));
    page->OnTimer(CSearchRecDlg::TIMER_PLAY_STATUS);
    EXPECT_EQ(List()->GetItemText(0, 3), "Window3:Playing...");
    // The selected pane plays now: the next double click takes the first idle one.
    page->OnNMDblclkListRecFile(0);
    EXPECT_EQ(page->PaneFile(0), strFile);
    page->StopAllPlayback();
    EXPECT_FALSE(page->GetPane(2)->IsPlaying());
    page->DestroyPanes();
    EXPECT_EQ(page->GetPane(0), nullptr);
}

TEST_F(SearchPage, ByTimeViewDrawsTheDayAndPlaysIt)
{
    AddScheme(tree.Root(), {cam});
    ASSERT_TRUE(WriteMp4OfSeconds(tree.DayFile("Gate", "Schedule", 2024, 3, 5, "100000-vv-1.mp4"), 130, false));
    WriteAviOfSeconds(tree.DayFile("Gate", "Motion", 2024, 3, 5, "120000-vv-1.avi"), 60);
    page->OnBnClickedBtnTimePlayback();
    page->findChild<QDateEdit*>(QString::number(CSearchRecDlg::IDC_QUERY_DAY))->setDate(QDate(2024, 3, 5));
    page->SetSearchDevInfo(&cam);
    ASSERT_TRUE(PumpUntil([this] { return !page->IsDaySearching(0); }));
    const _PB_STATUS& r = page->PBStatus(0);
    EXPECT_EQ(r.nIndex, 0);
    EXPECT_EQ(r.szDevice, "127.0.1.1");
    EXPECT_EQ(r.stDay.szMap.substr(600, 4), "AAAC");
    EXPECT_EQ(r.stDay.szMap[720], 'B');
    EXPECT_EQ(page->TimeLine()->Row(0)->label, "Gate");
    EXPECT_EQ(page->TimeLine()->RowsImage().pixelIndex(600, 2 + 8), TL_GREEN);
    // Choosing it again reuses its line.
    page->SetSearchDevInfo(&cam);
    EXPECT_EQ(page->PBStatus(1).nIndex, -1);
    ASSERT_TRUE(PumpUntil([this] { return !page->IsDaySearching(0); }));
    // A double click at 10:01:00 plays the file from its 60th second.
    page->OnTimelineDblClk(0, 36060);
    ASSERT_EQ(page->PBStatus(0).playing, 1);
    const int nPane = page->PBStatus(0).pane;
    EXPECT_TRUE(page->GetPane(nPane)->IsPlaying());
    EXPECT_EQ(page->PBStatus(0).nStartSec, 36000);
    EXPECT_TRUE(page->IsPaneUsedByRow(nPane));
    // Its position follows on the line; stopping the row frees the pane.
    page->OnPlayEvent(CSearchRecDlg::PANE_ID_BASE + nPane, CADMOR_EVENT_POSITION, "61");
    EXPECT_EQ(page->TimeLine()->GetRowPlayPos(0), 36061);
    page->OnTimelineDblClk(0, TIMELINE_STOP_ROW);
    EXPECT_EQ(page->PBStatus(0).playing, 0);
    EXPECT_FALSE(page->IsPaneUsedByRow(nPane));
}

TEST_F(SearchPage, ViewsPanelAndFullScreen)
{
    QWidget* pQuery = Ctl<QWidget>(CSearchRecDlg::IDC_QUERY);
    EXPECT_TRUE(pQuery->isVisible());
    EXPECT_FALSE(page->TimeLine()->isVisible());
    page->OnBnClickedBtnTimePlayback();
    EXPECT_FALSE(pQuery->isVisible());
    EXPECT_TRUE(page->TimeLine()->isVisible());
    page->ToggleSearchPanel();
    EXPECT_FALSE(page->TimeLine()->isVisible());
    EXPECT_FALSE(Ctl<QWidget>(CSearchRecDlg::IDC_FILE_VIEW)->isVisible());
    EXPECT_EQ(page->GetPane(0)->GetWindow()->height(), (page->PageRect().height() - 5) / 2 - 2);
    page->ToggleSearchPanel();
    EXPECT_TRUE(page->TimeLine()->isVisible());
    // Full screen: a window of its own, controls hidden; Esc brings it back.
    page->SwitchFullScreen();
    EXPECT_TRUE(page->isWindow());
    EXPECT_EQ(page->geometry(), QRect(0, 0, 1024, 768));
    EXPECT_FALSE(page->TimeLine()->isVisible());
    QWidget* pPane = page->GetPane(1)->GetWindow();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(pPane, &press);
    QCoreApplication::sendEvent(pPane, &release);
    EXPECT_FALSE(page->IsFullScreen());
    EXPECT_EQ(page->parentWidget(), &main);
    EXPECT_TRUE(page->TimeLine()->isVisible());
    EXPECT_TRUE(page->IsTimeMode());
    // Esc, Enter and Alt+F4 pressed on the page do not close it.
    for (auto [key, mods] : {std::pair{Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_Return, Qt::NoModifier},
                             {Qt::Key_F4, Qt::AltModifier}}) {
        QKeyEvent k(QEvent::KeyPress, key, mods);
        QCoreApplication::sendEvent(page, &k);
        EXPECT_TRUE(page->isVisible());
    }
}

TEST_F(SearchPage, SourceAndMediaCombos)
{
    auto* pSource = Ctl<QComboBox>(CSearchRecDlg::IDC_SOURCE);
    auto* pMedia = Ctl<QComboBox>(CSearchRecDlg::IDC_MEDIA);
    auto* pStream = Ctl<QComboBox>(CSearchRecDlg::IDC_STREAM);
    pSource->setCurrentIndex(1);
    page->OnCbnSelchangeSource();
    EXPECT_EQ(pMedia->count(), 3);
    EXPECT_TRUE(Ctl<QWidget>(CSearchRecDlg::IDC_DOWNLOAD)->isEnabled());
    pMedia->setCurrentIndex(2);
    page->OnCbnSelchangeMedia();
    EXPECT_FALSE(pStream->isEnabled());
    pSource->setCurrentIndex(0);
    page->OnCbnSelchangeSource();
    EXPECT_EQ(pMedia->count(), 2);
    EXPECT_EQ(pMedia->currentIndex(), 0) << "Picture becomes Video";
    EXPECT_TRUE(pStream->isEnabled());
    EXPECT_FALSE(Ctl<QWidget>(CSearchRecDlg::IDC_DOWNLOAD)->isEnabled());
}

TEST_F(SearchPage, DownloadFolderStaysUnderItsRoot)
{
    // No scheme: under the data root; hostile names become one component.
    const _DEV_INFO evil = MakeDev("../../etc", "127.0.1.3", DEV_TYPE_CAMERA, "../x");
    page->SetSearchDevInfo(&evil);
    const std::string strDir = page->DownloadDir();
    EXPECT_EQ(strDir.rfind(GetDataRoot() + "Record/", 0), 0u) << strDir;
    EXPECT_EQ(strDir.find("/../"), std::string::npos) << strDir;
    EXPECT_TRUE(std::filesystem::is_directory(strDir));
    // A scheme that records the device: its first non-empty storage path.
    const _DEV_INFO ch = MakeDev("Front", "127.0.1.5", DEV_TYPE_NVR, "1001", 2);
    AddScheme("", {ch}, tree.Root());
    page->SetSearchDevInfo(&ch);
    EXPECT_EQ(page->DownloadDir(), tree.Root() + "/Record/1001-Front/Remotion/");
}

} // namespace

namespace {

TEST_F(SearchPage, DownloadPositionShowsForTheChosenRecorderChannelOnly)
{
    page->OnBnClickedBtnTimePlayback();
    _DEV_INFO ch = MakeDev("Front", "127.0.1.5", DEV_TYPE_NVR, "1001", 2);
    ch.lTravikId = 7;
    page->SetSearchDevInfo(&ch);
    EXPECT_TRUE(Ctl<QWidget>(1425)->isEnabled());
    page->OnAuxDownloadProgress(8, 10);
    EXPECT_EQ(Ctl<QLabel>(1375)->text(), "");
    page->OnAuxDownloadProgress(7, 42);
    EXPECT_EQ(Ctl<QLabel>(1375)->text(), "42%");
    page->OnAuxDownloadProgress(7, 100);
    EXPECT_EQ(Ctl<QLabel>(1375)->text(), ResText(494));
    EXPECT_EQ(Ctl<QLabel>(1376)->text(), "1001_Front");
}

} // namespace

namespace {

// The walk runs off the UI thread: the handler returns at once with
// "Searching..." shown, and the answer fills the list later.
TEST_F(SearchPage, LocalSearchAnswersLaterAndAStopDropsItsResult)
{
    const _DEV_INFO yard = MakeDev("Yard", "127.0.1.2");
    AddScheme(tree.Root(), {cam, yard});
    for (int d = 1; d <= 28; ++d)
        for (int i = 0; i < 3; ++i)
            WriteSizedFile(tree.DayFile("Gate", "Schedule", 2024, 2, d, QString::asprintf("08%02d00-vv-1.mp4", i).toStdString()), 10);
    WriteSizedFile(tree.DayFile("Yard", "IO", 2024, 2, 9, "120000-vv-1.mp4"), 10);
    SetRange(QDateTime(QDate(2024, 2, 1), QTime(0, 0)), QDateTime(QDate(2024, 2, 28), QTime(23, 59, 59)));
    page->SetSearchDevInfo(&cam);

    Ctl<QPushButton>(CSearchRecDlg::IDC_QUERY)->click();
    EXPECT_TRUE(page->IsSearching());
    EXPECT_EQ(Status(), ResText(507));
    EXPECT_EQ(List()->GetItemCount(), 0);
    ASSERT_TRUE(PumpUntil([this] { return !page->IsSearching(); }));
    EXPECT_EQ(page->Results().size(), 84u);
    EXPECT_EQ(List()->GetItemCount(), 20);
    EXPECT_EQ(Status(), "Total 5 Pages, Current Page 1 Pages");
    EXPECT_TRUE(Ctl<QWidget>(CSearchRecDlg::IDC_STOPDOWNLOAD)->isEnabled());

    // Two queries in a row: the first is stopped, the list holds one answer.
    Ctl<QPushButton>(CSearchRecDlg::IDC_QUERY)->click();
    Query();
    EXPECT_EQ(page->Results().size(), 84u);
    EXPECT_EQ(List()->GetItemCount(), 20);

    // Another device chosen while Gate's search runs: Gate's answer never
    // lands in Yard's list, and Yard's own query finds only Yard's file.
    Ctl<QPushButton>(CSearchRecDlg::IDC_QUERY)->click();
    page->SetSearchDevInfo(&yard);
    EXPECT_FALSE(page->IsSearching());
    QCoreApplication::processEvents(); // whatever Gate's worker posted before the stop
    EXPECT_TRUE(page->Results().empty());
    EXPECT_EQ(List()->GetItemCount(), 0);
    Query();
    ASSERT_EQ(page->Results().size(), 1u);
    EXPECT_NE(page->Results()[0].FilePath.find("/Yard/"), std::string::npos);

    // A device in no scheme: message 492 comes with the answer.
    const _DEV_INFO other = MakeDev("Nobody", "127.0.1.9");
    page->SetSearchDevInfo(&other);
    Query();
    EXPECT_EQ(Message(), ResText(492));
    EXPECT_EQ(Status(), QString());
}

// The by-time day search reads the tree on a worker: the click returns with
// the row waiting, the answer draws it later, a newer click of the row wins
// over the search it replaced, and destroying the panes drops a pending
// answer.
TEST_F(SearchPage, DaySearchRunsOnAWorkerAndTheNewestClickWins)
{
    const _DEV_INFO yard = MakeDev("Yard", "127.0.1.2");
    AddScheme(tree.Root(), {cam, yard});
    // A busy day: 400 one-minute files, each opened and measured.
    const std::string strFirst = tree.DayFile("Gate", "Schedule", 2024, 3, 5, "000000-vv-1.avi");
    WriteAviOfSeconds(strFirst, 60);
    for (int i = 1; i < 400; ++i)
        std::filesystem::copy_file(strFirst, tree.DayFile("Gate", "Schedule", 2024, 3, 5,
                                                          QString::asprintf("%02d%02d00-vv-1.avi", i / 60, i % 60)
                                                              .toStdString()));
    WriteAviOfSeconds(tree.DayFile("Gate", "Motion", 2024, 3, 6, "120000-vv-1.avi"), 60);
    WriteAviOfSeconds(tree.DayFile("Yard", "IO", 2024, 3, 5, "080000-vv-1.avi"), 120);
    page->OnBnClickedBtnTimePlayback();
    auto* pDay = page->findChild<QDateEdit*>(QString::number(CSearchRecDlg::IDC_QUERY_DAY));
    const std::string strEmpty(1440, 'C');

    pDay->setDate(QDate(2024, 3, 5));
    page->SetSearchDevInfo(&cam);
    // The click only started the search: the row is named and empty.
    EXPECT_TRUE(page->IsDaySearching(0));
    EXPECT_EQ(page->PBStatus(0).stDay.szMap, strEmpty);
    EXPECT_TRUE(page->PBStatus(0).stDay.lstFile.empty());
    EXPECT_EQ(page->TimeLine()->Row(0)->label, "Gate");
    ASSERT_TRUE(PumpUntil([this] { return !page->IsDaySearching(0); }));
    EXPECT_EQ(page->PBStatus(0).stDay.lstFile.size(), 400u);
    EXPECT_EQ(page->PBStatus(0).stDay.szMap.substr(0, 400), std::string(400, 'A'));
    EXPECT_EQ(page->PBStatus(0).stDay.szMap[400], 'C');
    EXPECT_EQ(page->TimeLine()->RowsImage().pixelIndex(200, 2 + 8), TL_GREEN);

    // Another device takes the next row while Gate's line keeps its day.
    page->SetSearchDevInfo(&yard);
    ASSERT_TRUE(PumpUntil([this] { return !page->IsDaySearching(1); }));
    EXPECT_EQ(page->PBStatus(1).stDay.szMap.substr(479, 3), "CBB");
    EXPECT_EQ(page->PBStatus(0).stDay.lstFile.size(), 400u);

    // Gate's busy day asked for, then the next day before the answer came:
    // the next day's answer is the one the row keeps, also after every
    // event the stopped search may have posted.
    page->SetSearchDevInfo(&cam);
    EXPECT_TRUE(page->IsDaySearching(0));
    pDay->setDate(QDate(2024, 3, 6));
    page->SetSearchDevInfo(&cam);
    ASSERT_TRUE(PumpUntil([this] { return !page->IsDaySearching(0); }));
    QCoreApplication::processEvents();
    const _PB_STATUS& r = page->PBStatus(0);
    EXPECT_EQ(r.stDay.day, 6);
    ASSERT_EQ(r.stDay.lstFile.size(), 1u);
    EXPECT_NE(r.stDay.lstFile.front().strPath.find("120000-vv-1.avi"), std::string::npos);
    EXPECT_EQ(r.stDay.szMap.substr(719, 3), "CBC");
    EXPECT_EQ(r.stDay.szMap.substr(0, 400), std::string(400, 'C'));

    // Destroying the panes while a day search runs drops its answer.
    pDay->setDate(QDate(2024, 3, 5));
    page->SetSearchDevInfo(&cam);
    page->DestroyPanes();
    EXPECT_FALSE(page->IsDaySearching(0));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->PBStatus(0).stDay.szMap, strEmpty);
    EXPECT_TRUE(page->PBStatus(0).stDay.lstFile.empty());
}

// Closing the page (or destroying its panes) while a search runs stops and
// joins the worker; the sanitizers see no late access.
TEST_F(SearchPage, ClosingThePageJoinsTheSearch)
{
    AddScheme(tree.Root(), {cam});
    for (int d = 1; d <= 28; ++d)
        WriteSizedFile(tree.DayFile("Gate", "Schedule", 2024, 2, d, "080000-vv-1.mp4"), 10);
    SetRange(QDateTime(QDate(2023, 1, 1), QTime(0, 0)), QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)));
    page->SetSearchDevInfo(&cam);
    Ctl<QPushButton>(CSearchRecDlg::IDC_QUERY)->click();
    page->DestroyPanes();
    EXPECT_FALSE(page->IsSearching());
    Ctl<QPushButton>(CSearchRecDlg::IDC_QUERY)->click();
    EXPECT_TRUE(page->IsSearching());
    delete page;
    page = nullptr;
    QCoreApplication::processEvents();
}

// The legend of the time line: red, green and grey cells behind the texts;
// the hint beside them has no cell of its own.
TEST_F(SearchPage, LegendShowsTheTimelineColours)
{
    page->OnBnClickedBtnTimePlayback();
    const QColor back(230, 229, 227);
    struct Case {
        int nId;
        unsigned nText;
        QColor clr; // invalid: no cell
    } const cases[] = {
        {1395, 1405, QColor(255, 0, 0)},
        {1396, 1403, QColor(0, 128, 0)},
        {1397, 1404, QColor(192, 192, 192)},
        {1398, 1089, QColor()},
    };
    for (const Case& c : cases) {
        auto* p = Ctl<QLabel>(c.nId);
        ASSERT_NE(p, nullptr) << c.nId;
        EXPECT_TRUE(p->isVisible()) << c.nId;
        EXPECT_EQ(p->text(), ResText(c.nText)) << c.nId;
        const QImage img = p->grab().toImage();
        int nCell = 0, nGrey = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor px(img.pixel(x, y));
                nCell += c.clr.isValid() && px == c.clr;
                nGrey += px == QColor(192, 192, 192);
            }
        if (c.clr.isValid())
            EXPECT_GT(nCell * 2, img.width() * std::min(img.height(), p->fontMetrics().height())) << c.nId;
        else
            EXPECT_EQ(nGrey, 0) << c.nId;
    }
}

// On an extension screen the page shows its own device tree and playback
// toolbar and lays the panes right of the tree and below the toolbar; back
// in the main window both go.
TEST_F(SearchPage, ExtensionScreenBringsItsOwnTreeAndToolbar)
{
    delete page;
    page = nullptr;
    // Installed for the test only: the toolbar's buttons reach the page
    // through it.
    struct CInstalled {
        CPlaybackModule m;
        CInstalled() { m.Install(); }
        ~CInstalled() { m.Uninstall(); }
    } installed;
    CPlaybackModule& module = installed.m;
    auto* pPage = static_cast<CSearchRecDlg*>(module.CreateRecordPage(&main, QRect(235, 91, 781, 1000)));
    page = pPage;
    page->show();
    EXPECT_FALSE(page->DevicePanel()->isVisible());
    EXPECT_FALSE(page->VideoToolbar()->isVisible());

    // What the main window does to move the page onto monitor 1.
    module.SetRecordPageScreen(1);
    page->setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
    page->setGeometry(QRect(1024, 0, 1024, 768));
    page->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(page->Screen(), 1);
    ASSERT_TRUE(page->DevicePanel()->isVisible());
    EXPECT_EQ(page->DevicePanel()->geometry(), QRect(5, 45, 220, 768 - 40 - 5));
    EXPECT_TRUE(page->VideoToolbar()->isVisible());
    EXPECT_EQ(page->VideoToolbar()->geometry().top(), 0);
    EXPECT_EQ(page->VideoToolbar()->height(), 40);
    const int PH = 768 - 40 - 360;
    EXPECT_EQ(page->GetPane(0)->GetWindow()->geometry().topLeft(), QPoint(228, 43));
    // The toolbar's layout buttons reach this page; grids keep clear of the
    // tree and the toolbar.
    auto* p9 = page->VideoToolbar()->findChild<QPushButton*>(QString::number(CVideoToolbarDlg::IDC_BTN_PLAY9));
    ASSERT_NE(p9, nullptr);
    p9->click();
    EXPECT_EQ(page->PaneCount(), 9);
    const int cw = (1024 - 2 * 225) / 3;
    EXPECT_EQ(page->GetPane(0)->GetWindow()->geometry(), QRect(225 + 2, 40 + 2, cw - 4, PH / 3 - 4));
    EXPECT_EQ(page->GetPane(8)->GetWindow()->geometry().topLeft(), QPoint(225 + 2 * cw + 2, 40 + 2 * (PH / 3) + 2));
    // The time line is 254 px there: 8 lines, and only those take devices.
    page->OnBnClickedBtnTimePlayback();
    EXPECT_EQ(page->TimeLine()->height(), 254);
    ASSERT_EQ(page->TimeLine()->RowCount(), 8);
    for (int i = 0; i < 9; ++i) {
        const _DEV_INFO d = MakeDev("Cam" + std::to_string(i), "127.0.2." + std::to_string(i + 1));
        page->SetSearchDevInfo(&d);
    }
    for (int i = 8; i < CSearchRecDlg::PB_ROWS; ++i)
        EXPECT_EQ(page->PBStatus(i).nIndex, -1) << i;

    // And back into the main window.
    page->hide();
    module.SetRecordPageScreen(0);
    page->setParent(&main, Qt::Widget);
    page->setGeometry(QRect(235, 91, 781, 1000));
    page->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(page->Screen(), 0);
    EXPECT_FALSE(page->DevicePanel()->isVisible());
    EXPECT_FALSE(page->VideoToolbar()->isVisible());
    EXPECT_EQ(page->geometry(), QRect(235, 91, 781, 667));
    EXPECT_EQ(page->GetPane(0)->GetWindow()->geometry().topLeft(), QPoint(2, 2));
}

} // namespace
