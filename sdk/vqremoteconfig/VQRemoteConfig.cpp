/*
 * Opens configuration windows for cameras and hands each out under a numeric handle. A
 * configuration object builds a hidden panel, logs in through its own travik control and fills its
 * labels from the answers. Events arrive on device threads and are queued to the window's thread,
 * where a successful login triggers the two information requests and each answer is parsed into
 * text. The handle functions below share one map of open configurations and one call log without a
 * lock, so they must stay on the UI thread.
 */
#include "sdk/vqremoteconfig/VQRemoteConfig.h"

#include "compat/SafeXml.h"
#include "sdk/travik/TravikControl.h"

#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <map>
#include <memory>
#include <optional>

namespace {

// The device-message requests the window makes once logged in.
constexpr int CODE_DEVICE_INFO = 1012;
constexpr int CODE_STORAGE = 1014;
constexpr const char* SYSTEM_MESSAGE = "SYSTEM_CONTROL_MESSAGE";

// Model to Storage do double duty: Text() uses them for a row's caption, and m_mapValues uses them
// to find that row's value label.
enum class EText {
    Title,
    User,
    Model,
    Software,
    FileSystem,
    Storage,
    Connecting,
    LoggedIn,
    Refused,
    Unreachable,
    Lost,
    Unknown,
    Mounted,
    NotMounted,
    SizeLine,
    NoAnswer,
};

// The window's texts: simplified Chinese, traditional Chinese, English.
QString Text(int nLang, EText e)
{
    struct Row {
        const char* zh;
        const char* tw;
        const char* en;
    };
    static const std::map<EText, Row> s_texts = {
        {EText::Title, {"摄像机配置", "攝影機配置", "Camera configuration"}},
        {EText::User, {"用户", "使用者", "user"}},
        {EText::Model, {"设备型号", "設備型號", "Model"}},
        {EText::Software, {"软件版本", "軟體版本", "Software version"}},
        {EText::FileSystem, {"文件系统版本", "檔案系統版本", "File system version"}},
        {EText::Storage, {"存储", "儲存", "Storage"}},
        {EText::Connecting, {"正在连接设备…", "正在連線設備…", "Connecting to the device…"}},
        {EText::LoggedIn, {"已登录设备", "已登入設備", "Logged in to the device"}},
        {EText::Refused, {"设备拒绝登录：用户名或密码错误", "設備拒絕登入：使用者名稱或密碼錯誤",
                          "The device refused the login: wrong user name or password"}},
        {EText::Unreachable, {"无法连接设备", "無法連線設備", "The device cannot be reached"}},
        {EText::Lost, {"与设备的连接已断开", "與設備的連線已中斷", "The connection to the device was lost"}},
        {EText::Unknown, {"—", "—", "—"}},
        {EText::Mounted, {"已挂载", "已掛載", "mounted"}},
        {EText::NotMounted, {"未挂载", "未掛載", "not mounted"}},
        {EText::SizeLine, {"共 %1 MB，可用 %2 MB", "共 %1 MB，可用 %2 MB", "%1 MB, %2 MB free"}},
        {EText::NoAnswer, {"设备未提供", "設備未提供", "not given by the device"}},
    };
    // at() throws for a key with no row, so a new EText value needs its line in the table above
    // before it is used.
    const Row& r = s_texts.at(e);
    return QString::fromUtf8(nLang == 0 ? r.zh : nLang == 2 ? r.tw : r.en);
}

// The match is exact and case-sensitive: "zh-tw" gives 2, while "zh-TW" or an empty string gives
// 1, English. The numbers must agree with the choice made in Text().
int LanguageIndex(const std::string& strLanguage)
{
    if (strLanguage == "zh-cn")
        return 0;
    if (strLanguage == "zh-tw")
        return 2;
    return 1;
}

// One opened configuration: its window and its own login to the camera.
class CConfig final : public travik::ITravikControlSink {
public:
    CConfig(QWidget* pParent, const std::string& strAddress, int nPort, const std::string& strUser,
            const std::string& strPassword, const std::string& strLanguage)
        : m_nLang(LanguageIndex(strLanguage))
    {
        m_pWindow = new QFrame(pParent);
        m_pWindow->setObjectName("VQRemoteConfig");
        m_pWindow->setFrameShape(QFrame::StyledPanel);
        m_pWindow->setAutoFillBackground(true);
        auto* pLayout = new QVBoxLayout(m_pWindow);
        auto* pHead = Label("VQRemoteConfigText");
        pHead->setText(QString("%1  %2:%3  (%4 %5)")
                           .arg(Text(m_nLang, EText::Title), QString::fromStdString(strAddress))
                           .arg(nPort)
                           .arg(Text(m_nLang, EText::User), QString::fromStdString(strUser)));
        QFont font = pHead->font();
        font.setBold(true);
        pHead->setFont(font);
        pLayout->addWidget(pHead);
        m_pState = Label("VQRemoteConfigState");
        pLayout->addWidget(m_pState);
        auto* pForm = new QFormLayout;
        const std::pair<EText, const char*> rows[] = {{EText::Model, "VQRemoteConfigModel"},
                                                      {EText::Software, "VQRemoteConfigSoftware"},
                                                      {EText::FileSystem, "VQRemoteConfigFileSystem"},
                                                      {EText::Storage, "VQRemoteConfigStorage"}};
        // Each value starts as a dash and stays so until its answer arrives, which keeps "not
        // asked yet" apart from "not given by the device".
        for (const auto& [e, pszName] : rows) {
            QLabel* p = Label(pszName);
            p->setText(Text(m_nLang, EText::Unknown));
            pForm->addRow(Text(m_nLang, e) + QStringLiteral(":"), p);
            m_mapValues[e] = p;
        }
        pLayout->addLayout(pForm);
        pLayout->addStretch(1);
        // Hidden explicitly, because Qt would otherwise show this child together with its parent,
        // before CFG_VQ_ShowModelessDlg has given it a place.
        m_pWindow->hide();

        // Created after the labels, since events may start once a device is added and their
        // handlers write to those labels.
        m_pControl = std::make_unique<travik::CTravikControl>(this);
        m_pControl->SetRetryInterval(5000);
        m_pControl->SetConnectTimeout(3000);
        // A cloud camera ("p2p://") is reached through the cloud service only.
        if (strAddress.rfind("p2p://", 0) != 0)
            m_lId = m_pControl->AddDevice(strAddress, nPort, strUser, strPassword);
        m_pState->setText(Text(m_nLang, m_lId > 0 ? EText::Connecting : EText::Unreachable));
    }
    // The order matters: with the threads joined nothing more can be queued, and deleting the
    // window then discards calls already queued that still hold this object's pointer. If the
    // parent has deleted the window first, the pointer is null and the delete does nothing.
    ~CConfig() override
    {
        m_pControl.reset(); // joins its threads: no event comes after this
        delete m_pWindow.data();
    }

    QFrame* Window() const { return m_pWindow; }

    // Device threads: the events go to the window's thread.
    void OnStatus(int32_t, int32_t nType, const std::string&) override
    {
        Post([this, nType] { ShowStatus(nType); });
    }
    void OnAuxResponse(int32_t, int32_t nMsg, const std::string& strBody) override
    {
        // The body is captured by value, because the reference need not outlive this callback
        // while the queued call runs later.
        Post([this, nMsg, strBody] { ShowAnswer(nMsg, strBody); });
    }
    // The window asks for no video, replay, download or PTZ and shows no alarms, so these events
    // are dropped.
    void OnPtzResponse(int32_t, int32_t, const std::string&) override {}
    void OnAlarm(int32_t, const travik::SAlarm&) override {}
    void OnMediaData(int32_t, const std::vector<uint8_t>&, const std::vector<uint8_t>&, int32_t) override {}
    void OnMediaParam(int32_t, const std::string&, int32_t) override {}
    void OnReplayEvent(int32_t, int32_t, int32_t) override {}
    void OnDownloadPos(int32_t, int32_t) override {}

private:
    QLabel* Label(const char* pszName)
    {
        auto* p = new QLabel(m_pWindow);
        p->setObjectName(pszName);
        // Names and versions come from outside; plain text stops QLabel from detecting and
        // rendering markup in them.
        p->setTextFormat(Qt::PlainText);
        return p;
    }
    template <class Fn>
    void Post(Fn fn)
    {
        // A window that is gone takes nothing; the config outlives its
        // window's queued calls only through the window's own life.
        QPointer<QFrame> pWindow = m_pWindow;
        QMetaObject::invokeMethod(
            m_pWindow, [pWindow, fn] {
                if (pWindow)
                    fn();
            },
            Qt::QueuedConnection);
    }
    void ShowStatus(int nType)
    {
        switch (nType) {
        // The requests go out on every login report, so a login after a lost connection refreshes
        // the values. The other states change the state line alone and leave the last values
        // standing.
        case travik::STATUS_LOGIN_OK:
            m_pState->setText(Text(m_nLang, EText::LoggedIn));
            m_pControl->WriteAUXStringEx(m_lId, SYSTEM_MESSAGE, CODE_DEVICE_INFO, 0, "");
            m_pControl->WriteAUXStringEx(m_lId, SYSTEM_MESSAGE, CODE_STORAGE, 0, "");
            break;
        case travik::STATUS_LOGIN_REFUSED:
            m_pState->setText(Text(m_nLang, EText::Refused));
            break;
        case travik::STATUS_UNREACHABLE:
            m_pState->setText(Text(m_nLang, EText::Unreachable));
            break;
        case travik::STATUS_CONNECTION_LOST:
            m_pState->setText(Text(m_nLang, EText::Lost));
            break;
        default:
            break;
        }
    }
    void ShowAnswer(int nMsg, const std::string& strBody)
    {
        // The low 24 bits carry the request code and the top 8 a result flag: 0x010003F4 splits
        // into code 1012 and flag 1. A nonzero flag leaves the body unparsed, and the rows then
        // read "not given by the device".
        const int nCode = nMsg & 0xFFFFFF;
        const int nFlag = (nMsg >> 24) & 0xFF;
        // The camera's answer is outside text: it passes the XML gate.
        TiXmlDocument doc;
        const TiXmlElement* pRoot = nFlag == 0 && ParseSafeXml(strBody, doc) ? doc.RootElement() : nullptr;
        // A null element, a missing attribute and an empty one all give the same "not given" text,
        // so callers need no checks of their own.
        auto value = [&](const TiXmlElement* p, const char* pszName) {
            const char* psz = p ? p->Attribute(pszName) : nullptr;
            return psz && *psz ? QString::fromUtf8(psz) : Text(m_nLang, EText::NoAnswer);
        };
        if (nCode == CODE_DEVICE_INFO) {
            m_mapValues[EText::Model]->setText(value(pRoot, "DevType"));
            m_mapValues[EText::Software]->setText(value(pRoot, "SoftwareVersion"));
            m_mapValues[EText::FileSystem]->setText(value(pRoot, "FileSystemVersion"));
        } else if (nCode == CODE_STORAGE) {
            QStringList lines;
            for (const TiXmlElement* p = pRoot ? pRoot->FirstChildElement("STORAGE") : nullptr; p;
                 p = p->NextSiblingElement("STORAGE")) {
                // A missing Mounted attribute yields the "not given" text, which differs from "1",
                // so that storage counts as not mounted.
                const bool bMounted = value(p, "Mounted") == QStringLiteral("1");
                QString line = value(p, "DevName") + QStringLiteral(": ") +
                               Text(m_nLang, bMounted ? EText::Mounted : EText::NotMounted);
                // Both sizes go into one arg() call, which fills the markers in a single pass; a
                // "%2" inside the device's own text is therefore not replaced.
                if (bMounted)
                    line += QStringLiteral(", ") +
                            Text(m_nLang, EText::SizeLine).arg(value(p, "Total"), value(p, "Free"));
                lines << line;
            }
            m_mapValues[EText::Storage]->setText(lines.isEmpty() ? Text(m_nLang, EText::NoAnswer)
                                                                 : lines.join(QStringLiteral("\n")));
        }
    }

    const int m_nLang;
    // The parent widget owns the window too and may delete it first; QPointer then turns null,
    // which Window() passes on to its callers.
    QPointer<QFrame> m_pWindow;
    QLabel* m_pState = nullptr;
    std::map<EText, QLabel*> m_mapValues;
    std::unique_ptr<travik::CTravikControl> m_pControl;
    int32_t m_lId = 0;
};

// An entry stays until CFG_VQ_UnInit, even if its window has gone with the parent, and still
// counts in CFG_VQ_OpenCount.
std::map<int, std::unique_ptr<CConfig>> s_mapOpen;
std::vector<std::string> s_lstLog;
std::optional<int> s_nFailNext;
int s_nNextHandle = 1;

std::string Or(const char* psz)
{
    return psz ? psz : "";
}

} // namespace

int CFG_VQ_Init(const char* pszAddress, int nPort, const char* pszUser, const char* pszPassword,
                const char* pszLanguage, QWidget* pParent)
{
    const std::string strAddress = Or(pszAddress);
    const std::string strUser = Or(pszUser);
    const std::string strLanguage = Or(pszLanguage);
    int nHandle;
    // A forced failure is used up by one call, opens nothing and takes no handle number: after
    // CFG_VQ_FailNextInit(-1) the first call returns -1 and the next gets the handle that was due.
    if (s_nFailNext) {
        nHandle = *s_nFailNext;
        s_nFailNext.reset();
    } else {
        nHandle = s_nNextHandle++;
        s_mapOpen[nHandle] =
            std::make_unique<CConfig>(pParent, strAddress, nPort, strUser, Or(pszPassword), strLanguage);
    }
    s_lstLog.push_back("Init " + strAddress + " " + std::to_string(nPort) + " " + strUser + " " + strLanguage +
                       " -> " + std::to_string(nHandle));
    return nHandle;
}

int CFG_VQ_ShowModelessDlg(int nHandle, CFG_RECT rc)
{
    // Logged before the lookup, so calls with an unknown handle appear in the log as well.
    s_lstLog.push_back("Show " + std::to_string(nHandle) + " " + std::to_string(rc.left) + "," +
                       std::to_string(rc.top) + "," + std::to_string(rc.right) + "," + std::to_string(rc.bottom));
    auto it = s_mapOpen.find(nHandle);
    if (it == s_mapOpen.end() || !it->second->Window())
        return 0;
    QFrame* pWindow = it->second->Window();
    // An empty or inverted rectangle hides the window too, not just an all-zero one, and still
    // returns 1.
    if (rc.right <= rc.left || rc.bottom <= rc.top) {
        pWindow->hide();
        return 1;
    }
    QWidget* pParent = pWindow->parentWidget();
    // A child's geometry is relative to its parent. With the parent's origin at (100, 50) on
    // screen, a rectangle 300,250,700,550 places the window at (200, 200), sized 400 by 300.
    const QPoint pt = pParent ? pParent->mapFromGlobal(QPoint(rc.left, rc.top)) : QPoint(rc.left, rc.top);
    pWindow->setGeometry(pt.x(), pt.y(), rc.right - rc.left, rc.bottom - rc.top);
    pWindow->show();
    pWindow->raise();
    return 1;
}

int CFG_VQ_UnInit(int nHandle)
{
    s_lstLog.push_back("UnInit " + std::to_string(nHandle));
    auto it = s_mapOpen.find(nHandle);
    if (it == s_mapOpen.end())
        return 0;
    // Erasing runs ~CConfig, so the call returns only after the control's threads have been
    // joined.
    s_mapOpen.erase(it);
    return 1;
}

std::vector<std::string> CFG_VQ_CallLog()
{
    return s_lstLog;
}

void CFG_VQ_ClearCallLog()
{
    s_lstLog.clear();
    // Numbering restarts only with nothing open; otherwise a reused handle 1 would replace, and so
    // destroy, a configuration still held under it.
    if (s_mapOpen.empty())
        s_nNextHandle = 1;
}

void CFG_VQ_FailNextInit(int nResult)
{
    s_nFailNext = nResult;
}

int CFG_VQ_OpenCount()
{
    return int(s_mapOpen.size());
}

QWidget* CFG_VQ_Window(int nHandle)
{
    auto it = s_mapOpen.find(nHandle);
    return it == s_mapOpen.end() ? nullptr : it->second->Window();
}
