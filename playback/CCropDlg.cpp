/*
 * Lets the user pick a record file, a folder and a time range, and copies that range into a new
 * file of the same kind. A source is stored first and then loaded, which fills the folder, the
 * length and the two pickers; the cut button clamps the range, refuses unusable ones and hands the
 * rest to a worker thread. The worker reads the source and folder members and sets the last output
 * path, while the UI thread turns a nested event loop and touches the results only after joining.
 * Files ending in .mp4 take a separate path from AVI files.
 */
#include "playback/CCropDlg.h"

#include "controls/StringTable.h"
#include "controls/SystemMessageBox.h"
#include "foundation/Log.h"
#include "media/CMP4Writer.h"
#include "media/ReadAviFile.h"
#include "media/WriteAviFile.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QEventLoop>
#include <QPointer>

#include <filesystem>
#include <thread>
#include <vector>

namespace {

ICropDlgUi s_defaultUi;
// Not owned: an installed replacement must outlive its use here, or be taken out with
// SetCropDlgUi(nullptr).
ICropDlgUi* s_pUi = &s_defaultUi;

QTime TimeOfSeconds(int n)
{
    // QTime cannot hold 24:00:00, so 86399 is the ceiling. 3725 becomes 01:02:05.
    n = std::clamp(n, 0, 86399);
    return QTime(n / 3600, n / 60 % 60, n % 60);
}

int SecondsOf(const QTime& t) { return t.hour() * 3600 + t.minute() * 60 + t.second(); }

// Looks at the last four characters only and ignores case, so "A.MP4" matches.
bool IsMp4Path(const std::string& s)
{
    if (s.size() < 4)
        return false;
    std::string strExt = s.substr(s.size() - 4);
    for (char& c : strExt)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return strExt == ".mp4";
}

} // namespace

std::string ICropDlgUi::ChooseSourceFile(QWidget* pOwner)
{
    // One file only: a multiple selection would not name one source.
    // MP4 records are cut too: the panes play them as well.
    return QFileDialog::getOpenFileName(pOwner, QString(), QString(),
                                        QStringLiteral("avi Files (*.avi);;mp4 Files (*.mp4)"))
        .toStdString();
}

std::string ICropDlgUi::ChooseFolder(QWidget* pOwner)
{
    return QFileDialog::getExistingDirectory(pOwner).toStdString();
}

void ICropDlgUi::ShowResult(QWidget* pOwner, const QString& strText) { ShowSystemNotice(pOwner, strText); }

void SetCropDlgUi(ICropDlgUi* pUi) { s_pUi = pUi ? pUi : &s_defaultUi; }

// Builds the controls, leaving their captions to OnInitDialog, which finds them by the numeric ids
// set here as object names.
CCropDlg::CCropDlg(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QString::number(IDD));
    auto* pGrid = new QGridLayout(this);
    auto label = [this](int nId) {
        auto* p = new QLabel(this);
        p->setObjectName(QString::number(nId));
        return p;
    };
    auto* pSrcBox = new QGroupBox(this);
    pSrcBox->setObjectName(QStringLiteral("1496"));
    auto* pSrc = new QGridLayout(pSrcBox);
    m_pEditSource = new QLineEdit(pSrcBox);
    m_pEditSource->setObjectName(QString::number(IDC_SOURCE));
    m_pEditSource->setMinimumWidth(320);
    auto* pBrowseSrc = new QPushButton(QStringLiteral("..."), pSrcBox);
    pBrowseSrc->setObjectName(QString::number(IDC_BROWSE_SRC));
    m_pLength = label(IDC_LENGTH);
    pSrc->addWidget(label(1497), 0, 0);
    pSrc->addWidget(m_pEditSource, 0, 1);
    pSrc->addWidget(pBrowseSrc, 0, 2);
    pSrc->addWidget(label(1498), 1, 0);
    pSrc->addWidget(m_pLength, 1, 1);
    auto* pDstBox = new QGroupBox(this);
    pDstBox->setObjectName(QStringLiteral("1499"));
    auto* pDst = new QGridLayout(pDstBox);
    m_pEditFolder = new QLineEdit(pDstBox);
    m_pEditFolder->setObjectName(QString::number(IDC_FOLDER));
    auto* pBrowseDir = new QPushButton(QStringLiteral("..."), pDstBox);
    pBrowseDir->setObjectName(QString::number(IDC_BROWSE_DIR));
    m_pStart = new QTimeEdit(pDstBox);
    m_pStart->setObjectName(QString::number(IDC_START));
    m_pEnd = new QTimeEdit(pDstBox);
    m_pEnd->setObjectName(QString::number(IDC_END));
    pDst->addWidget(label(1500), 0, 0);
    pDst->addWidget(m_pEditFolder, 0, 1);
    pDst->addWidget(pBrowseDir, 0, 2);
    pDst->addWidget(label(1501), 1, 0);
    pDst->addWidget(m_pStart, 1, 1);
    pDst->addWidget(label(1502), 2, 0);
    pDst->addWidget(m_pEnd, 2, 1);
    auto* pCut = new QPushButton(this);
    pCut->setObjectName(QString::number(IDC_CUT));
    auto* pCancel = new QPushButton(this);
    pCancel->setObjectName(QStringLiteral("2"));
    pGrid->addWidget(pSrcBox, 0, 0, 1, 3);
    pGrid->addWidget(pDstBox, 1, 0, 1, 3);
    pGrid->addWidget(pCut, 2, 1);
    pGrid->addWidget(pCancel, 2, 2);
    // The edits only show the paths; typing into them changes nothing.
    m_pEditSource->setReadOnly(true);
    m_pEditFolder->setReadOnly(true);
    connect(pBrowseSrc, &QPushButton::clicked, this, &CCropDlg::OnBnClickedBtnBrowseSrc);
    connect(pBrowseDir, &QPushButton::clicked, this, &CCropDlg::OnBnClickedBtnBrowseDir);
    connect(pCut, &QPushButton::clicked, this, [this] { OnBnClickedBtnCut(); });
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Only stores the path; nothing is opened until LoadSourceFile runs.
int CCropDlg::SetSourcePath(const std::string& strPath)
{
    if (strPath.empty())
        return -1;
    m_strSource = strPath;
    return 0;
}

bool CCropDlg::OnInitDialog()
{
    setWindowTitle(ResText(1531));
    auto text = [this](const char* pszName, unsigned nId) {
        if (auto* p = findChild<QWidget*>(QString::fromLatin1(pszName))) {
            if (auto* pLabel = qobject_cast<QLabel*>(p))
                pLabel->setText(ResText(nId));
            else if (auto* pBox = qobject_cast<QGroupBox*>(p))
                pBox->setTitle(ResText(nId));
            else if (auto* pButton = qobject_cast<QPushButton*>(p))
                pButton->setText(ResText(nId));
        }
    };
    text("1496", 1532);
    text("1497", 1533);
    text("1498", 1534);
    text("1499", 1535);
    text("1500", 1536);
    text("1501", 1537);
    text("1502", 1538);
    text("1492", 1531);
    text("2", 222);
    m_pLength->clear();
    for (QTimeEdit* p : {m_pStart, m_pEnd}) {
        p->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        p->setTime(QTime(0, 0, 0));
    }
    // Comes last because the resets above would wipe the length and end time it fills in.
    LoadSourceFile();
    return true;
}

void CCropDlg::LoadSourceFile()
{
    if (m_strSource.empty())
        return;
    m_pEditSource->setText(QString::fromStdString(m_strSource));
    const size_t nSlash = m_strSource.find_last_of("/\\");
    if (nSlash == std::string::npos)
        return;
    // Keeps the trailing separator: "/rec/a.avi" gives "/rec/".
    m_strFolder = m_strSource.substr(0, nSlash + 1);
    m_pEditFolder->setText(QString::fromStdString(m_strFolder));
    uint32_t n = 0;
    if (IsMp4Path(m_strSource)) {
        CMP4Writer mp4;
        // The two readers report success differently: 0 here, 1 from CReadAviFile::Open.
        if (mp4.OpenRead(m_strSource.c_str(), nullptr, nullptr) != 0)
            return;
        n = static_cast<uint32_t>(mp4.GetAllTime());
    } else {
        CReadAviFile reader;
        if (reader.Open(m_strSource.c_str()) != 1)
            return;
        n = reader.GetTotalSeconds();
    }
    // Capped at 23:59:59, the latest time the end picker can show.
    m_nLength = static_cast<int32_t>(std::min<uint32_t>(n, 86399));
    m_pLength->setText(QString::asprintf("%02d:%02d:%02d", m_nLength / 3600, m_nLength / 60 % 60, m_nLength % 60));
    m_pStart->setTime(QTime(0, 0, 0));
    m_pEnd->setTime(TimeOfSeconds(m_nLength));
}

void CCropDlg::OnBnClickedBtnBrowseSrc()
{
    const std::string strPath = s_pUi->ChooseSourceFile(this);
    if (strPath.empty())
        return;
    // Cleared first so that a file that fails to open does not leave the previous length on show.
    m_pLength->clear();
    m_strSource = strPath;
    LoadSourceFile();
}

void CCropDlg::OnBnClickedBtnBrowseDir()
{
    const std::string strFolder = s_pUi->ChooseFolder(this);
    if (strFolder.empty())
        return;
    m_strFolder = strFolder;
    m_pEditFolder->setText(QString::fromStdString(m_strFolder));
}

// Pulls both pickers into the file: with a length of 60, 00:02:00 to 00:03:00 becomes 59 to 60.
// With a length of 0 it yields -1 and 0, which the caller's length check then refuses.
void CCropDlg::GetCutRange(int* pStart, int* pEnd) const
{
    int nStart = SecondsOf(m_pStart->time());
    int nEnd = SecondsOf(m_pEnd->time());
    if (nStart >= m_nLength)
        nStart = m_nLength - 1;
    if (nEnd > m_nLength)
        nEnd = m_nLength;
    *pStart = nStart;
    *pEnd = nEnd;
}

// Returns the bare name, not the path; the folder serves only to test for names already taken. An
// empty folder tests against the current directory.
std::string CCropDlg::MakeCropFileName(const std::string& strFolder, time_t t, const char* pszExt)
{
    struct tm tmNow {};
    // The reentrant form, because cuts call this from the worker thread.
    localtime_r(&t, &tmNow);
    char szBase[64];
    snprintf(szBase, sizeof(szBase), "crop_%d%02d%02d_%02d%02d%02d", tmNow.tm_year + 1900, tmNow.tm_mon + 1,
             tmNow.tm_mday, tmNow.tm_hour, tmNow.tm_min, tmNow.tm_sec);
    std::string strFolderSep = strFolder;
    if (!strFolderSep.empty() && strFolderSep.back() != '/' && strFolderSep.back() != '\\')
        strFolderSep += '/';
    std::string strName = std::string(szBase) + pszExt;
    std::error_code ec;
    // The error_code overload does not throw; a lookup that fails counts as not existing and ends
    // the search. The bound of 10000 keeps the loop finite.
    for (int n = 1; n < 10000 && std::filesystem::exists(strFolderSep + strName, ec); ++n)
        strName = std::string(szBase) + "_" + std::to_string(n) + pszExt;
    return strName;
}

// Checks the range, cuts, then reports. A refused range returns without any notice; the other
// outcomes are shown through s_pUi.
ECropResult CCropDlg::OnBnClickedBtnCut()
{
    int nStart = 0;
    int nEnd = 0;
    GetCutRange(&nStart, &nEnd);
    // The middle test catches a file of length 0: the range is then -1 to 0, one second long,
    // which exceeds 0.
    if (nStart >= nEnd || nEnd - nStart > m_nLength || m_strFolder.empty())
        return ECropResult::Refused;
    const ECropResult eResult = CutOffUiThread(nStart, nEnd);
    QString strText;
    switch (eResult) {
    case ECropResult::Done: strText = ResText(1502) + QStringLiteral("\n") + ResText(1633) + QString::fromStdString(m_strLastOutput); break;
    case ECropResult::SourceFailed: strText = ResText(1631); break;
    default: strText = ResText(1632); break;
    }
    s_pUi->ShowResult(this, strText);
    return eResult;
}

ECropResult CCropDlg::CutOffUiThread(int nStart, int nEnd)
{
    // The copy runs on a worker while the window keeps drawing and turning
    // its loop; its inputs wait meanwhile, so that nothing the copy reads
    // changes and no second cut starts.
    const QList<QWidget*> lstInputs = findChildren<QWidget*>();
    // QPointer turns null if a widget is deleted while the loop runs, and the restore below skips
    // it.
    std::vector<QPointer<QWidget>> vecDisabled;
    for (QWidget* p : lstInputs)
        if (p->isEnabled() && (qobject_cast<QAbstractButton*>(p) || qobject_cast<QAbstractSpinBox*>(p))) {
            // Only inputs that were enabled are recorded, so one that was already disabled stays
            // so afterwards.
            p->setEnabled(false);
            vecDisabled.emplace_back(p);
        }
    ECropResult eResult = ECropResult::OutputFailed;
    QEventLoop loop;
    // Captures locals by reference; they stay alive because join() comes before the return.
    std::thread worker([&] {
        eResult = Cut(nStart, nEnd);
        // Queued to the thread that owns the loop, so the quit is handled only once exec() is
        // running. A direct call from a very fast cut could come before exec() and be lost,
        // leaving the loop running forever.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // eResult and m_strLastOutput were written on the worker; joining first makes them visible
    // here.
    worker.join();
    for (const QPointer<QWidget>& p : vecDisabled)
        if (p)
            p->setEnabled(true);
    return eResult;
}

// Runs on the worker thread and touches no widget. The folder must not be empty, since back()
// needs a character; OnBnClickedBtnCut has checked that.
ECropResult CCropDlg::Cut(int nStart, int nEnd)
{
    if (IsMp4Path(m_strSource))
        return CutMp4(nStart, nEnd);
    CReadAviFile reader;
    if (reader.Open(m_strSource.c_str()) != 1) {
        WriteLog(LOG_ERROR, "CCropDlg::Cut(): cannot open %s", m_strSource.c_str());
        return ECropResult::SourceFailed;
    }
    AVI_VIDEO_INFO video{};
    AVI_AUDIO_INFO audio{};
    reader.GetVideoInfo(&video);
    reader.GetAudioInfo(&audio);
    // For any other stream kind the audio frames that come up are read but not written.
    const int bAudio = reader.GetStreamKind() == 17 ? 1 : 0;
    std::string strOut = m_strFolder;
    if (strOut.back() != '/' && strOut.back() != '\\')
        strOut += '/';
    strOut += MakeCropFileName(m_strFolder, time(nullptr));
    CWriteAviFile writer;
    writer.SetFileName(strOut.c_str());
    writer.SetMediaParam(bAudio, &audio, &video);
    if (writer.Start() != AVI_WRITE_OK) {
        WriteLog(LOG_ERROR, "CCropDlg::Cut(): cannot create %s", strOut.c_str());
        reader.Release();
        return ECropResult::OutputFailed;
    }
    bool bWriteFailed = false;
    if (reader.SeekToSecond(nStart) == 0) {
        std::vector<unsigned char> buf(AVI_MAX_FRAME);
        for (;;) {
            const int s = reader.GetCurSecond();
            // The second is checked before each read and nEnd itself still passes, so 10 to 20
            // also takes frames found at second 20.
            if (s < 0 || s > nEnd)
                break;
            int bVideo = 0;
            int bKey = 0;
            const int n = reader.ReadFrame(buf.data(), static_cast<int>(buf.size()), &bVideo, &bKey);
            if (n < 1)
                break;
            if (bVideo)
                writer.WriteVideo(bKey, buf.data(), n);
            else if (bAudio)
                writer.WriteAudio(buf.data(), n);
            // A failed write closes the file.
            if (!writer.IsRunning()) {
                bWriteFailed = true;
                break;
            }
        }
    }
    const int nStop = writer.Stop();
    reader.Release();
    if (bWriteFailed || nStop != 1) {
        WriteLog(LOG_ERROR, "CCropDlg::Cut(): writing %s failed", strOut.c_str());
        return ECropResult::OutputFailed;
    }
    // Set only on success, so after a failed cut it still names the earlier clip.
    m_strLastOutput = strOut;
    WriteLog(LOG_TRACE, "CCropDlg::Cut(): %s %d..%d -> %s", m_strSource.c_str(), nStart, nEnd, strOut.c_str());
    return ECropResult::Done;
}

// Same steps for MP4, with the reading and writing left to CutMp4Clip. Its -1 means the source
// failed; any other non-zero value is blamed on the output.
ECropResult CCropDlg::CutMp4(int nStart, int nEnd)
{
    std::string strOut = m_strFolder;
    if (strOut.back() != '/' && strOut.back() != '\\')
        strOut += '/';
    strOut += MakeCropFileName(m_strFolder, time(nullptr), ".mp4");
    const int nResult = CutMp4Clip(m_strSource.c_str(), strOut.c_str(), nStart, nEnd);
    if (nResult == -1) {
        WriteLog(LOG_ERROR, "CCropDlg::Cut(): cannot read %s", m_strSource.c_str());
        return ECropResult::SourceFailed;
    }
    if (nResult != 0) {
        WriteLog(LOG_ERROR, "CCropDlg::Cut(): writing %s failed", strOut.c_str());
        return ECropResult::OutputFailed;
    }
    m_strLastOutput = strOut;
    WriteLog(LOG_TRACE, "CCropDlg::Cut(): %s %d..%d -> %s", m_strSource.c_str(), nStart, nEnd, strOut.c_str());
    return ECropResult::Done;
}
