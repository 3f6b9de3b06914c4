// The clip cutting dialog: its range, its names and a real cut.
#include "PlaybackTestSupport.h"

#include "controls/StringTable.h"
#include "foundation/AppGlobals.h"
#include "media/AviTestMedia.h"
#include "media/ReadAviFile.h"
#include "playback/CCropDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class CTestUi : public ICropDlgUi {
public:
    std::string strSource;
    std::string strFolder;
    std::vector<QString> results;
    std::string ChooseSourceFile(QWidget*) override { return strSource; }
    std::string ChooseFolder(QWidget*) override { return strFolder; }
    void ShowResult(QWidget*, const QString& s) override { results.push_back(s); }
};

class Crop : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadStringTable(LANGUAGE_ENGLISH);
        SetCropDlgUi(&ui);
    }
    void TearDown() override { SetCropDlgUi(nullptr); }
    void SetTimes(CCropDlg& dlg, int a, int b)
    {
        dlg.findChild<QTimeEdit*>("1441")->setTime(QTime(0, 0).addSecs(a));
        dlg.findChild<QTimeEdit*>("1446")->setTime(QTime(0, 0).addSecs(b));
    }
    CTestUi ui;
    QTemporaryDir dir;
    std::string Path(const char* p) const { return dir.path().toStdString() + "/" + p; }
};

TEST_F(Crop, NamesNeverReplaceAnEarlierCut)
{
    struct tm t {};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 14;
    t.tm_min = 7;
    t.tm_sec = 9;
    t.tm_isdst = -1;
    const time_t when = mktime(&t);
    const std::string strDir = dir.path().toStdString();
    EXPECT_EQ(CCropDlg::MakeCropFileName(strDir, when), "crop_20240305_140709.avi");
    WriteSizedFile(strDir + "/crop_20240305_140709.avi", 1);
    EXPECT_EQ(CCropDlg::MakeCropFileName(strDir, when), "crop_20240305_140709_1.avi");
}

TEST_F(Crop, LengthRangeAndRefusals)
{
    WriteAviOfSeconds(Path("long.avi"), 3725);
    CCropDlg dlg;
    EXPECT_EQ(dlg.SetSourcePath(""), -1);
    ASSERT_EQ(dlg.SetSourcePath(Path("long.avi")), 0);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.findChild<QLabel*>("1495")->text(), "01:02:05");
    EXPECT_EQ(dlg.findChild<QTimeEdit*>("1446")->time(), QTime(1, 2, 5));
    EXPECT_EQ(dlg.OutputFolder(), dir.path().toStdString() + "/");
    int a = 0, b = 0;
    SetTimes(dlg, 4000, 5000);
    dlg.GetCutRange(&a, &b);
    EXPECT_EQ(a, 3724);
    EXPECT_EQ(b, 3725);
    SetTimes(dlg, 100, 100);
    EXPECT_EQ(dlg.OnBnClickedBtnCut(), ECropResult::Refused);
    EXPECT_TRUE(ui.results.empty());
    // Browsing for a file that does not open keeps nothing but the path.
    ui.strSource = Path("missing.avi");
    dlg.OnBnClickedBtnBrowseSrc();
    EXPECT_EQ(dlg.SourcePath(), Path("missing.avi"));
    EXPECT_EQ(dlg.findChild<QLabel*>("1495")->text(), "");
}

TEST_F(Crop, CutGivesAClipOfTheChosenLength)
{
    WriteH264Avi(Path("src.avi"), 20);
    QTemporaryDir out;
    ui.strFolder = out.path().toStdString();
    CCropDlg dlg;
    dlg.SetSourcePath(Path("src.avi"));
    dlg.OnInitDialog();
    ASSERT_EQ(dlg.FileLength(), 20);
    dlg.OnBnClickedBtnBrowseDir();
    SetTimes(dlg, 5, 12);
    // The copy leaves the UI thread's loop turning; the buttons wait
    // meanwhile and come back with the result.
    auto* pCut = dlg.findChild<QPushButton*>("1492");
    bool bTurnedWhileCutting = false;
    QTimer::singleShot(0, &dlg, [&] { bTurnedWhileCutting = !pCut->isEnabled(); });
    ASSERT_EQ(dlg.OnBnClickedBtnCut(), ECropResult::Done);
    EXPECT_TRUE(bTurnedWhileCutting);
    EXPECT_TRUE(pCut->isEnabled());
    ASSERT_EQ(ui.results.size(), 1u);
    const std::string strOut = dlg.LastOutput();
    EXPECT_EQ(std::filesystem::path(strOut).parent_path(), std::filesystem::path(out.path().toStdString()));
    // ffprobe reads it whole: 7 to 8 s of pictures at 25 fps (the clip
    // starts at the key frame of its first second and ends with its last).
    auto probe = Probe(strOut);
    EXPECT_EQ(probe["streams.stream.0.codec_name"], "h264");
    const int nFrames = atoi(probe["streams.stream.0.nb_read_frames"].c_str());
    EXPECT_GE(nFrames, 7 * 25);
    EXPECT_LE(nFrames, 9 * 25);
    CReadAviFile r;
    ASSERT_EQ(r.Open(strOut.c_str()), 1);
    EXPECT_GE(r.GetTotalSeconds(), 7u);
    EXPECT_LE(r.GetTotalSeconds(), 9u);
    // A second cut in the same second keeps the first.
    ASSERT_EQ(dlg.OnBnClickedBtnCut(), ECropResult::Done);
    EXPECT_NE(dlg.LastOutput(), strOut);
    EXPECT_TRUE(std::filesystem::exists(strOut));
}

TEST_F(Crop, EscapeDuringACutLetsTheCutEndWhole)
{
    WriteH264Avi(Path("src.avi"), 20);
    QTemporaryDir out;
    ui.strFolder = out.path().toStdString();
    CCropDlg dlg;
    dlg.SetSourcePath(Path("src.avi"));
    dlg.OnInitDialog();
    dlg.OnBnClickedBtnBrowseDir();
    SetTimes(dlg, 2, 18);
    // Modal, as the record page runs it: Cut, then Escape while the copy
    // runs. The dialog goes, the copy ends, its file is whole and said.
    auto* pCut = dlg.findChild<QPushButton*>("1492");
    bool bEscapeWhileCutting = false;
    QTimer::singleShot(0, &dlg, [&] {
        QTimer::singleShot(0, &dlg, [&] {
            bEscapeWhileCutting = !pCut->isEnabled();
            QTest::keyClick(&dlg, Qt::Key_Escape);
        });
        pCut->click();
    });
    dlg.exec();
    EXPECT_TRUE(bEscapeWhileCutting);
    EXPECT_FALSE(dlg.isVisible());
    ASSERT_EQ(ui.results.size(), 1u);
    EXPECT_TRUE(ui.results[0].startsWith(ResText(1502)));
    auto probe = Probe(dlg.LastOutput());
    const int nFrames = atoi(probe["streams.stream.0.nb_read_frames"].c_str());
    EXPECT_GE(nFrames, 16 * 25);
    EXPECT_LE(nFrames, 18 * 25);
}

TEST_F(Crop, FailuresAreReportedAsSuch)
{
    WriteH264Avi(Path("src.avi"), 4);
    CCropDlg dlg;
    dlg.SetSourcePath(Path("src.avi"));
    dlg.OnInitDialog();
    // The output folder is gone: no "done".
    ui.strFolder = Path("no/such/folder");
    dlg.OnBnClickedBtnBrowseDir();
    SetTimes(dlg, 0, 3);
    EXPECT_EQ(dlg.OnBnClickedBtnCut(), ECropResult::OutputFailed);
    ASSERT_EQ(ui.results.size(), 1u);
    EXPECT_EQ(ui.results[0], ResText(1632));
    // The source vanished after it was measured.
    ui.strFolder = dir.path().toStdString();
    dlg.OnBnClickedBtnBrowseDir();
    std::filesystem::remove(Path("src.avi"));
    EXPECT_EQ(dlg.OnBnClickedBtnCut(), ECropResult::SourceFailed);
    EXPECT_EQ(ui.results.back(), ResText(1631));
}

} // namespace
