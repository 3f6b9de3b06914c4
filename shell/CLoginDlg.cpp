#include "shell/CLoginDlg.h"

#include "compat/ModuleDir.h"
#include "controls/CGdipButton.h"
#include "controls/CResMsgDlg.h"
#include "controls/CTransparentStatic.h"
#include "controls/ControlTypes.h"
#include "controls/StringTable.h"
#include "controls/TextFit.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/Md5.h"
#include "foundation/RecInfo.h"
#include "foundation/UserInfo.h"
#include "foundation/AppGlobals.h"
#include "shell/CloudClient.h"
#include "shell/Faces.h"
#include "shell/CloudReply.h"
#include "foundation/LoginSession.h"
#include "foundation/StartupLoad.h"
#include "shell/Watchdog.h"

#include <QCheckBox>
#include <QImageReader>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>

#include <arpa/inet.h>
#include <netdb.h>

namespace {

// ",error code N", appended to the cloud login's failure in Chinese.
constexpr unsigned IDS_ERROR_CODE = 1563;

// Dialog units of the Windows client's layout to pixels (8-point dialog font).
QRect Dlu(int x, int y, int w, int h)
{
    return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8);
}

// What the password box shows for a remembered password; never the digest.
const QString kRememberedPlaceholder = QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");

std::string Trimmed(const QString& s)
{
    return s.trimmed().toStdString();
}

QCheckBox* MakeCheck(QWidget* pParent, int nId, const QRect& rc)
{
    auto* p = new QCheckBox(pParent);
    p->setObjectName(QString::number(nId));
    p->setGeometry(rc);
    return p;
}

QLineEdit* MakeEdit(QWidget* pParent, int nId, const QRect& rc)
{
    auto* p = new QLineEdit(pParent);
    p->setObjectName(QString::number(nId));
    p->setGeometry(rc);
    return p;
}

CTransparentStatic* MakeLabel(QWidget* pParent, int nId, const QRect& rc, Qt::Alignment align)
{
    auto* p = new CTransparentStatic(pParent);
    p->setObjectName(QString::number(nId));
    p->setGeometry(rc);
    p->setAlignment(align | Qt::AlignVCenter);
    // The static draws by its style bits: the right-aligned labels need
    // theirs, or they are drawn at the left.
    if (align & Qt::AlignRight)
        p->SetStyle(SS_RIGHT);
    return p;
}

} // namespace

CLoginDlg::CLoginDlg(QWidget* pParent, int nMode, int nFlag)
    : QDialog(pParent, Qt::WindowStaysOnTopHint | Qt::Dialog), m_nMode(nMode), m_nFlag(nFlag)
{
    setObjectName(QString::number(IDD));
    setFixedSize(Dlu(0, 0, 235, 127).size());
    // The start-up login is the program's own skinned window. The exit and
    // unlock confirmations come over a running main window: they are
    // dialogs with the window manager's frame and title, so they can never
    // be taken for a part of the page below them.
    if (nMode == 1)
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    else
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Dialog);

    // The Windows client's rectangles, with the two right-aligned labels
    // reaching 5 units further left and the three check boxes 4 units wider
    // (to the window's edge) so that the English texts fit.
    m_pUserLabel = MakeLabel(this, IDC_USER_LABEL, Dlu(2, 45, 45, 8), Qt::AlignRight);
    m_pUser = new QComboBox(this);
    m_pUser->setObjectName(QString::number(IDC_USER));
    m_pUser->setEditable(true);
    m_pUser->setInsertPolicy(QComboBox::NoInsert);
    m_pUser->setGeometry(Dlu(51, 43, 100, 13));
    m_pPasswordLabel = MakeLabel(this, IDC_PASSWORD_LABEL, Dlu(2, 61, 45, 8), Qt::AlignRight);
    m_pPassword = MakeEdit(this, IDC_PASSWORD, Dlu(51, 58, 100, 13));
    m_pPassword->setEchoMode(QLineEdit::Password);
    // Right-aligned in the column of the two labels above.
    m_pCloudLabel = MakeLabel(this, IDC_CLOUD_LABEL, Dlu(2, 76, 45, 8), Qt::AlignRight);
    m_pCloudAddr = MakeEdit(this, IDC_CLOUD_ADDR, Dlu(51, 73, 100, 13));
    m_pAutoLogin = MakeCheck(this, IDC_AUTO_LOGIN, Dlu(155, 45, 80, 10));
    m_pSavePassword = MakeCheck(this, IDC_SAVE_PASSWORD, Dlu(155, 61, 80, 10));
    m_pCloudLogin = MakeCheck(this, IDC_CLOUD_LOGIN, Dlu(155, 76, 80, 10));
    m_pNoPrompt = MakeCheck(this, IDC_NO_PROMPT, Dlu(11, 89, 112, 10));
    m_pBtnLogin = new CGdipButton(this);
    m_pBtnLogin->setObjectName(QString::number(IDC_LOGIN));
    m_pBtnLogin->setGeometry(Dlu(138, 92, 41, 14));
    m_pBtnCancel = new CGdipButton(this);
    m_pBtnCancel->setObjectName(QString::number(IDC_CANCEL));
    m_pBtnCancel->setGeometry(Dlu(181, 92, 41, 14));
    m_pLoginServer = MakeCheck(this, IDC_LOGIN_SERVER, Dlu(14, 103, 71, 10));
    m_pLoginServer->hide();
    m_pSvrLabel = MakeLabel(this, IDC_SVR_LABEL, Dlu(14, 115, 31, 8), Qt::AlignLeft);
    m_pSvrAddr = MakeEdit(this, IDC_SVR_ADDR, Dlu(50, 112, 104, 13));
    m_pPortLabel = MakeLabel(this, IDC_PORT_LABEL, Dlu(160, 114, 17, 8), Qt::AlignLeft);
    m_pSvrPort = MakeEdit(this, IDC_SVR_PORT, Dlu(181, 112, 39, 13));
    m_pSvrPort->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    for (QWidget* p : {static_cast<QWidget*>(m_pSvrLabel), static_cast<QWidget*>(m_pSvrAddr),
                       static_cast<QWidget*>(m_pPortLabel), static_cast<QWidget*>(m_pSvrPort)})
        p->hide();

    connect(m_pBtnLogin, &QPushButton::clicked, this, &CLoginDlg::OnBnClickedLogin);
    connect(m_pBtnCancel, &QPushButton::clicked, this, &CLoginDlg::OnBnClickedCancel);
    connect(m_pLoginServer, &QCheckBox::clicked, this, &CLoginDlg::OnBnClickedLoginServer);
    connect(m_pAutoLogin, &QCheckBox::clicked, this, &CLoginDlg::OnBnClickedAutoLogin);
    connect(m_pSavePassword, &QCheckBox::clicked, this, &CLoginDlg::OnBnClickedSavePassword);
    connect(m_pCloudLogin, &QCheckBox::clicked, this, &CLoginDlg::OnBnClickedCloudLogin);
    connect(m_pNoPrompt, &QCheckBox::clicked, this, &CLoginDlg::OnBnClickedNoPrompt);
    connect(m_pUser, qOverload<int>(&QComboBox::activated), this, &CLoginDlg::OnCbnSelchangeUser);
    connect(m_pPassword, &QLineEdit::textEdited, this, [this] { ClearRemembered(); });
    connect(m_pUser, &QComboBox::editTextChanged, this, [this] {
        if (m_bInitDone)
            ClearRemembered();
    });
}

CLoginDlg::~CLoginDlg() = default;

std::string CLoginDlg::BackgroundPicture() const
{
    std::string strName;
    if (m_nMode == 1)
        strName = "LoginOut.jpg";
    else
        switch (g_nLanguage) {
        case 2:
            strName = "Login_tc.jpg";
            break;
        case 1:
            strName = "Login_en.jpg";
            break;
        case 3:
            strName = "Login_rus.jpg";
            break;
        case 5:
            strName = "Login_tk.jpg";
            break;
        default:
            strName = "Login_ch.jpg";
            break;
        }
    return GetModuleDir() + "Images/" + strName;
}

void CLoginDlg::FillRemembered(const std::string& strDigest)
{
    m_strRememberedDigest = strDigest;
    m_bUseRemembered = !strDigest.empty();
    m_pPassword->setText(m_bUseRemembered ? kRememberedPlaceholder : QString());
}

void CLoginDlg::ClearRemembered()
{
    if (!m_bUseRemembered)
        return;
    m_bUseRemembered = false;
    m_strRememberedDigest.clear();
    if (m_pPassword->text() == kRememberedPlaceholder)
        m_pPassword->clear();
}

bool CLoginDlg::OnInitDialog()
{
    if (m_bInitDone)
        return true;
    m_pMsgDlg = new CResMsgDlg(this);
    m_pUserLabel->SetTextW(ResText(217));
    m_pPasswordLabel->SetTextW(ResText(218));
    m_pCloudLogin->setText(ResText(1434));
    // The exit and unlock layouts make the buttons a pixel larger than the
    // picture: it is fitted to them.
    for (CGdipButton* p : {m_pBtnLogin, m_pBtnCancel})
        p->SetFitFace(true);
    m_pBtnCancel->LoadImage(131);
    m_pBtnCancel->SetCaption(ResText(222));
    m_pBtnLogin->LoadImage(131);
    m_pUser->setEnabled(true);

    if (m_nMode == 1) {
        m_pUser->setEditText(QString::fromStdString(GetCurUser()));
        m_pUser->setEnabled(false);
        if (m_nFlag == 1) {
            m_pBtnLogin->SetCaption(ResText(291));
            m_pNoPrompt->hide();
        } else {
            m_pNoPrompt->show();
            m_pBtnLogin->SetCaption(ResText(271));
        }
        for (QWidget* p : {static_cast<QWidget*>(m_pAutoLogin), static_cast<QWidget*>(m_pSavePassword),
                           static_cast<QWidget*>(m_pCloudLogin), static_cast<QWidget*>(m_pCloudLabel),
                           static_cast<QWidget*>(m_pCloudAddr)})
            p->hide();
        m_pNoPrompt->setText(ResText(1464));
        m_bInitDone = true;
        LayoutConfirmMode();
        return true;
    }

    m_pBtnLogin->SetCaption(ResText(221));
    m_pCloudLogin->setChecked(g_nLoginType == 1);
    m_pCloudAddr->setEnabled(g_nLoginType == 1);
    m_pNoPrompt->hide();
    m_pAutoLogin->setText(ResText(219));
    m_pSavePassword->setText(ResText(220));
    m_pCloudLabel->SetTextW(ResText(231));
    m_pLoginServer->setText(ResText(230));
    m_pSvrLabel->SetTextW(ResText(231));
    m_pPortLabel->SetTextW(ResText(232));
    FillUserCombo();
    FitTexts(this);

    if (_LOGIN_INFO* pLast = FindLastUsedLogin()) {
        m_pUser->setEditText(QString::fromStdString(pLast->UserName));
        // A remembered password is used only where the operator asked for
        // it; the command-line auto login does not bypass that choice.
        if (pLast->SaveFlg == 1) {
            FillRemembered(pLast->Password);
            m_pSavePassword->setChecked(true);
            m_pLoginServer->setChecked(pLast->LoginSvrFlg != 0);
            m_pCloudAddr->setText(QString::fromStdString(pLast->SvrIp));
            m_pSvrPort->setText(QString::fromStdString(pLast->SvrPort));
            OnBnClickedLoginServer();
        } else if (g_bCmdAutoLogin) {
            m_pCloudAddr->setText(QString::fromStdString(pLast->SvrIp));
            m_pSvrPort->setText(QString::fromStdString(pLast->SvrPort));
        }
    }
    m_bInitDone = true;

    if (g_nAutoLogin || g_bCmdAutoLogin) {
        if (g_nAutoLogin)
            m_pAutoLogin->setChecked(true);
        OnBnClickedLogin();
        if (result() == QDialog::Accepted)
            m_bClosedByAutoLogin = true;
    }
    return true;
}

int CLoginDlg::exec()
{
    setResult(QDialog::Rejected);
    OnInitDialog();
    if (m_bClosedByAutoLogin)
        return QDialog::Accepted; // never shown
    return QDialog::exec();
}

void CLoginDlg::ShowMsg(const QString& strText)
{
    m_nLastMessageId = 0;
    m_strLastMessage = strText;
    if (m_pMsgDlg)
        m_pMsgDlg->ShowMessage(strText, CResMsgDlg::MSG_NOTICE);
}

void CLoginDlg::ShowMsgId(unsigned nId)
{
    ShowMsg(ResText(nId));
    m_nLastMessageId = nId;
}

std::string CLoginDlg::PasswordDigest(const std::string& strTyped) const
{
    if (m_bUseRemembered && m_pPassword->text() == kRememberedPlaceholder)
        return m_strRememberedDigest;
    return MD5HexUpper(strTyped);
}

void CLoginDlg::OnBnClickedLogin()
{
    const std::string strUser = Trimmed(m_pUser->currentText());
    const bool bRemembered = m_bUseRemembered && m_pPassword->text() == kRememberedPlaceholder;
    const std::string strPassword = bRemembered ? std::string() : Trimmed(m_pPassword->text());
    const std::string strDigest = PasswordDigest(strPassword);

    if (m_nMode == 1) {
        if (strUser != GetCurUser()) {
            ShowMsgId(227);
            return;
        }
        if (QString::fromStdString(g_szCurPassword).toUpper() != QString::fromStdString(strDigest).toUpper()) {
            ShowMsgId(226);
            return;
        }
        accept();
        return;
    }

    if (strUser.empty()) {
        ShowMsgId(223);
        return;
    }
    if (strUser.size() > 32) {
        ShowMsgId(233);
        return;
    }
    if (strPassword.empty() && !bRemembered) {
        ShowMsgId(224);
        return;
    }
    if (strPassword.size() > 32) {
        ShowMsgId(234);
        return;
    }

    if (g_nLoginType == 1) {
        CloudLoginStep(strUser, strDigest);
        return;
    }
    if (g_bLoginServer && !LoginServerCheck())
        return;

    switch (CheckLocalLogin(strUser, strDigest)) {
    case LOGIN_NO_USER:
        ShowMsgId(227);
        return;
    case LOGIN_WRONG_PASSWORD:
        ShowMsgId(226);
        return;
    case LOGIN_NO_RIGHTS:
        ShowMsgId(225);
        return;
    case LOGIN_OK:
        break;
    }
    Finish(strUser, strDigest);
}

void CLoginDlg::Finish(const std::string& strUser, const std::string& strDigest)
{
    m_strRememberedDigest = strDigest; // what SaveLoginHistory stores when asked to
    SaveLoginHistory();
    SetCurUser(strUser);
    g_szCurPassword = strDigest;
    accept();
}

bool CLoginDlg::LoginServerCheck()
{
    const std::string strAddr = Trimmed(m_pSvrAddr->text());
    const std::string strPort = Trimmed(m_pSvrPort->text());
    if (strAddr.empty() || strPort.empty()) {
        ShowMsgId(237);
        return false;
    }
    if (strAddr.size() >= 64) {
        ShowMsgId(235);
        return false;
    }
    WriteLog(LOG_TRACE, "begin get login host by name, input address=%s", strAddr.c_str());
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* pResult = nullptr;
    int nError = getaddrinfo(strAddr.c_str(), nullptr, &hints, &pResult);
    if (nError != 0 || !pResult) {
        ShowMsg(ResText(236) + QStringLiteral("=%1").arg(nError));
        return false;
    }
    char szIp[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(pResult->ai_addr)->sin_addr, szIp, sizeof szIp);
    freeaddrinfo(pResult);
    WriteLog(LOG_TRACE, "get host by name success, svrIP=%s", szIp);
    WriteLog(LOG_TRACE, "begin get login host by name end");
    return true;
}

void CLoginDlg::CloudLoginStep(const std::string& strUser, const std::string& strDigest)
{
    std::string strServer = Trimmed(m_pCloudAddr->text());
    if (strServer.empty()) {
        m_pCloudAddr->setFocus();
        return;
    }
    g_szCloudServer = strServer.substr(0, 259);
    g_szCloudUser = strUser;
    g_szCloudPassword = strDigest;
    std::string strReply;
    int nResult = ShellCloud().CloudLogin(g_szCloudServer, strUser, strDigest, strReply);
    CCloudLoginReply reply;
    if (nResult == 0) {
        ShellCloud().CloudPostPhonePv();
        if (!ParseCloudLoginReply(strReply, g_szPartnerNumber, GetCloudDeviceDomain(), reply))
            nResult = -1;
    }
    if (nResult != 0) {
        QString strText = ResText(1443);
        const std::string strWhy = ShellCloud().CloudErrorText(nResult, g_szCloudServer);
        if (!strWhy.empty())
            strText += QStringLiteral("\n") + QString::fromStdString(strWhy);
        else if (g_nLanguage == 0)
            strText += ResText(IDS_ERROR_CODE).arg(nResult);
        ShowMsg(strText);
        return;
    }
    if (reply.nErr != 0) {
        ShowMsgId(226);
        return;
    }
    // The local lists read at start-up must not come in over the cloud's.
    FinishStartupLoad();
    {
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo = std::move(reply.lstDevices);
        FreeRecSchemeList();
    }
    LoadRecInfo();
    SaveLoginHistory();
    SetCurUser(strUser);
    g_szCurPassword = strDigest;
    g_stUserRights = _USER_RIGHTS{1, 1, 1, 1, 1, 1, 1};
    accept();
}

void CLoginDlg::OnBnClickedCancel()
{
    // Only a cancelled start-up ends the program; cancelling a confirmation
    // keeps it running, watchdog and all.
    if (m_nMode == 0)
        CWatchdog::Instance().Stop();
    reject();
}

void CLoginDlg::SaveLoginHistory()
{
    const std::string strUser = Trimmed(m_pUser->currentText());
    bool bSave;
    if (g_nAutoRun) {
        bSave = true;
    } else {
        bSave = m_pSavePassword->isChecked();
        g_nAutoLogin = m_pAutoLogin->isChecked() ? 1 : 0;
    }
    std::string strDigest = m_strRememberedDigest;
    if (strDigest.empty())
        strDigest = PasswordDigest(Trimmed(m_pPassword->text()));
    RecordLogin(strUser, strDigest, bSave, Trimmed(m_pCloudAddr->text()), Trimmed(m_pSvrPort->text()),
                m_pLoginServer->isChecked() ? 1 : 0);
}

void CLoginDlg::FillUserCombo()
{
    QStringList names;
    for (const _LOGIN_INFO& login : g_lstLoginInfo)
        names << QString::fromStdString(login.UserName);
    names.sort();
    const QString strKeep = m_pUser->currentText();
    m_pUser->clear();
    m_pUser->addItems(names);
    m_pUser->setEditText(strKeep);
}

void CLoginDlg::OnBnClickedLoginServer()
{
    const bool bOn = m_pLoginServer->isChecked();
    for (QWidget* p : {static_cast<QWidget*>(m_pSvrLabel), static_cast<QWidget*>(m_pSvrAddr),
                       static_cast<QWidget*>(m_pPortLabel), static_cast<QWidget*>(m_pSvrPort)})
        p->setVisible(bOn);
    g_bLoginServer = bOn ? 1 : 0;
}

void CLoginDlg::OnBnClickedAutoLogin()
{
    if (m_pAutoLogin->isChecked())
        m_pSavePassword->setChecked(true);
}

void CLoginDlg::OnBnClickedSavePassword()
{
    if (!m_pSavePassword->isChecked())
        m_pAutoLogin->setChecked(false);
}

void CLoginDlg::OnBnClickedCloudLogin()
{
    g_nLoginType = m_pCloudLogin->isChecked() ? 1 : 0;
    m_pCloudAddr->setEnabled(g_nLoginType == 1);
}

void CLoginDlg::OnBnClickedNoPrompt()
{
    g_nExitConfirm = m_pNoPrompt->isChecked() ? 0 : 1;
}

void CLoginDlg::OnCbnSelchangeUser(int nIndex)
{
    const std::string strUser = m_pUser->itemText(nIndex).toStdString();
    for (const _LOGIN_INFO& login : g_lstLoginInfo)
        if (login.UserName == strUser && login.SaveFlg == 1) {
            FillRemembered(login.Password);
            m_pSavePassword->setChecked(true);
            return;
        }
    FillRemembered(std::string());
    m_pSavePassword->setChecked(false);
}

void CLoginDlg::keyPressEvent(QKeyEvent* pEvent)
{
    if (pEvent->key() == Qt::Key_Escape) {
        pEvent->accept(); // Escape never closes the login
        return;
    }
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) {
        pEvent->accept();
        OnBnClickedLogin();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

void CLoginDlg::paintEvent(QPaintEvent*)
{
    // The background is drawn once into a surface that both the window and
    // the picture buttons (which draw themselves over it) take.
    QImage surface(size(), QImage::Format_ARGB32_Premultiplied);
    surface.fill(Qt::transparent);
    QPainter sp(&surface);
    if (m_nMode == 1 && !QImageReader(QString::fromStdString(BackgroundPicture())).canRead()) {
        // Without its skin picture a confirmation still looks like a
        // dialog: a light panel with an edge, unlike the grey pages.
        sp.fillRect(rect(), QColor(246, 247, 250));
        sp.setPen(QColor(150, 156, 168));
        sp.drawRect(rect().adjusted(0, 0, -1, -1));
    } else {
        m_gdi.DrawImageFile(BackgroundPicture(), rect(), &sp);
    }
    sp.end();
    QPainter dc(this);
    dc.drawImage(0, 0, surface);
    dc.end();
    m_pBtnLogin->SetBkDC(surface);
    m_pBtnCancel->SetBkDC(surface);
}

void CLoginDlg::resizeEvent(QResizeEvent* pEvent)
{
    QDialog::resizeEvent(pEvent);
    if (m_nMode == 1 && m_bInitDone)
        LayoutConfirmMode();
}

void CLoginDlg::LayoutConfirmMode()
{
    const int W = width();
    const int H = height();
    const int y0 = H / 2 - 35;
    const int x0 = W / 2 - 99;
    const int x1 = x0 + 58;
    setWindowTitle(ResText(m_nFlag == 1 ? 291 : 271));
    // Both labels get the room the Windows client gave the Russian user
    // label (they are right-aligned, so a short text stays where it was).
    m_pUserLabel->setGeometry(x0 - 24, y0, 72, 20);
    m_pPasswordLabel->setGeometry(x0 - 24, y0 + 37, 72, 20);
    m_pUser->setGeometry(x1, y0 - 5, 140, 20);
    m_pPassword->setGeometry(x1, y0 + 32, 140, 20);
    int y;
    if (m_nFlag == 1) {
        y = y0 + 67;
    } else {
        m_pNoPrompt->setGeometry(x0 + 28, y0 + 65, 170, 23);
        y = y0 + 100;
    }
    m_pBtnLogin->setGeometry(W / 2 - 77, y, 62, 23);
    m_pBtnCancel->setGeometry(W / 2 + 15, y, 62, 23);
    FitTexts(this);
}
