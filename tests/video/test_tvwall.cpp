// The TV wall: Config/TVWall.xml, drawing monitors on the canvas, the play
// lists sent to decoders (exact text, escaping, the logged form) and the
// commands' effect on a monitor, the wall-size dialog.
#include "controls/StringTable.h"
#include "foundation/DevInfo.h"
#include "foundation/UserInfo.h"
#include "foundation/XmlFile.h"
#include "support/TestSupport.h"
#include "video/CTVWallDlg.h"
#include "video/CTVWallManager.h"
#include "video/CVideoToolbarDlg.h"
#include "devices/tree/CDeviceListDlg.h"
#include "video/PatrolInfo.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// The defaults that the expected texts below are built from. Resolution "10" shows in a video
// server's address as "h264-10"; a camera's address does not contain it.
_DEV_INFO Dev(const std::string& strName, int nType, const std::string& strId)
{
    _DEV_INFO d;
    d.DevName = strName;
    d.DevId = strId;
    d.DevType = nType;
    d.IPAddr = "127.0.1.7";
    d.VideoPort = 8554;
    d.LoginName = "admin";
    d.LoginPsw = "pw";
    d.RtpOverRtsp = 1;
    d.PtzPort = 8555;
    d.Resolution = "10";
    return d;
}

// One command as the canvas handed it over. Tests compare these records instead of running a
// decoder.
struct SSent {
    std::string strDecoder;
    int nCode;
    std::string strBody;
};

class TvWallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadStringTable(1);
        // Without this right the canvas refuses to bind, play or tour, as
        // CommandsNeedTheTvWallRight shows.
        g_stUserRights.TVWallMap = 1;
        g_lstDevInfo.clear();
        g_lstDevInfo.push_back(Dev("cam", DEV_TYPE_CAMERA, "C1"));
        g_lstDevInfo.push_back(Dev("server-Stream1", DEV_TYPE_VIDEO_SERVER, "S1"));
        _DEV_INFO dec = Dev("dec1", DEV_TYPE_DECODER, "D1");
        // A number other than 0 stands for a connected decoder.
        // TourStartsStopsAndFailuresKeepTheStatus sets it to 0 to get the refusal.
        dec.lTravikId = 3;
        g_lstDevInfo.push_back(dec);
        dec = Dev("dec2", DEV_TYPE_DECODER2, "D2");
        dec.lTravikId = 4;
        g_lstDevInfo.push_back(dec);
        PatrolList().clear();
        SetPatrolListLoaded(true);
    }
    void TearDown() override
    {
        // The canvas goes before the rights and lists it works with are emptied.
        m_pCanvas.reset();
        g_stUserRights = _USER_RIGHTS();
        g_lstDevInfo.clear();
        PatrolList().clear();
        SetPatrolListLoaded(false);
    }

    // A started canvas of 400 x 400 pixels: 10 x 10 cells of 40 pixels.
    CTVWallDlg& Canvas()
    {
        // Made at the first call, not in SetUp, so a test can write TVWall.xml beforehand.
        // Resetting m_pCanvas and calling Canvas() again stands for a restart of the program: the
        // new canvas has just what the file gives it.
        if (!m_pCanvas) {
            m_pCanvas = std::make_unique<CTVWallDlg>();
            m_pCanvas->resize(400, 400);
            // The command is recorded before the result is returned, so refused commands are in
            // the list too. m_lSendResult is read at each call, and a test may change it at any
            // time.
            m_pCanvas->SetSender([this](const _DEV_INFO& d, int nCode, const std::string& strBody) {
                m_vecSent.push_back({d.DevName, nCode, strBody});
                return m_lSendResult;
            });
            m_pCanvas->OnInitDialog();
            m_pCanvas->SetWallRect(QRect(0, 0, 400, 400));
        }
        return *m_pCanvas;
    }
    // Draws a monitor over cells (c1, r1)..(c2, r2) with the mouse.
    void Draw(int c1, int r1, int c2, int r2)
    {
        // The + 20 aims at the middle of a 40-pixel cell, away from the grid lines where no
        // drawing starts. Column 3 gives x = 3 * 40 + 20 = 140. With another wall size the same
        // points fall into other cells.
        Canvas().OnLButtonDown(QPoint(c1 * 40 + 20, r1 * 40 + 20));
        Canvas().OnMouseMove(QPoint(c2 * 40 + 20, r2 * 40 + 20));
        Canvas().OnLButtonUp(QPoint(c2 * 40 + 20, r2 * 40 + 20));
    }
    // AssignDecoder and OnDecodeStreaming take screen positions, while the mouse methods and
    // DeleteMonitorAt take positions on the canvas.
    QPoint Screen(int x, int y) { return Canvas().mapToGlobal(QPoint(x, y)); }
    _DEV_INFO* Find(const std::string& s) { return CTVWallDlg::FindDeviceByName(s); }

    CTestProgramDir m_dir;
    std::unique_ptr<CTVWallDlg> m_pCanvas;
    std::vector<SSent> m_vecSent;
    // What the replaced sender returns: 0 for a command taken, a negative number for one refused.
    long m_lSendResult = 0;
};

// ---- play lists ----

TEST_F(TvWallTest, PlayEntryTakesTheSixForms)
{
    // The decoder gets exactly this text, so the double spaces here and in strTail are part of
    // what is compared.
    const char* pszHead = "<PlayEntry  ";
    const std::string strTail = "  RtspOverTcp=\"1\" PtzPort=\"8555\" />";
    const std::string strCred = "Username=\"admin\" Password=\"pw\" Url=\"rtsp://127.0.1.7:8554/";
    struct Case {
        const char* pszPoint;
        int nPane;
        std::string strExpected;
    } const cases[] = {
        {"server-Stream1:SubStream", 0, pszHead + strCred + "h264-10\"" + strTail},
        {"cam:MainStream", 0, pszHead + strCred + "mpeg4\"" + strTail},
        {"cam:SubStream", 0, pszHead + strCred + "mpeg4cif\"" + strTail},
        {"server-Stream1:MainStream", 3, pszHead + std::string("PlayIndex=\"3\" ") + strCred + "h264cif\"" + strTail},
        {"cam:MainStream", 16, pszHead + std::string("PlayIndex=\"16\" ") + strCred + "mpeg4\"" + strTail},
        {"cam:SubStream", 1, pszHead + std::string("PlayIndex=\"1\" ") + strCred + "mpeg4cif\"" + strTail},
        {"cam", 0, pszHead + strCred + "mpeg4cif\"" + strTail}, // no stream word: the sub stream
        {"nobody:MainStream", 0, ""},
    };
    // Pane 0 is the whole screen and leaves PlayIndex out. A camera's address follows the stream
    // word. For the server the rows go by pane: "h264-" with the resolution on the whole screen,
    // "h264cif" in a pane, even though that row asks for the main stream. An unknown name gives an
    // empty text.
    for (const Case& c : cases)
        EXPECT_EQ(Canvas().BuildPlayEntry(c.pszPoint, c.nPane), c.strExpected) << c.pszPoint << " " << c.nPane;
}

TEST_F(TvWallTest, HostileCredentialsCannotAddAttributesAndLogsBlankThem)
{
    _DEV_INFO* p = Find("cam");
    // Unescaped, the first quote would end the Password attribute and the rest would bring in a
    // second Url.
    p->LoginPsw = "x\" Url=\"rtsp://evil/\" a=\"&<'>";
    p->LoginName = "u<&>";
    const std::string strEntry = Canvas().BuildPlayEntry("cam:MainStream", 2);
    TiXmlDocument doc;
    doc.Parse(strEntry.c_str());
    ASSERT_FALSE(doc.Error()) << strEntry;
    const TiXmlElement* pEntry = doc.RootElement();
    int nAttrs = 0;
    for (const TiXmlAttribute* a = pEntry->FirstAttribute(); a; a = a->Next())
        ++nAttrs;
    // The six are PlayIndex, Username, Password, Url, RtspOverTcp and PtzPort. The parser undoes
    // the escaping, so the values compared below must equal the raw ones in the record.
    EXPECT_EQ(nAttrs, 6);
    EXPECT_EQ(std::string(pEntry->Attribute("Password")), p->LoginPsw);
    EXPECT_EQ(std::string(pEntry->Attribute("Username")), p->LoginName);
    EXPECT_EQ(std::string(pEntry->Attribute("Url")), "rtsp://127.0.1.7:8554/mpeg4");

    // The logged form empties every Password, whatever it held.
    const std::string strList = "<PlayListConfig>" + strEntry + Canvas().BuildPlayEntry("server-Stream1", 1) + "</PlayListConfig>";
    // The list holds the hostile password and the plain "pw". Blanking must find the end of the
    // escaped value, not stop at something inside it.
    const std::string strLogged = TvWallBlankPasswords(strList);
    EXPECT_EQ(strLogged.find("evil"), std::string::npos);
    EXPECT_EQ(strLogged.find("\"pw\""), std::string::npos);
    size_t nBlank = 0;
    for (size_t n = strLogged.find("Password=\"\""); n != std::string::npos; n = strLogged.find("Password=\"\"", n + 1))
        ++nBlank;
    // One empty Password for each of the two entries: the attribute stays and only its value goes.
    EXPECT_EQ(nBlank, 2u);

    // A control character cannot go to a decoder at all.
    p->LoginPsw = "line\nbreak";
    EXPECT_EQ(Canvas().BuildPlayEntry("cam:MainStream", 0), "");
}

TEST_F(TvWallTest, TourPlayListFollowsTheDisplayModes)
{
    // Mode and stay time are texts, as in the tour record. Names fill the point's array from index
    // 0; 16 are the most used here.
    auto point = [](const char* pszMode, const char* pszTime, std::vector<std::string> v) {
        _PATROL_POINT pt;
        pt.szDispMode = pszMode;
        pt.szStayTime = pszTime;
        for (size_t i = 0; i < v.size(); ++i)
            pt.szDevName[i] = v[i];
        return pt;
    };
    auto count = [](const std::string& s, const std::string& w) {
        size_t n = 0;
        for (size_t i = s.find(w); i != std::string::npos; i = s.find(w, i + 1))
            ++n;
        return n;
    };
    std::vector<std::string> all16(16, "cam:MainStream");
    // Belongs to the same decoder and stands first. Its stay time of 5 would show in the first
    // entry if this tour were taken.
    _PATROL_INFO other{"dec1", {point("0", "5", {"cam:MainStream"})}};
    _PATROL_INFO tour{"dec1",
                      {point("0", "10", {"cam:SubStream", "cam:MainStream"}),
                       point("1", "20", {"cam:MainStream", "server-Stream1:SubStream"}),
                       point("9", "30", all16), point("16", "40", all16), point("5", "50", all16),
                       point("1", "60", {"", "nobody:MainStream"})}};
    PatrolList() = {other, tour}; // the last tour of the decoder wins
    const std::string s = Canvas().BuildPatrolScheme(Find("dec1"));
    // The two beginnings tell a pane entry from a whole-screen one: PlayIndex comes first in a
    // pane entry, Username in the other.
    const std::string strPane = "<PlayEntry  PlayIndex=";
    const std::string strWhole = "<PlayEntry  Username=";
    // One scheme entry per point, in order, and the entry counts of the table.
    std::vector<std::string> vecEntries;
    // Cuts the list into its scheme entries, each from its opening tag up to but without the
    // closing one, so that play entries can be counted for each point.
    for (size_t b = s.find("<SchemeEntry"); b != std::string::npos; b = s.find("<SchemeEntry", b + 1))
        vecEntries.push_back(s.substr(b, s.find("</SchemeEntry>", b) - b));
    ASSERT_EQ(vecEntries.size(), 6u) << s;
    // rfind with position 0 asks whether the text starts with this tag. The 17 in the next line is
    // the length of the closing tag.
    EXPECT_EQ(s.rfind("<PlayListConfig>", 0), 0u);
    EXPECT_EQ(s.substr(s.size() - 17), "</PlayListConfig>");
    EXPECT_EQ(vecEntries[0].rfind("<SchemeEntry SchemeMode=\"0\" PlayTime=\"10\"><PlayEntry  Username=", 0), 0u);
    // The point names two streams, but mode 0 has one picture: the first name is played.
    EXPECT_EQ(count(vecEntries[0], strWhole), 1u);
    EXPECT_NE(vecEntries[0].find("/mpeg4cif\""), std::string::npos);
    EXPECT_EQ(count(vecEntries[1], strPane), 2u);
    // Panes are numbered from 1, so the second name gets PlayIndex 2.
    EXPECT_NE(vecEntries[1].find("PlayIndex=\"2\" Username=\"admin\" Password=\"pw\" Url=\"rtsp://127.0.1.7:8554/h264cif\""),
              std::string::npos);
    EXPECT_EQ(count(vecEntries[2], strPane), 9u);
    EXPECT_EQ(count(vecEntries[3], strPane), 16u);
    EXPECT_EQ(count(vecEntries[4], strWhole), 1u); // another mode: one whole-screen entry
    EXPECT_EQ(count(vecEntries[5], "<PlayEntry"), 0u); // entries naming nothing add nothing
    // A decoder without a tour and a null decoder both give an empty text, not an empty list.
    EXPECT_EQ(Canvas().BuildPatrolScheme(Find("dec2")), "");
    EXPECT_EQ(Canvas().BuildPatrolScheme(nullptr), "");
}

// ---- the file ----

TEST_F(TvWallTest, MissingFileGivesTheTemplatesTenByTen)
{
    // Opening the canvas is enough to put the template in place of the missing file, which the
    // next lines read back.
    Canvas();
    EXPECT_EQ(Canvas().TVWallX, 10);
    EXPECT_EQ(Canvas().TVWallY, 10);
    TiXmlDocument doc;
    ASSERT_EQ(LoadXmlFile(m_dir.ConfigFile("TVWall.xml"), doc), XmlLoad::Ok);
    EXPECT_EQ(GetNodeText(doc.RootElement()->FirstChildElement("TVWallX")), "10");
    // A change saved in that first run keeps 10 x 10.
    Draw(0, 0, 1, 1);
    ASSERT_EQ(LoadXmlFile(m_dir.ConfigFile("TVWall.xml"), doc), XmlLoad::Ok);
    EXPECT_EQ(GetNodeText(doc.RootElement()->FirstChildElement("TVWallY")), "10");
}

TEST_F(TvWallTest, MonitorsRoundTripAndLastDeletionDropsTheList)
{
    WriteFileText(m_dir.ConfigFile("TVWall.xml"), "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\r\n"
                                                   "<TVWallInfo><Other>keep</Other><TVWallX>4</TVWallX><TVWallY>5</TVWallY>"
                                                   "<MonitorList></MonitorList></TVWallInfo>");
    // TVWallX counts the rows and TVWallY the columns, so cells are 400 / 5 = 80 wide and 400 / 4
    // = 100 high. Draw still steps by 40 pixels: this drag from (20, 20) to (60, 60) stays in one
    // cell, and the next one at x = 140 lies in the second column.
    Draw(0, 0, 1, 1);
    Canvas().AssignDecoder(Screen(20, 20), Find("dec1"));
    Canvas().OnDecodeStreaming(Screen(20, 20), Find("cam"));
    Draw(3, 0, 3, 0);
    // A copy, because the canvas and its list are destroyed in the next line.
    const std::list<_TVWALL_MONITOR> lstBefore = Canvas().m_lstMonitor;
    m_pCanvas.reset();

    ASSERT_EQ(Canvas().TVWallX, 4);
    ASSERT_EQ(Canvas().TVWallY, 5);
    ASSERT_EQ(Canvas().m_lstMonitor.size(), 2u);
    const _TVWALL_MONITOR& m = Canvas().m_lstMonitor.front();
    EXPECT_EQ(m.nBegin, lstBefore.front().nBegin);
    EXPECT_EQ(m.nEnd, lstBefore.front().nEnd);
    EXPECT_EQ(m.nStatus, TVWALL_DECODING); // restored as saved; nothing is sent
    EXPECT_EQ(m.strDecName, "dec1");
    EXPECT_EQ(m.strDevName, "cam");
    // The one command is the channel drop made before the restart.
    EXPECT_TRUE(m_vecSent.size() == 1u);
    EXPECT_NE(ReadFileText(m_dir.ConfigFile("TVWall.xml")).find("<Other>keep</Other>"), std::string::npos);

    // Delete both (the decoding one after a yes): no MonitorList is left.
    Canvas().SetAskFn([](const QString&) { return true; });
    Canvas().DeleteMonitorAt(QPoint(140, 20)); // 5 columns of 80 pixels, 4 rows of 100
    Canvas().DeleteMonitorAt(QPoint(20, 20));
    EXPECT_TRUE(Canvas().m_lstMonitor.empty());
    // An empty MonitorList element would fail here: the whole element has to go.
    EXPECT_EQ(ReadFileText(m_dir.ConfigFile("TVWall.xml")).find("MonitorList"), std::string::npos);
}

TEST_F(TvWallTest, BadFilesAreMendedOrKeptAside)
{
    // Sizes outside 1..20 fall back to 10; monitors off the grid, overlapping
    // or with a decoder that is gone are mended; repeated numbers made unique.
    WriteFileText(m_dir.ConfigFile("TVWall.xml"),
                  "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<TVWallInfo><TVWallX>0</TVWallX><TVWallY>abc</TVWallY>"
                  "<MonitorList>"
                  "<Monitor><nIndex>1</nIndex><nBegin>0</nBegin><nEnd>11</nEnd><Status>2</Status><DecName>dec1</DecName></Monitor>"
                  "<Monitor><nIndex>1</nIndex><nBegin>22</nBegin><nEnd>22</nEnd><Status>4</Status><DecName>gone</DecName></Monitor>"
                  "<Monitor><nIndex>2</nIndex><nBegin>500</nBegin><nEnd>501</nEnd><Status>1</Status></Monitor>"
                  "<Monitor><nIndex>3</nIndex><nBegin>1</nBegin><nEnd>1</nEnd><Status>1</Status></Monitor>"
                  "<Monitor><nIndex>4</nIndex><nBegin>33</nBegin><nEnd>33</nEnd><Status>3</Status><DecName>dec1</DecName></Monitor>"
                  "</MonitorList></TVWallInfo>");
    // Five monitors are in the file and three come back. The third begins at 500, beyond the 100
    // cells. The fourth is cell 1, which lies inside the first one's block from 0 to 11. The
    // second loses a decoder that is not in the device list and gets another number; the fifth
    // names dec1, which the first already has.
    EXPECT_EQ(Canvas().TVWallX, 10);
    EXPECT_EQ(Canvas().TVWallY, 10);
    std::vector<_TVWALL_MONITOR> v(Canvas().m_lstMonitor.begin(), Canvas().m_lstMonitor.end());
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].strDecName, "dec1");
    EXPECT_EQ(v[1].strDecName, "");
    EXPECT_EQ(v[1].nStatus, TVWALL_DRAWN);
    EXPECT_NE(v[1].nIndex, v[0].nIndex);
    EXPECT_EQ(v[2].strDecName, ""); // one decoder, one monitor
    EXPECT_EQ(v[2].nStatus, TVWALL_DRAWN);

    // A broken file is kept as .bad and the template takes its place.
    m_pCanvas.reset();
    WriteFileText(m_dir.ConfigFile("TVWall.xml"), "<TVWallInfo><TVWallX>3</TVWall");
    EXPECT_EQ(Canvas().TVWallX, 10);
    EXPECT_TRUE(Canvas().m_lstMonitor.empty());
    // The kept file must be the broken text unchanged, so that it can still be looked at or mended
    // by hand.
    EXPECT_EQ(ReadFileText(m_dir.ConfigFile("TVWall.xml.bad")), "<TVWallInfo><TVWallX>3</TVWall");
}

// ---- the canvas ----

TEST_F(TvWallTest, DrawingFollowsTheCellsAndRefusesBadRanges)
{
    Draw(0, 0, 1, 1);
    ASSERT_EQ(Canvas().m_lstMonitor.size(), 1u);
    const _TVWALL_MONITOR m = Canvas().m_lstMonitor.front();
    // A cell's number is column * rows + row, so column 1, row 1 gives 1 * 10 + 1 = 11. nBegin and
    // nEnd are the top left and bottom right cells, and both belong to the monitor.
    EXPECT_EQ(m.nBegin, 0);
    EXPECT_EQ(m.nEnd, 11); // column 1, row 1 of 10 rows
    EXPECT_EQ(m.ptB, QPoint(0, 0));
    // The pixel corner lies at the far edge of the last cell: two cells of 40 make 80.
    EXPECT_EQ(m.ptE, QPoint(80, 80));
    EXPECT_EQ(m.nStatus, TVWALL_DRAWN);
    EXPECT_NE(ReadFileText(m_dir.ConfigFile("TVWall.xml")).find("<nEnd>11</nEnd>"), std::string::npos);

    Draw(5, 5, 5, 5); // a press and release in one cell: one cell
    EXPECT_EQ(Canvas().m_lstMonitor.size(), 2u);
    Canvas().OnLButtonDown(QPoint(40, 60)); // on a grid line: nothing starts
    Canvas().OnMouseMove(QPoint(140, 140));
    Canvas().OnLButtonUp(QPoint(140, 140));
    Draw(4, 4, 3, 4); // one column to the left: refused, not zero wide
    Draw(4, 4, 4, 3);
    Draw(7, 0, 2, 0); // far to the left
    // The block covers columns 2 to 6 and rows 0 to 6, and so the one-cell monitor at column 5,
    // row 5.
    Draw(2, 0, 6, 6); // holds a corner of another monitor
    Draw(1, 2, 3, 3); // touches the first monitor's corner only: free
    EXPECT_EQ(Canvas().m_lstMonitor.size(), 3u);
    Canvas().OnLButtonDown(QPoint(300, 20)); // a drag that crosses a monitor stops at once
    // (220, 220) is in that same occupied cell. The next move goes to a free place but must not
    // take the ended drag up again.
    Canvas().OnMouseMove(QPoint(220, 220));
    Canvas().OnMouseMove(QPoint(380, 380));
    Canvas().OnLButtonUp(QPoint(380, 380));
    EXPECT_EQ(Canvas().m_lstMonitor.size(), 3u);
    Canvas().EndDrawMonitor(); // nothing pending
    // A drag whose first move lands on a grid line goes on.
    Canvas().OnLButtonDown(QPoint(260, 260));
    // 280 is 7 * 40, a line. A press there starts nothing, but a move there must not end a drag
    // that has begun. The result spans columns 6 and 7: 6 * 40 = 240 to 8 * 40 = 320.
    Canvas().OnMouseMove(QPoint(280, 280));
    Canvas().OnMouseMove(QPoint(300, 300));
    Canvas().OnLButtonUp(QPoint(300, 300));
    ASSERT_EQ(Canvas().m_lstMonitor.size(), 4u);
    EXPECT_EQ(Canvas().m_lstMonitor.back().ptB, QPoint(240, 240));
    EXPECT_EQ(Canvas().m_lstMonitor.back().ptE, QPoint(320, 320));

    // Numbers stay unique after a deletion.
    Canvas().DeleteMonitorAt(QPoint(20, 20));
    Draw(0, 0, 0, 0);
    std::set<int> setIndex;
    for (const _TVWALL_MONITOR& x : Canvas().m_lstMonitor)
        setIndex.insert(x.nIndex);
    EXPECT_EQ(setIndex.size(), 4u);
}

TEST_F(TvWallTest, MovingSwapsPlacesAndBindingMoves)
{
    Draw(0, 0, 1, 1);
    Draw(5, 5, 5, 5);
    Canvas().AssignDecoder(Screen(20, 20), Find("dec1"));
    Canvas().OnLButtonDown(QPoint(20, 20));
    // A press on one monitor and a release on another exchanges their places. Each keeps its
    // position in the list and its decoder; the cells, and with them the size, change hands.
    Canvas().OnLButtonUp(QPoint(220, 220));
    // References into a std::list stay good while the elements exist, so a and b can be read again
    // after the next binding.
    const _TVWALL_MONITOR& a = Canvas().m_lstMonitor.front();
    const _TVWALL_MONITOR& b = Canvas().m_lstMonitor.back();
    EXPECT_EQ(a.nBegin, 55);
    EXPECT_EQ(a.strDecName, "dec1");
    EXPECT_EQ(a.nStatus, TVWALL_BOUND);
    EXPECT_EQ(b.nBegin, 0);
    EXPECT_EQ(b.nEnd, 11);
    // The selection goes along with the moved monitor: column 5 begins at 5 * 40 = 200.
    EXPECT_EQ(Canvas().m_ptSelB, QPoint(200, 200));

    // The same decoder dropped on the other monitor moves there.
    Canvas().AssignDecoder(Screen(20, 20), Find("dec1"));
    EXPECT_EQ(a.strDecName, "");
    EXPECT_EQ(a.nStatus, TVWALL_DRAWN);
    EXPECT_EQ(b.strDecName, "dec1");
    EXPECT_EQ(Canvas().FindDecoderMonitor(*Find("dec1"), 0), 1);
    EXPECT_EQ(Canvas().FindDecoderMonitor(*Find("dec2"), 0), 0);
    EXPECT_TRUE(m_vecSent.empty()); // binding sends nothing
}

// ---- commands ----

TEST_F(TvWallTest, TourStartsStopsAndFailuresKeepTheStatus)
{
    PatrolList() = {{"dec1", {{"1", "15", {"cam:MainStream", "cam:SubStream"}}}}};
    Draw(0, 0, 1, 1);
    EXPECT_EQ(Canvas().OnPatrol(), -1); // nothing selected
    // A press and release at one point inside a monitor selects it. Drawing it did not, as the
    // call before shows.
    Canvas().OnLButtonDown(QPoint(20, 20));
    Canvas().OnLButtonUp(QPoint(20, 20));
    EXPECT_EQ(Canvas().OnPatrol(), -1);
    // With a monitor selected the refusal has another reason: no decoder is bound to it.
    EXPECT_EQ(Canvas().m_strLastMessage, ResText(921));
    Canvas().AssignDecoder(Screen(20, 20), Find("dec1"));
    _TVWALL_MONITOR& m = Canvas().m_lstMonitor.front();

    m_lSendResult = -5; // the decoder does not take it
    EXPECT_EQ(Canvas().OnPatrol(), -1);
    // The status may change only after the decoder took the command; otherwise the wall would show
    // a tour that does not run.
    EXPECT_EQ(m.nStatus, TVWALL_BOUND);
    EXPECT_EQ(Canvas().m_strLastMessage, ResText(1690).arg("dec1"));
    m_lSendResult = 0;
    // The refused command was recorded too and would spoil the count below.
    m_vecSent.clear();
    EXPECT_EQ(Canvas().OnPatrol(), 0);
    EXPECT_EQ(m.nStatus, TVWALL_TOURING);
    // The same call starts a tour and, while one runs, stops it. Stopping leads back to "bound",
    // so the decoder stays with the monitor.
    EXPECT_EQ(Canvas().OnPatrol(), 0);
    EXPECT_EQ(m.nStatus, TVWALL_BOUND);
    ASSERT_EQ(m_vecSent.size(), 2u);
    EXPECT_EQ(m_vecSent[0].nCode, TVWALL_CODE_PLAY);
    EXPECT_NE(m_vecSent[0].strBody.find("PlayIndex=\"2\""), std::string::npos);
    EXPECT_EQ(m_vecSent[1].nCode, TVWALL_CODE_STOP);
    // A stop is the code alone, without a list.
    EXPECT_EQ(m_vecSent[1].strBody, "");

    // A decoder without a connection: nothing is sent, the operator is told.
    Find("dec1")->lTravikId = 0;
    EXPECT_EQ(Canvas().OnPatrol(), -1);
    EXPECT_EQ(Canvas().OnDecodeStreaming(Screen(20, 20), Find("cam")), -1);
    EXPECT_EQ(m.nStatus, TVWALL_BOUND);
    // Still the two commands from before: both refusals came before anything was sent.
    EXPECT_EQ(m_vecSent.size(), 2u);
    // No tour for the decoder: string 920.
    Find("dec1")->lTravikId = 3;
    PatrolList().clear();
    EXPECT_EQ(Canvas().OnPatrol(), -1);
    EXPECT_EQ(Canvas().m_strLastMessage, ResText(920));
}

TEST_F(TvWallTest, ChannelDropSendsOneEntryAndDeletingAsksThenStops)
{
    Draw(0, 0, 1, 1);
    // No decoder yet: the drop only selects.
    EXPECT_EQ(Canvas().OnDecodeStreaming(Screen(20, 20), Find("cam")), 0);
    EXPECT_TRUE(m_vecSent.empty());
    Canvas().AssignDecoder(Screen(20, 20), Find("dec2"));
    EXPECT_EQ(Canvas().OnDecodeStreaming(Screen(20, 20), Find("cam")), 0);
    ASSERT_EQ(m_vecSent.size(), 1u);
    EXPECT_EQ(m_vecSent[0].strDecoder, "dec2");
    // A dropped channel plays its main stream on the whole screen, as one scheme entry with mode
    // 0. BuildPlayEntry is used for the inner part because its exact text has its own test.
    EXPECT_EQ(m_vecSent[0].strBody, "<PlayListConfig><SchemeEntry SchemeMode=\"0\" PlayTime=\"30\">" +
                                        Canvas().BuildPlayEntry("cam:MainStream", 0) + "</SchemeEntry></PlayListConfig>");
    EXPECT_EQ(Canvas().m_lstMonitor.front().nStatus, TVWALL_DECODING);

    // A "no" keeps it; a "yes" stops the decoder and deletes it.
    bool bAnswer = false;
    // The answer is captured by reference, so changing bAnswer changes what the next question
    // gets.
    Canvas().SetAskFn([&](const QString&) { return bAnswer; });
    Canvas().DeleteMonitorAt(QPoint(20, 20));
    EXPECT_EQ(Canvas().m_lstMonitor.size(), 1u);
    // After a "no" the decoder must not have been stopped either.
    EXPECT_EQ(m_vecSent.size(), 1u);
    bAnswer = true;
    Canvas().DeleteMonitorAt(QPoint(20, 20));
    EXPECT_TRUE(Canvas().m_lstMonitor.empty());
    ASSERT_EQ(m_vecSent.size(), 2u);
    // Without the stop the decoder would go on playing with no monitor left to control it.
    EXPECT_EQ(m_vecSent[1].nCode, TVWALL_CODE_STOP);
}

// A user without the TV-wall right (the page may still stand on an
// extension screen from the user before) binds and sends nothing.
TEST_F(TvWallTest, CommandsNeedTheTvWallRight)
{
    PatrolList() = {{"dec1", {{"0", "15", {"cam:MainStream"}}}}};
    Draw(0, 0, 1, 1);
    Draw(3, 0, 4, 1);
    Canvas().AssignDecoder(Screen(20, 20), Find("dec1"));
    // The right goes after the first binding. That separates the two demands: new commands are
    // refused, while the binding already there stays, as the last line checks.
    g_stUserRights.TVWallMap = 0;
    EXPECT_EQ(Canvas().AssignDecoder(Screen(140, 20), Find("dec2")), -1);
    EXPECT_EQ(Canvas().m_lstMonitor.back().nStatus, TVWALL_DRAWN);
    EXPECT_EQ(Canvas().OnDecodeStreaming(Screen(20, 20), Find("cam")), -1);
    EXPECT_EQ(Canvas().OnPatrol(), -1);
    EXPECT_EQ(Canvas().m_strLastMessage, ResText(290));
    EXPECT_TRUE(m_vecSent.empty());
    EXPECT_EQ(Canvas().m_lstMonitor.front().nStatus, TVWALL_BOUND);
}

TEST_F(TvWallTest, DevicesLeavingTheListLeaveTheMonitors)
{
    Draw(0, 0, 1, 1);
    Canvas().AssignDecoder(Screen(20, 20), Find("dec1"));
    Canvas().OnDecodeStreaming(Screen(20, 20), Find("cam"));
    // Source devices go by their id. The monitor loses the channel's name but keeps its decoder,
    // which the next call then takes away.
    Canvas().RemoveSourceDevice("C1");
    EXPECT_EQ(Canvas().m_lstMonitor.front().strDevName, "");
    Canvas().ForgetDevice("D1", "dec1");
    EXPECT_EQ(Canvas().m_lstMonitor.front().strDecName, "");
    EXPECT_EQ(Canvas().m_lstMonitor.front().nStatus, TVWALL_DRAWN);
    // A record gone from the list is never reached through a monitor.
    Canvas().AssignDecoder(Screen(20, 20), Find("dec1"));
    // The record goes without ForgetDevice, so the monitor still holds the decoder's name. Decoder
    // must look that name up in the list on each use; a stored pointer would now be dangling.
    g_lstDevInfo.remove_if([](const _DEV_INFO& d) { return d.DevName == "dec1"; });
    EXPECT_EQ(Canvas().Decoder(Canvas().m_lstMonitor.front()), nullptr);
    EXPECT_EQ(Canvas().OnPatrol(), -1);
    // Painting also has to cope with a monitor whose decoder cannot be found.
    Canvas().repaint();
}

TEST_F(TvWallTest, SizeDialogKeepsTheWallUnlessTheSizeChanges)
{
    Draw(0, 0, 1, 1);
    CDrawTVwallDlg dlg(&Canvas(), nullptr);
    dlg.OnInitDialog();
    // The dialog's controls are found by number: 1327 the rows, 1328 the columns, 1000 accepts and
    // 1001 cancels.
    auto* pRows = dlg.findChild<QComboBox*>("1327");
    auto* pCols = dlg.findChild<QComboBox*>("1328");
    ASSERT_TRUE(pRows && pCols);
    EXPECT_EQ(pRows->count(), 20);
    EXPECT_EQ(pRows->currentText(), "10");
    dlg.findChild<QPushButton*>("1000")->click(); // unchanged: the monitors stay
    EXPECT_EQ(Canvas().m_lstMonitor.size(), 1u);
    // The lists begin at 1, so index 3 means 4 rows. Cancelling must leave the wall as it is.
    pRows->setCurrentIndex(3);
    dlg.findChild<QPushButton*>("1001")->click();
    EXPECT_EQ(Canvas().TVWallX, 10);
    EXPECT_EQ(Canvas().m_lstMonitor.size(), 1u);
    // Index 5 means 6 columns. The row box still stands at 4 from the cancelled try, so this
    // accept changes both sizes.
    pCols->setCurrentIndex(5);
    dlg.findChild<QPushButton*>("1000")->click();
    EXPECT_EQ(Canvas().TVWallX, 4);
    EXPECT_EQ(Canvas().TVWallY, 6);
    // Cell numbers depend on the row count: 11 is column 1, row 1 with 10 rows but column 2, row 3
    // with 4. Monitors therefore cannot be kept through a change of size.
    EXPECT_TRUE(Canvas().m_lstMonitor.empty());
    const std::string strFile = ReadFileText(m_dir.ConfigFile("TVWall.xml"));
    EXPECT_NE(strFile.find("<TVWallX>4</TVWallX>"), std::string::npos);
    EXPECT_EQ(strFile.find("MonitorList"), std::string::npos);
}

} // namespace

namespace {

// The page as the program builds it: on the main window only the canvas;
// made a window of its own (an extension screen) it shows its own toolbar
// and device panel, and its tour button reaches the canvas.
TEST_F(TvWallTest, PageOnAnExtensionScreenShowsItsOwnToolbarAndPanel)
{
    QWidget mainWnd;
    mainWnd.resize(1024, 768);
    // Has no owning pointer: it changes parents below and is deleted at the end of the test, while
    // mainWnd still exists.
    auto* pPage = new CTVWallManager(QRect(235, 91, 781, 667), &mainWnd);
    pPage->setGeometry(QRect(235, 91, 781, 667));
    pPage->OnInitDialog();
    CDrawTVwallDlg dlg(pPage->Canvas(), &mainWnd);
    dlg.OnInitDialog();
    TheTvWallHost().SetPage(pPage, &dlg);
    SetTvWallHost(&TheTvWallHost());
    mainWnd.show();
    // isVisibleTo asks whether the toolbar would show if the page did, so the answer does not
    // depend on the page itself being on screen.
    EXPECT_FALSE(pPage->Toolbar()->isVisibleTo(pPage));
    EXPECT_FALSE(pPage->DevicePanel()->isVisibleTo(pPage));
    EXPECT_EQ(pPage->Canvas()->geometry(), QRect(0, 0, 781, 667));

    pPage->setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
    pPage->setGeometry(QRect(0, 0, 1280, 1024));
    // Qt hides a widget when its parent changes, so it has to be shown again.
    pPage->show();
    EXPECT_TRUE(TheTvWallHost().IsTvWallOnExtScreen());
    EXPECT_TRUE(pPage->Toolbar()->isVisible());
    // The panel begins below the 40-pixel toolbar and takes the rest of the height. The canvas
    // leaves 5 pixels beside the panel's 220.
    EXPECT_EQ(pPage->DevicePanel()->geometry(), QRect(0, 40, 220, 1024 - 40));
    EXPECT_EQ(pPage->Canvas()->geometry().left(), 225);
    EXPECT_EQ(pPage->Canvas()->geometry().top(), 40);

    // A monitor without decoder, selected: the page's tour button says so.
    pPage->Canvas()->OnLButtonDown(QPoint(30, 30));
    pPage->Canvas()->OnMouseMove(QPoint(30, 30));
    pPage->Canvas()->OnLButtonUp(QPoint(30, 30));
    ASSERT_EQ(pPage->Canvas()->m_lstMonitor.size(), 1u);
    pPage->Canvas()->OnLButtonDown(QPoint(30, 30));
    pPage->Canvas()->OnLButtonUp(QPoint(30, 30));
    auto* pTour = pPage->Toolbar()->findChild<QAbstractButton*>("1284");
    ASSERT_TRUE(pTour);
    pTour->click();
    EXPECT_EQ(pPage->Canvas()->m_strLastMessage, ResText(921));

    // The layout button's dialog.
    TheTvWallHost().ShowTvWallLayoutDlg();
    EXPECT_TRUE(dlg.isVisible());
    dlg.hide();

    pPage->setParent(&mainWnd);
    EXPECT_FALSE(TheTvWallHost().IsTvWallOnExtScreen());
    EXPECT_FALSE(pPage->Toolbar()->isVisibleTo(pPage));
    // The host is taken out and its pointers are cleared before the page is deleted, so nothing
    // can reach the page through them.
    SetTvWallHost(nullptr);
    TheTvWallHost().SetPage(nullptr, nullptr);
    delete pPage;
}

} // namespace

// Killing the program in the middle of TV wall saves never leaves a
// half-written file: after every kill it holds one of the two walls, whole.
TEST_F(TvWallTest, KilledDuringSavesLeavesOneWholeWall)
{
    Draw(0, 0, 1, 1);
    // The lists are kept as copies, since the canvas's own list changes with each drawing. The two
    // walls differ in length, which the final check relies on.
    const std::list<_TVWALL_MONITOR> lstOne = Canvas().m_lstMonitor;
    Draw(3, 0, 3, 0);
    Draw(5, 5, 7, 6);
    const std::list<_TVWALL_MONITOR> lstThree = Canvas().m_lstMonitor;
    ASSERT_EQ(lstThree.size(), 3u);
    const std::string strPath = m_dir.ConfigFile("TVWall.xml");
    Canvas().m_lstMonitor = lstOne;
    ASSERT_EQ(Canvas().SaveTVWall(), 0);
    // The reference texts come from real saves, so the check below can compare whole files, not
    // just look for a closing tag.
    const std::string strOne = ReadFileText(strPath);
    Canvas().m_lstMonitor = lstThree;
    ASSERT_EQ(Canvas().SaveTVWall(), 0);
    const std::string strThree = ReadFileText(strPath);
    ASSERT_NE(strOne, strThree);
    for (int nRound = 0; nRound < 12; ++nRound) {
        // The child gets its own copy of the canvas and saves to the same path. The parent saves
        // nothing meanwhile, so whatever is in the file comes from the child.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The loop has no end, so the child cannot return into the test runner and run the
            // remaining tests a second time. It ends by the kill alone.
            for (bool b = false;; b = !b) {
                m_pCanvas->m_lstMonitor = b ? lstThree : lstOne;
                m_pCanvas->SaveTVWall();
            }
        }
        // The wait grows from 20 to 20 + 11 * 11 = 141 milliseconds, so the kills fall at
        // different points of a save.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 11 * nRound));
        // SIGKILL cannot be caught, so the child gets no chance to finish or clean up.
        kill(pid, SIGKILL);
        int nStatus = 0;
        // The file is read only after the child has really ended; before that it might still be
        // writing. The wait also removes the ended process.
        waitpid(pid, &nStatus, 0);
        const std::string strNow = ReadFileText(strPath);
        EXPECT_TRUE(strNow == strOne || strNow == strThree) << "round " << nRound << ": " << strNow;
    }
    // What the kills left loads as one of the walls.
    m_pCanvas.reset();
    const size_t nLoaded = Canvas().m_lstMonitor.size();
    EXPECT_TRUE(nLoaded == 1 || nLoaded == 3) << nLoaded;
}
