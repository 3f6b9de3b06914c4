// The electronic map: its two record layouts and files, the map operations,
// the view arithmetic, the canvas's menu and the add-map dialog, driven
// offscreen as the operator does.
#include "alarms/CAlarmModule.h"
#include "alarms/CMapDlg.h"
#include "alarms/CMapManagerDlg.h"
#include "alarms/MapData.h"
#include "compat/CodePage.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "controls/SystemMessageBox.h"
#include "devices/face/DevFaces.h"
#include "foundation/DevInfo.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"

#include "AlarmTestSupport.h"

#include <QDialogButtonBox>
#include <QAbstractProxyModel>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QImage>
#include <QLocale>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads four bytes at n, lowest first, as a signed number: FB FF FF FF gives -5. Each byte goes
// through unsigned char because a negative char would spread its sign over the higher bits. The
// caller must make sure that n + 4 bytes exist.
int LeInt(const std::string& s, size_t n)
{
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(static_cast<unsigned char>(s[n + i])) << (8 * i);
    return static_cast<int>(u);
}

// ---- records ----------------------------------------------------------------------------

TEST(MapRecords, MapInfoEveryOffset)
{
    // The record is a 4-byte level, three text fields of 1024 bytes and two 4-byte coordinates: 4
    // + 3 * 1024 + 8 = 3084. The texts therefore start at 4, 1028 and 2052, and the coordinates at
    // 3076 and 3080.
    _MAP_INFO m;
    m.nLevel = 1;
    m.szMapName = "楼层一";
    m.szPicPath = "/maps/floor1.jpg";
    m.szParentName = "Building";
    m.nX = -5;
    // Four different bytes make the byte order visible: 04 must come first at 3080 and 01 last at
    // 3083.
    m.nY = 0x01020304;
    const std::string b = PackMapInfo(m);
    ASSERT_EQ(b.size(), 3084u);
    EXPECT_EQ(LeInt(b, 0), 1);
    // Texts are UTF-8 in memory and GB in the record. These three characters take 9 bytes in
    // memory but 6 in the field.
    const std::string gb = Utf8ToGb("楼层一");
    EXPECT_EQ(b.substr(4, gb.size()), gb);
    EXPECT_EQ(b[4 + gb.size()], '\0');
    EXPECT_EQ(b.substr(1028, 16), "/maps/floor1.jpg");
    EXPECT_EQ(b.substr(2052, 8), "Building");
    EXPECT_EQ(LeInt(b, 3076), -5);
    EXPECT_EQ(static_cast<unsigned char>(b[3080]), 0x04u);
    EXPECT_EQ(static_cast<unsigned char>(b[3083]), 0x01u);
    _MAP_INFO back;
    ASSERT_TRUE(UnpackMapInfo(b, back));
    EXPECT_EQ(back.nLevel, 1);
    EXPECT_EQ(back.szMapName, "楼层一");
    EXPECT_EQ(back.szPicPath, m.szPicPath);
    EXPECT_EQ(back.szParentName, "Building");
    EXPECT_EQ(back.nX, -5);
    EXPECT_EQ(back.nY, 0x01020304);
    // A record one byte short must be refused, not read in part.
    EXPECT_FALSE(UnpackMapInfo(b.substr(1), back));
}

TEST(MapRecords, DevInfoEveryOffsetAndAlarmNotStored)
{
    // The layout is a 1024-byte map name, a 256-byte device name, then the alarm flag at 1280 and
    // the coordinates at 1284 and 1288, 1292 bytes in all.
    _MAP_DEV_INFO d;
    d.szMapName = "Lobby";
    d.szDevName = "cam-7";
    // Set to 1 on purpose, so the 0 found at 1280 shows that the packer writes its own value and
    // does not copy this one.
    d.nAlarm = 1;
    d.nX = 300;
    d.nY = 200;
    const std::string b = PackMapDevInfo(d);
    ASSERT_EQ(b.size(), 1292u);
    // The explicit length 6 takes the closing NUL into the comparison, which a plain literal would
    // drop.
    EXPECT_EQ(b.substr(0, 6), std::string("Lobby\0", 6));
    EXPECT_EQ(b.substr(1024, 6), std::string("cam-7\0", 6));
    EXPECT_EQ(LeInt(b, 1280), 0) << "the alarm flag is a run-time state";
    EXPECT_EQ(LeInt(b, 1284), 300);
    EXPECT_EQ(LeInt(b, 1288), 200);
    _MAP_DEV_INFO back;
    ASSERT_TRUE(UnpackMapDevInfo(b, back));
    EXPECT_EQ(back.szMapName, "Lobby");
    EXPECT_EQ(back.szDevName, "cam-7");
    EXPECT_EQ(back.nX, 300);
    EXPECT_EQ(back.nY, 200);
}

TEST(MapRecords, FieldsWithoutNulAndOverlongTextsStayInTheirFields)
{
    // A record whose text fields are full to the last byte with no NUL.
    std::string raw(1292, 'A');
    _MAP_DEV_INFO d;
    ASSERT_TRUE(UnpackMapDevInfo(raw, d));
    // The last byte of a field is kept for the terminator, so a full field of 1024 gives 1023
    // characters and one of 256 gives 255.
    EXPECT_EQ(d.szMapName.size(), 1023u);
    EXPECT_EQ(d.szDevName.size(), 255u);
    // An overlong name is cut at a character boundary inside its field.
    _MAP_DEV_INFO big;
    // 300 letters do not fit the 256-byte field, so 255 remain. The byte at 1279 must still be
    // NUL, and the X at 1284 must not be touched by the overflow.
    big.szDevName = std::string(300, 'x') + "设备";
    const std::string b = PackMapDevInfo(big);
    ASSERT_EQ(b.size(), 1292u);
    EXPECT_EQ(b[1024 + 255], '\0');
    EXPECT_EQ(LeInt(b, 1284), 0);
    _MAP_INFO m;
    // In GB this is 1020 + 2 + 2 = 1024 bytes, one more than the field can hold beside its NUL. A
    // cut at 1023 would split the last character, so that character has to go as a whole, which
    // leaves 1022 bytes.
    m.szMapName = std::string(1020, 'a') + "地图";
    const std::string bm = PackMapInfo(m);
    ASSERT_EQ(bm.size(), 3084u);
    _MAP_INFO mb;
    ASSERT_TRUE(UnpackMapInfo(bm, mb));
    EXPECT_TRUE(IsValidUtf8(mb.szMapName));
    EXPECT_LE(GbByteLength(mb.szMapName), 1023u);
}

// ---- files -------------------------------------------------------------------------------

TEST(MapFiles, WindowsFilesLoadAndTrailingPartIsIgnored)
{
    CTempDir dir;
    // A map written by the Windows client: GB text, stray bytes after the
    // terminator, a non-zero alarm flag on the device.
    std::string map(3084, '\0');
    const std::string gbName = Utf8ToGb("一楼");
    std::memcpy(&map[4], gbName.data(), gbName.size());
    // The + 1 leaves the NUL after the name in place, so the junk lies behind it and must not
    // appear in the loaded name.
    std::memcpy(&map[4 + gbName.size() + 1], "junk", 4);
    std::memcpy(&map[1028], "C:\\maps\\a.jpg", 13);
    std::string dev(1292, '\0');
    std::memcpy(&dev[0], gbName.data(), gbName.size());
    std::memcpy(&dev[1024], "cam", 3);
    // Setting the lowest byte is enough for these three numbers, since they are small and the rest
    // of the record is zero.
    dev[1280] = 1;
    dev[1284] = 10;
    dev[1288] = 20;
    // The map file holds one whole record and 100 stray bytes. The device file holds two whole
    // records and a third that lacks its last byte, so one map and two devices must load.
    WriteFileText(dir.File("MapInfo.dll"), map + map.substr(0, 100));
    WriteFileText(dir.File("MapDevInfo.dll"), dev + dev + dev.substr(0, 1291));
    CMapStore store(dir.Path());
    store.Load();
    ASSERT_EQ(store.m_lstMap.size(), 1u);
    EXPECT_EQ(store.m_lstMap[0].szMapName, "一楼");
    EXPECT_EQ(store.m_lstMap[0].szPicPath, "C:\\maps\\a.jpg");
    ASSERT_EQ(store.m_lstDev.size(), 2u);
    EXPECT_EQ(store.m_lstDev[0].szMapName, "一楼");
    EXPECT_EQ(store.m_lstDev[0].nAlarm, 0) << "alarm flags start cleared";
    EXPECT_EQ(store.m_lstDev[0].nX, 10);
    // Saved back, both files hold whole records only, in list order.
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(std::filesystem::file_size(dir.File("MapInfo.dll")), 3084u);
    EXPECT_EQ(std::filesystem::file_size(dir.File("MapDevInfo.dll")), 2 * 1292u);
}

TEST(MapFiles, MissingFilesGiveEmptyListsAndSaveCreatesTheFolder)
{
    CTempDir dir;
    // The folder is given here without a closing slash and below with one. Both spellings must
    // lead to the same files.
    CMapStore store(dir.Path() + "MapData");
    store.Load();
    EXPECT_TRUE(store.m_lstMap.empty());
    EXPECT_TRUE(store.m_lstDev.empty());
    store.m_lstMap.push_back({0, "Site", "/a.jpg", "", 0, 0});
    ASSERT_TRUE(store.Save());
    CMapStore again(dir.Path() + "MapData/");
    again.Load();
    ASSERT_EQ(again.m_lstMap.size(), 1u);
    EXPECT_EQ(again.m_lstMap[0].szMapName, "Site");
    // The device file is written even though the device list is empty.
    EXPECT_TRUE(std::filesystem::exists(dir.Path() + "MapData/MapDevInfo.dll"));
}

TEST(MapFiles, EraseMapTreeTakesSubMapsAndTheirDevicesAtEveryDepth)
{
    CTempDir dir;
    CMapStore s(dir.Path());
    // Below A hang B1 and B2, below B1 hang C1 and C2, and below C2 hangs D1, six maps in all.
    // Every sub-map has level 1 whatever its depth, so the walk has to follow the parent names and
    // cannot use the level.
    s.m_lstMap = {{0, "A", "", "", 0, 0},   {1, "B1", "", "A", 1, 1},  {1, "B2", "", "A", 2, 2},
                  {1, "C1", "", "B1", 3, 3}, {1, "C2", "", "B1", 4, 4}, {1, "D1", "", "C2", 5, 5},
                  {0, "Other", "", "", 0, 0}, {1, "X", "", "Other", 0, 0}};
    // d1, d2 and d4 stand on maps of that tree at different depths, and only d3 stands outside it.
    s.m_lstDev = {{"A", "d1", 0, 1, 1}, {"D1", "d2", 0, 1, 1}, {"Other", "d3", 0, 1, 1}, {"C1", "d4", 0, 1, 1}};
    const auto gone = s.EraseMapTree("A");
    EXPECT_EQ(gone.size(), 6u);
    ASSERT_EQ(s.m_lstMap.size(), 2u);
    EXPECT_EQ(s.m_lstMap[0].szMapName, "Other");
    ASSERT_EQ(s.m_lstDev.size(), 1u);
    EXPECT_EQ(s.m_lstDev[0].szDevName, "d3");
    // A loop of parents in a broken file ends.
    s.m_lstMap = {{1, "P", "", "Q", 0, 0}, {1, "Q", "", "P", 0, 0}};
    EXPECT_EQ(s.EraseMapTree("P").size(), 2u);
}

// Killing the program in the middle of saves never leaves a half-written
// map file, nor the two files from different saves: after every kill the
// loaded map is one of the two saved, whole, every device on a map that is
// there.
TEST(MapFiles, KilledDuringSaveLeavesOneWholeSave)
{
    CTempDir dir;
    // Two saves with no map in common: a mix of them shows at once.
    auto fill = [](CMapStore& s, bool bSecond) {
        s.m_lstMap.clear();
        s.m_lstDev.clear();
        const int nMaps = bSecond ? 70 : 30;
        const std::string strPrefix = bSecond ? "B" : "A";
        for (int i = 0; i < nMaps; ++i) {
            s.m_lstMap.push_back({0, strPrefix + "Map" + std::to_string(i), "/plans/p.jpg", "", 0, 0});
            s.m_lstDev.push_back({strPrefix + "Map" + std::to_string(i), "cam" + std::to_string(i), 0, i, i});
        }
    };
    {
        // A whole save must exist before the first round, because the child may be killed before
        // it has finished one of its own.
        CMapStore first(dir.Path());
        fill(first, false);
        ASSERT_TRUE(first.Save());
    }
    for (int nRound = 0; nRound < 40; ++nRound) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            CMapStore s(dir.Path());
            // The child never leaves this loop, so it does not run on into the test framework or
            // the destructor of the temporary folder. It starts with the set of 70 and alternates
            // from there.
            for (bool b = true;; b = !b) {
                fill(s, b);
                s.Save();
            }
        }
        // The wait runs from 20 ms to 83 ms in steps of 7 ms. Over 40 rounds each length comes up
        // four times, so the kills land at different points of a save.
        usleep(static_cast<useconds_t>(20000 + (nRound % 10) * 7000));
        kill(pid, SIGKILL);
        int nStatus = 0;
        // The files are read only after the child is really gone. The wait also collects its
        // process entry.
        waitpid(pid, &nStatus, 0);
        CMapStore back(dir.Path());
        back.Load();
        SCOPED_TRACE(nRound);
        // Any other count would mean a cut file or a mix of both saves.
        ASSERT_TRUE(back.m_lstMap.size() == 30 || back.m_lstMap.size() == 70) << back.m_lstMap.size();
        ASSERT_EQ(back.m_lstDev.size(), back.m_lstMap.size());
        const std::string strPrefix = back.m_lstMap.size() == 70 ? "B" : "A";
        for (size_t i = 0; i < back.m_lstMap.size(); ++i) {
            EXPECT_EQ(back.m_lstMap[i].szMapName, strPrefix + "Map" + std::to_string(i));
            EXPECT_EQ(back.m_lstDev[i].szMapName, strPrefix + "Map" + std::to_string(i));
        }
        // The files themselves are settled by the load: whole, one save.
        for (const char* pszFile : {"MapInfo.dll", "MapDevInfo.dll"}) {
            // For the set of 70 the sizes must be 70 * 3084 = 215880 and 70 * 1292 = 90440 bytes.
            // Checking both files against the one map count also catches a pair from different
            // saves.
            const auto nSize = std::filesystem::file_size(dir.File(pszFile));
            const size_t nRecord = std::string(pszFile) == "MapInfo.dll" ? MAP_INFO_SIZE : MAP_DEV_INFO_SIZE;
            EXPECT_EQ(nSize, back.m_lstMap.size() * nRecord) << pszFile;
        }
    }
}

// ---- view arithmetic --------------------------------------------------------------------

TEST(MapView, ZoomSteps)
{
    // The excess is the picture's size less the window's. For 800 x 600 it is 400 x 300, so one
    // step adds 40 on the left and right and 30 at the top and bottom, which gives 480 x 360 at
    // (-40, -30).
    const QSize client(400, 300);
    struct Case {
        QSize picture;
        bool bIn;
        int nSteps;
        QRect expect;
    } cases[] = {
        // Twice the window's width: five steps reach the picture's width.
        {{800, 300}, true, 5, QRect(-200, 0, 800, 300)},
        // A sixth does nothing more.
        {{800, 300}, true, 6, QRect(-200, 0, 800, 300)},
        // A picture of the window's size does not zoom.
        {{400, 300}, true, 3, QRect(0, 0, 400, 300)},
        // Zoom out of the plain view does nothing.
        {{800, 600}, false, 1, QRect(0, 0, 400, 300)},
        // Both directions grow by a tenth of the excess on each side.
        {{800, 600}, true, 1, QRect(-40, -30, 480, 360)},
    };
    // Each case starts from the plain view and feeds the result of one step into the next, as
    // repeated clicks would.
    for (const Case& c : cases) {
        QRect v(QPoint(0, 0), client);
        for (int i = 0; i < c.nSteps; ++i)
            v = CMapDlg::ZoomStep(v, client, c.picture, c.bIn);
        EXPECT_EQ(v, c.expect) << c.picture.width() << "x" << c.picture.height() << " steps " << c.nSteps;
    }
    // In and out again return to the window.
    QRect v(QPoint(0, 0), client);
    // Three steps in give 640 x 480 at (-120, -90). Three of the five steps out undo them, and the
    // last two must leave the plain view alone.
    for (int i = 0; i < 3; ++i)
        v = CMapDlg::ZoomStep(v, client, {800, 600}, true);
    for (int i = 0; i < 5; ++i)
        v = CMapDlg::ZoomStep(v, client, {800, 600}, false);
    EXPECT_EQ(v, QRect(QPoint(0, 0), client));
}

TEST(MapView, PanStaysOverTheWindow)
{
    const QSize client(400, 300);
    const QRect plain(0, 0, 400, 300);
    EXPECT_EQ(CMapDlg::PanStep(plain, {50, -50}, client), plain) << "no zoom: the origin stays 0";
    // The picture must keep covering the window. With 800 x 500 over 400 x 300, left may run from
    // 400 - 800 = -400 to 0 and top from 300 - 500 = -200 to 0.
    const QRect zoomed(-200, -100, 800, 500);
    // A move of -500 would put left at -700 and is held at -400. The last two cases land exactly
    // on the limits and must reach them without being cut.
    struct Case {
        QPoint d;
        QPoint expect;
    } cases[] = {
        {{10, 10}, {-190, -90}},
        {{500, 500}, {0, 0}},
        {{-500, -500}, {-400, -200}},
        {{200, 100}, {0, 0}},
        {{-200, -100}, {-400, -200}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMapDlg::PanStep(zoomed, c.d, client).topLeft(), c.expect) << c.d.x() << "," << c.d.y();
    // Steps add up one to one.
    QRect v = zoomed;
    // From -200, two moves of 5 give -190. No rounding may build up between single steps of a
    // drag.
    v = CMapDlg::PanStep(v, {5, 0}, client);
    v = CMapDlg::PanStep(v, {5, 0}, client);
    EXPECT_EQ(v.left(), -190);
}

TEST(MapView, HitTestIsStrict)
{
    // A point hits when it is less than 10 pixels away on both axes: 9 hits and 10 does not. The
    // last case misses on one axis only, which is enough to miss.
    struct Case {
        QPoint pt;
        bool bHit;
    } cases[] = {
        {{100, 100}, true}, {{109, 109}, true}, {{91, 91}, true},    {{110, 100}, false},
        {{90, 100}, false}, {{100, 110}, false}, {{100, 90}, false}, {{109, 110}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMapDlg::HitTest(100, 100, c.pt), c.bHit) << c.pt.x() << "," << c.pt.y();
}

// ---- the canvas and its dialogs --------------------------------------------------------

class MapCanvas : public ::testing::Test {
protected:
    // The picture is twice the size of the 400 x 300 canvas in both directions, so the zoom tests
    // have room. The canvas is built before the lock is taken, because the lock then stays held to
    // the end of SetUp.
    void SetUp() override
    {
        ASSERT_TRUE(LoadStringTable(LANGUAGE_ENGLISH));
        QImage img(800, 600, QImage::Format_RGB32);
        img.fill(Qt::darkGreen);
        m_strPicture = m_dir.File("site.jpg");
        ASSERT_TRUE(img.save(QString::fromStdString(m_strPicture), "JPG"));
        m_strMapDir = m_dir.Path() + "MapData/";
        NewCanvas();
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.clear();
        _DEV_INFO d;
        d.DevName = "cam1";
        d.IPAddr = "127.0.1.9";
        g_lstDevInfo.push_back(d);
    }
    // The canvas goes before the device list is emptied, so it never outlives the records it was
    // given.
    void TearDown() override
    {
        m_pCanvas.reset();
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.clear();
    }
    void NewCanvas()
    {
        // Doubles as a restart in the tests. The reset ends the old canvas before the new one
        // reads the folder; the assignment alone would build the new one while the old still
        // lived.
        m_pCanvas.reset();
        m_pCanvas = std::make_unique<CMapDlg>(nullptr, m_strMapDir);
        m_pCanvas->resize(400, 300);
        // Questions are recorded and answered at once, so no test waits for a user. m_bAnswer is
        // read at the moment of the question, and a test can change it at any time.
        m_pCanvas->SetAskFunction([this](const QString& s) {
            m_vecAsked.push_back(s);
            return m_bAnswer;
        });
    }
    // The add-map dialog as the operator fills it after a menu command.
    void AddViaDialog(int nCommand, const QString& strName, const QString& strPicture)
    {
        // The command returns with the dialog open, so the helper can go on and fill it in.
        m_pCanvas->OnMenuCommand(nCommand);
        CAddMapDlg* pDlg = m_pCanvas->AddMapDlg();
        ASSERT_TRUE(pDlg->isVisible());
        // Replaces the file dialog: the click on 1189 below then takes strPicture without opening
        // a window.
        pDlg->SetChooser([strPicture](QWidget*) { return strPicture; });
        auto* pName = pDlg->findChild<QLineEdit*>("1048");
        ASSERT_NE(pName, nullptr);
        // The dialog keeps its text after a refusal, and typing would otherwise add to it.
        pName->clear();
        QTest::keyClicks(pName, strName);
        pDlg->findChild<QPushButton*>("1189")->click();
        // Confirms the dialog. When the name or the save is refused it stays open, so callers
        // check its visibility to learn the outcome.
        pDlg->findChild<QPushButton*>("1359")->click();
    }
    // Valid only while the list holds the device from SetUp. It takes no lock.
    _DEV_INFO& Dev() { return g_lstDevInfo.front(); }

    CTempDir m_dir;
    std::string m_strPicture;
    std::string m_strMapDir;
    std::unique_ptr<CMapDlg> m_pCanvas;
    std::vector<QString> m_vecAsked;
    bool m_bAnswer = true;
};

TEST_F(MapCanvas, AddMapSubMapPlaceDeviceAndRestart)
{
    AddViaDialog(CMapDlg::ID_ADD_MAP, "Site", QString::fromStdString(m_strPicture));
    EXPECT_FALSE(m_pCanvas->AddMapDlg()->isVisible());
    EXPECT_EQ(m_pCanvas->CurrentMap(), "Site");
    EXPECT_EQ(m_pCanvas->PictureSize(), QSize(800, 600));

    // A sub-map at the right-clicked point.
    const QPoint ptClick(120, 80);
    // The right click also fixes the point at which the next sub-map is placed, so it has to come
    // before the add command.
    m_pCanvas->OnRButtonDown(ptClick, m_pCanvas->mapToGlobal(ptClick));
    m_pCanvas->ContextMenu()->hide();
    AddViaDialog(CMapDlg::ID_ADD_SUBMAP, "Hall", QString::fromStdString(m_strPicture));
    EXPECT_EQ(m_pCanvas->CurrentMap(), "Hall");
    // Points into the store's own list, so it is used only before the next change to that list.
    const _MAP_INFO* pHall = m_pCanvas->Store().FindMap("Hall");
    ASSERT_NE(pHall, nullptr);
    EXPECT_EQ(pHall->nLevel, 1);
    EXPECT_EQ(pHall->szParentName, "Site");
    EXPECT_EQ(QPoint(pHall->nX, pHall->nY), ptClick);

    // A device dropped on the sub-map.
    m_pCanvas->PlaceDevice(m_pCanvas->mapToGlobal(QPoint(200, 150)), &Dev());
    // Back goes to the parent; on a top map it does nothing.
    m_pCanvas->OnMenuCommand(CMapDlg::ID_BACK);
    EXPECT_EQ(m_pCanvas->CurrentMap(), "Site");
    m_pCanvas->OnMenuCommand(CMapDlg::ID_BACK);
    EXPECT_EQ(m_pCanvas->CurrentMap(), "Site");

    // After a restart all is back.
    NewCanvas();
    ASSERT_EQ(m_pCanvas->Store().m_lstMap.size(), 2u);
    ASSERT_EQ(m_pCanvas->Store().m_lstDev.size(), 1u);
    EXPECT_EQ(m_pCanvas->Store().m_lstDev[0].szMapName, "Hall");
    EXPECT_EQ(m_pCanvas->Store().m_lstDev[0].nX, 200);
    // The maps and devices are loaded again, but none is chosen until a map is shown.
    EXPECT_EQ(m_pCanvas->CurrentMap(), "");
}

TEST_F(MapCanvas, VideoWindowHasItsCornerAtTheCanvasMiddle)
{
    // Left and top of the canvas plus half its width and height, less the
    // window's 352 x 288.
    const struct {
        QRect rcCanvas;
        QRect rcVideo;
    } cases[] = {
        {{50, 50, 500, 400}, {-52, -38, 352, 288}},
        {{0, 0, 501, 401}, {-102, -88, 352, 288}},
        {{400, 300, 781, 667}, {438, 345, 352, 288}},
    };
    // The canvas must be visible first. Qt holds back move and resize events for a hidden widget
    // until it is shown, and the video window would not follow.
    m_pCanvas->show();
    for (const auto& c : cases) {
        m_pCanvas->setGeometry(c.rcCanvas);
        // First case: 50 + 250 - 352 = -52 and 50 + 200 - 288 = -38. In the others odd sizes are
        // halved downwards: 501 counts as 250 and 667 as 333, which gives 300 + 333 - 288 = 345.
        EXPECT_EQ(m_pCanvas->VideoDlg()->geometry(), c.rcVideo) << c.rcCanvas.x() << "," << c.rcCanvas.width();
    }
}

TEST_F(MapCanvas, AddMapDialogChecks)
{
    m_pCanvas->OnMenuCommand(CMapDlg::ID_ADD_MAP);
    CAddMapDlg* pDlg = m_pCanvas->AddMapDlg();
    auto* pName = pDlg->findChild<QLineEdit*>("1048");
    auto* pPic = pDlg->findChild<QLineEdit*>("1049");
    ASSERT_TRUE(pName && pPic);
    // The path cannot be typed; it comes only from the chooser.
    EXPECT_FALSE(pPic->isEnabled());
    auto* pMsg = pDlg->MsgBox();
    // Joins the text of all labels in the box, so the checks need not know which label carries the
    // message.
    auto msgText = [&](CResMsgDlg* p) {
        QString s;
        for (QLabel* l : p->findChildren<QLabel*>())
            s += l->text();
        return s;
    };
    // The checks run in order: with no name the box shows text 1008, and with a name but no
    // picture it shows 1009 further down.
    pDlg->findChild<QPushButton*>("1359")->click();
    EXPECT_TRUE(msgText(pMsg).contains(ResText(1008)));
    QTest::keyClicks(pName, QString(31, QChar('n')));
    EXPECT_EQ(pName->text().size(), 30) << "a 31st character is refused";
    pDlg->findChild<QPushButton*>("1359")->click();
    EXPECT_TRUE(msgText(pMsg).contains(ResText(1009)));
    EXPECT_TRUE(pDlg->isVisible());

    // Spaces only are accepted and stored as typed.
    AddViaDialog(CMapDlg::ID_ADD_MAP, "   ", QString::fromStdString(m_strPicture));
    EXPECT_NE(m_pCanvas->Store().FindMap("   "), nullptr);
    // A name used by a sub-map is refused whatever the level; the dialog
    // keeps what was typed.
    m_pCanvas->OnRButtonDown({50, 50}, m_pCanvas->mapToGlobal(QPoint(50, 50)));
    m_pCanvas->ContextMenu()->hide();
    AddViaDialog(CMapDlg::ID_ADD_SUBMAP, "Sub", QString::fromStdString(m_strPicture));
    AddViaDialog(CMapDlg::ID_ADD_MAP, "Sub", QString::fromStdString(m_strPicture));
    // This refusal appears in the canvas's own message box, while the checks for empty fields use
    // the box of the dialog.
    EXPECT_TRUE(msgText(m_pCanvas->MsgBox()).contains(ResText(1005)));
    EXPECT_TRUE(pDlg->isVisible());
    EXPECT_EQ(pName->text(), "Sub");
    // Only the map named with spaces and "Sub" are there; the refused one left no entry.
    EXPECT_EQ(m_pCanvas->Store().m_lstMap.size(), 2u);
}

TEST_F(MapCanvas, PictureDialogSpeaksTheInterfacesLanguage)
{
    struct SCase {
        int nLanguage;
        QLocale::Language eLocale;
        bool bCjk;
    } aCases[] = {{LANGUAGE_SIMPLIFIED_CHINESE, QLocale::Chinese, true}, {LANGUAGE_ENGLISH, QLocale::English, false}};
    // The range 4E00 to 9FFF is the main block of Chinese characters in Unicode, so one such
    // character is enough to tell a Chinese text from an English one.
    auto hasCjk = [](const QString& s) {
        return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
    };
    for (const SCase& c : aCases) {
        ASSERT_TRUE(LoadStringTable(c.nLanguage));
        InstallQtTranslations(c.nLanguage);
        // A new dialog is made for each language after the translations are installed, because the
        // texts of its buttons come from Qt and not from the string table.
        const auto pDlg = CAddMapDlg::CreateFileDialog(m_pCanvas.get());
        EXPECT_EQ(pDlg->locale().language(), c.eLocale) << c.nLanguage;
        EXPECT_EQ(pDlg->nameFilters(), QStringList{"File(*.jpg)"});
        auto* pBox = pDlg->findChild<QDialogButtonBox*>();
        ASSERT_NE(pBox, nullptr);
        QAbstractButton* pCancel = pBox->button(QDialogButtonBox::Cancel);
        ASSERT_NE(pCancel, nullptr);
        EXPECT_EQ(hasCjk(pCancel->text()), c.bCjk) << pCancel->text().toStdString();
        // Kinds and modification times of the listed files as well.
        const QFileInfo info(QString::fromStdString(m_strPicture));
        EXPECT_EQ(hasCjk(pDlg->iconProvider()->type(QFileInfo(info.absolutePath()))), c.bCjk);
        pDlg->setDirectory(info.absolutePath());
        // The dialog lists files through a proxy over the file system model, so an index of one
        // must be mapped before it is used with the other.
        auto* pProxy = qobject_cast<QAbstractProxyModel*>(pDlg->proxyModel());
        ASSERT_NE(pProxy, nullptr);
        auto* pFiles = qobject_cast<QFileSystemModel*>(pProxy->sourceModel());
        ASSERT_NE(pFiles, nullptr);
        const QModelIndex idxFile = pProxy->mapFromSource(pFiles->index(info.absoluteFilePath()));
        ASSERT_TRUE(idxFile.isValid());
        // The file system model collects file details in the background, and the time is not valid
        // until that is done. The wait ends after 5 seconds at the latest, and the comparison
        // below then fails.
        PumpUntil([&] { return pFiles->lastModified(pProxy->mapToSource(idxFile)).isValid(); }, 5000);
        // Column 3 of the file system model is the modification time.
        EXPECT_EQ(pProxy->data(idxFile.siblingAtColumn(3)).toString(),
                  QLocale(c.eLocale == QLocale::Chinese ? "zh_CN" : "en_US").toString(info.lastModified(), QLocale::ShortFormat));
    }
    ASSERT_TRUE(LoadStringTable(LANGUAGE_ENGLISH));
}

TEST_F(MapCanvas, MenuEnablingFollowsTheClick)
{
    // Finds the entry by the command number in its data and reads the state left by the last right
    // click. An entry that is not in the menu is reported as a failure, so it cannot pass for a
    // disabled one.
    auto enabled = [&](int nCmd) {
        for (QAction* a : m_pCanvas->ContextMenu()->actions())
            if (a->data().toInt() == nCmd)
                return a->isEnabled();
        ADD_FAILURE() << nCmd;
        return false;
    };
    m_pCanvas->OnRButtonDown({10, 10}, m_pCanvas->mapToGlobal(QPoint(10, 10)));
    m_pCanvas->ContextMenu()->hide();
    EXPECT_FALSE(enabled(CMapDlg::ID_ADD_SUBMAP)) << "no map yet";
    EXPECT_FALSE(enabled(CMapDlg::ID_DELETE_MAP)) << "no map yet";
    EXPECT_FALSE(enabled(CMapDlg::ID_DELETE_DEVICE));
    EXPECT_TRUE(enabled(CMapDlg::ID_ADD_MAP));

    AddViaDialog(CMapDlg::ID_ADD_MAP, "Site", QString::fromStdString(m_strPicture));
    m_pCanvas->PlaceDevice(m_pCanvas->mapToGlobal(QPoint(100, 100)), &Dev());
    // The click is 5 pixels off the device on both axes, inside the 10 pixel limit, so it counts
    // as a click on the device.
    m_pCanvas->OnRButtonDown({105, 95}, m_pCanvas->mapToGlobal(QPoint(105, 95)));
    m_pCanvas->ContextMenu()->hide();
    EXPECT_TRUE(enabled(CMapDlg::ID_ADD_SUBMAP));
    EXPECT_TRUE(enabled(CMapDlg::ID_DELETE_MAP));
    EXPECT_TRUE(enabled(CMapDlg::ID_DELETE_DEVICE));
    EXPECT_EQ(m_pCanvas->PropertyText(), QStringLiteral("%1:cam1\n%2:127.0.1.9").arg(ResText(1003), ResText(1004)));
    // Empty map area after a device: delete-device is off again.
    m_pCanvas->OnRButtonDown({300, 250}, m_pCanvas->mapToGlobal(QPoint(300, 250)));
    m_pCanvas->ContextMenu()->hide();
    EXPECT_FALSE(enabled(CMapDlg::ID_DELETE_DEVICE));
    EXPECT_TRUE(m_pCanvas->PropertyText().startsWith(ResText(1000)));
}

TEST_F(MapCanvas, DeviceNamesStandOnAnOpaqueBoxOverThePicture)
{
    AddViaDialog(CMapDlg::ID_ADD_MAP, "Site", QString::fromStdString(m_strPicture));
    m_pCanvas->PlaceDevice(m_pCanvas->mapToGlobal(QPoint(150, 150)), &Dev());
    // grab renders the canvas into an image without showing it on a screen.
    const QImage img = m_pCanvas->grab().toImage();
    // The name's box: as wide as the text, centred on the icon's corner,
    // ending where the icon starts.
    const QFontMetrics fm(m_pCanvas->font());
    const int w = fm.horizontalAdvance("cam1"), h = fm.height();
    const QRect rcText(150 - CMapDlg::ICON_OFFSET - w / 2, 150 - CMapDlg::ICON_OFFSET - h, w, h);
    // The picture's dark green is about (0, 128, 0), with a lightness near 64. Letters count as
    // dark only if red and green are close together, so picture pixels are not taken for letters.
    // Blended pixels at the letter edges may fall in none of the three groups.
    int nLight = 0, nDark = 0, nPicture = 0;
    for (int y = rcText.top(); y <= rcText.bottom(); ++y)
        for (int x = rcText.left(); x <= rcText.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.lightness() > 230)
                ++nLight;
            else if (c.lightness() < 60 && std::abs(c.green() - c.red()) < 30)
                ++nDark;
            else if (c.green() > c.red() + 40)
                ++nPicture;
        }
    // More than half of the box must be light, since the letters cover the smaller part of it.
    EXPECT_GT(nLight, w * h / 2) << "a light box behind the name";
    EXPECT_GT(nDark, 0) << "dark letters";
    EXPECT_EQ(nPicture, 0) << "no picture shows through the box";
}

TEST_F(MapCanvas, DeleteMapDropsSubMapsAndTheirDevices)
{
    AddViaDialog(CMapDlg::ID_ADD_MAP, "Site", QString::fromStdString(m_strPicture));
    m_pCanvas->OnRButtonDown({60, 60}, m_pCanvas->mapToGlobal(QPoint(60, 60)));
    m_pCanvas->ContextMenu()->hide();
    AddViaDialog(CMapDlg::ID_ADD_SUBMAP, "Hall", QString::fromStdString(m_strPicture));
    m_pCanvas->PlaceDevice(m_pCanvas->mapToGlobal(QPoint(30, 40)), &Dev());
    // Adding "Hall" made it the current map, so the parent must be shown again before the delete
    // command.
    m_pCanvas->ShowMap("Site");

    // A question would now be answered with no and would stop the deletion. The empty map list
    // below therefore also shows that nothing was asked.
    m_bAnswer = false;
    m_pCanvas->OnMenuCommand(CMapDlg::ID_DELETE_MAP);
    EXPECT_TRUE(m_vecAsked.empty()) << "the map itself holds no device";
    EXPECT_EQ(m_pCanvas->Store().m_lstMap.size(), 0u);
    EXPECT_EQ(m_pCanvas->Store().m_lstDev.size(), 0u) << "the sub-map's device went with it";
    EXPECT_EQ(m_pCanvas->CurrentMap(), "");
    // The restart shows that the deletion reached the files and not just the lists in memory.
    NewCanvas();
    EXPECT_TRUE(m_pCanvas->Store().m_lstDev.empty());
    // Placing the device again asks nothing.
    AddViaDialog(CMapDlg::ID_ADD_MAP, "Site", QString::fromStdString(m_strPicture));
    // The device's old record went with the sub-map, so it counts as not placed and there is
    // nothing to confirm.
    m_pCanvas->PlaceDevice(m_pCanvas->mapToGlobal(QPoint(30, 40)), &Dev());
    EXPECT_TRUE(m_vecAsked.empty());
    // A map with devices asks; Cancel keeps everything.
    m_pCanvas->OnMenuCommand(CMapDlg::ID_DELETE_MAP);
    EXPECT_EQ(m_vecAsked.size(), 1u);
    EXPECT_EQ(m_pCanvas->Store().m_lstMap.size(), 1u);
    // Moving an already placed device asks; Cancel writes nothing.
    m_pCanvas->PlaceDevice(m_pCanvas->mapToGlobal(QPoint(90, 90)), &Dev());
    EXPECT_EQ(m_vecAsked.size(), 2u);
    // The X of 30 is from the first placement; the refused move to 90 must not change it.
    EXPECT_EQ(m_pCanvas->Store().m_lstDev[0].nX, 30);
}

TEST_F(MapCanvas, AlarmBlinkRepaintsTheIconAndKeepsTheView)
{
    AddViaDialog(CMapDlg::ID_ADD_MAP, "Site", QString::fromStdString(m_strPicture));
    m_pCanvas->PlaceDevice(m_pCanvas->mapToGlobal(QPoint(100, 100)), &Dev());
    m_pCanvas->show();
    m_pCanvas->SetMouseMode(CMapDlg::MODE_ZOOM_IN);
    // The click is well away from the icon at (100, 100), and the picture is larger than the
    // canvas, so the view really grows.
    m_pCanvas->OnLButtonDown({300, 250});
    const QRect rcZoomed = m_pCanvas->ViewRect();
    EXPECT_NE(rcZoomed, m_pCanvas->rect());
    m_pCanvas->SetDeviceAlarm("cam1", 1);
    // Paints the icon's rectangle at once, without waiting for the event loop, so the checks below
    // see a finished paint.
    m_pCanvas->repaint(m_pCanvas->IconRect(100, 100, true));
    EXPECT_EQ(m_pCanvas->Store().m_lstDev[0].nAlarm, 1);
    EXPECT_EQ(m_pCanvas->ViewRect(), rcZoomed) << "zoom stays while the icon blinks";
    // A paint of the whole canvas would be 400 wide, so this shows that the blink redraws just the
    // icon's surroundings.
    EXPECT_TRUE(m_pCanvas->LastPaintRect().width() <= 40);
    // Never stored: a save while the icon is red writes 0.
    ASSERT_TRUE(m_pCanvas->SaveMapData());
    const std::string strDev = ReadFileText(m_strMapDir + "MapDevInfo.dll");
    ASSERT_EQ(strDev.size(), 1292u);
    EXPECT_EQ(LeInt(strDev, 1280), 0);
    // Button 1352 (mode 0) restores the plain view.
    m_pCanvas->SetMouseMode(CMapDlg::MODE_NORMAL);
    EXPECT_EQ(m_pCanvas->ViewRect(), m_pCanvas->rect());
}

TEST_F(MapCanvas, UnwritableFileGivesAMessageAndLosesNothing)
{
    AddViaDialog(CMapDlg::ID_ADD_MAP, "Site", QString::fromStdString(m_strPicture));
    const std::string strBefore = ReadFileText(m_strMapDir + "MapInfo.dll");
    // The device file cannot be replaced (a folder stands in its place):
    // the save fails after the map file was written.
    std::filesystem::remove(m_strMapDir + "MapDevInfo.dll");
    std::filesystem::create_directory(m_strMapDir + "MapDevInfo.dll");
    AddViaDialog(CMapDlg::ID_ADD_MAP, "Second", QString::fromStdString(m_strPicture));
    // A failed save must leave nothing behind: the new entry leaves the list, the map file has its
    // old content, and the dialog stays open for another try.
    EXPECT_EQ(m_pCanvas->Store().m_lstMap.size(), 1u) << "the list stays as the file says";
    EXPECT_EQ(ReadFileText(m_strMapDir + "MapInfo.dll"), strBefore);
    EXPECT_TRUE(m_pCanvas->AddMapDlg()->isVisible());
    QString strShown;
    for (QLabel* l : m_pCanvas->MsgBox()->findChildren<QLabel*>())
        strShown += l->text();
    // Only the part of the text before its first placeholder is compared, since the rest is filled
    // in when the message is shown.
    EXPECT_TRUE(strShown.contains(ResText(1720).section('%', 0, 0))) << strShown.toStdString();
}

TEST_F(MapCanvas, FaceRenamesAndRemovesPlacedDevices)
{
    CAlarmModule module(std::make_unique<CRecordingSoundSink>(), m_dir.Path());
    // From here DevMap() leads to this module, so the calls below go through the same face that
    // other modules use.
    module.Install();
    QWidget main;
    QWidget* pPage = module.CreateMapPage(&main, QRect(235, 91, 781, 667));
    ASSERT_NE(pPage, nullptr);
    CMapDlg* pCanvas = module.MapCanvas();
    pCanvas->SetAskFunction([](const QString&) { return true; });
    // The map is put straight into the list, without a save. It gets to the disk with the first
    // change made through the face.
    pCanvas->Store().m_lstMap.push_back({0, "Site", m_strPicture, "", 0, 0});
    pCanvas->ShowMap("Site");
    DevMap().MapPlaceDevice(pCanvas->mapToGlobal(QPoint(50, 60)), &Dev());
    ASSERT_EQ(DevMap().MapDevices().size(), 1u);
    EXPECT_EQ(DevMap().CurrentMapName(), "Site");
    DevMap().RenameOnMap("cam1", "cam-renamed");
    // A separate store reads the same folder, so the new name is found only if the rename saved it
    // by itself.
    CMapStore onDisk(m_dir.Path() + "MapData");
    onDisk.Load();
    ASSERT_EQ(onDisk.m_lstDev.size(), 1u);
    EXPECT_EQ(onDisk.m_lstDev[0].szDevName, "cam-renamed");
    ASSERT_EQ(onDisk.m_lstMap.size(), 1u);
    DevMap().RemoveFromMap("cam-renamed");
    CMapStore after(m_dir.Path() + "MapData");
    after.Load();
    EXPECT_TRUE(after.m_lstDev.empty());
    EXPECT_EQ(after.m_lstMap.size(), 1u);

    // The windowed page rectangle.
    auto* pMapPage = module.MapPage();
    g_nLayoutHeight = 768;
    pMapPage->ResizeForScreen(false);
    const QRect rc = pMapPage->PageRect();
    EXPECT_EQ(rc.left(), 235);
    EXPECT_EQ(rc.top(), 91);
    // The edge is computed as left plus width because QRect::right() gives one less. 235 + 781 =
    // 1016 and 91 + 667 = 758.
    EXPECT_EQ(rc.left() + rc.width(), 1016);
    EXPECT_EQ(rc.top() + rc.height(), 758);
    // The page is deleted while the module is still installed. As a child it also leaves its
    // parent here, so the end of the parent does not delete it a second time.
    delete pPage;
    module.Uninstall();
}

} // namespace
