/*
 * Builds the map page with its canvas, device panel and toolbar, and the two small windows the
 * canvas uses. The page's size, position and panel changes all end in Layout, which places the
 * children and hands the canvas its rectangle and a fresh view. The add-map dialog collects a name
 * and a picture and passes them to the canvas's AddMap; it closes only when that succeeds. The
 * video window keeps one pane for its whole life: PlayDevice switches the stream in it, and
 * closing stops the stream and hides the window. Its full-screen rectangle comes from a callback
 * the page installs once the canvas exists.
 */
#include "alarms/CMapManagerDlg.h"

#include "alarms/CMapDlg.h"
#include "compat/ModuleDir.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/tree/CDeviceListDlg.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoToolbarDlg.h"
#include "video/CVideoWnd.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyleHints>

// ---- CAddMapDlg ---------------------------------------------------------------------------

CAddMapDlg::CAddMapDlg(CMapDlg* pCanvas) : QDialog(pCanvas, Qt::Dialog), m_pCanvas(pCanvas)
{
    // Object names are the control ids in decimal, so a child can be found by its number with
    // findChild.
    setObjectName(QString::number(IDD));
    setWindowTitle(ResText(1010));
    m_pMsgDlg = new CResMsgDlg(this);
    auto* pLabelName = new QLabel(ResText(1011), this);
    pLabelName->setObjectName(QString::number(IDC_LABEL_NAME));
    auto* pLabelPic = new QLabel(ResText(1012), this);
    pLabelPic->setObjectName(QString::number(IDC_LABEL_PICTURE));
    m_pEditName = new QLineEdit(this);
    m_pEditName->setObjectName(QString::number(IDC_EDIT_NAME));
    // The limit counts QString characters, while AddMap gets UTF-8: 30 characters of three bytes
    // each arrive as 90 bytes.
    m_pEditName->setMaxLength(MAX_NAME);
    m_pEditPicture = new QLineEdit(this);
    m_pEditPicture->setObjectName(QString::number(IDC_EDIT_PICTURE));
    m_pEditPicture->setEnabled(false); // filled only by browsing
    auto* pBrowse = new QPushButton(ResText(1013), this);
    pBrowse->setObjectName(QString::number(IDC_BTN_BROWSE));
    auto* pAdd = new QPushButton(ResText(1014), this);
    pAdd->setObjectName(QString::number(IDC_BTN_ADD));
    auto* pCancel = new QPushButton(ResText(1015), this);
    pCancel->setObjectName(QString::number(IDC_BTN_CANCEL));
    // A focused auto-default button clicks itself on Enter. With that off, Enter gets to
    // keyPressEvent, which drops it.
    for (QPushButton* p : {pBrowse, pAdd, pCancel})
        p->setAutoDefault(false);

    pLabelName->setGeometry(10, 14, 80, 22);
    m_pEditName->setGeometry(95, 14, 200, 22);
    pLabelPic->setGeometry(10, 46, 80, 22);
    m_pEditPicture->setGeometry(95, 46, 200, 22);
    pBrowse->setGeometry(300, 46, 60, 22);
    pAdd->setGeometry(150, 84, 70, 24);
    pCancel->setGeometry(230, 84, 70, 24);
    setFixedSize(370, 120);

    connect(pBrowse, &QPushButton::clicked, this, [this] { OnBnClickedBrowse(); });
    connect(pAdd, &QPushButton::clicked, this, [this] { OnBnClickedAdd(); });
    connect(pCancel, &QPushButton::clicked, this, [this] { reject(); });
    // The chooser blocks in exec() and returns an empty string on cancel, which OnBnClickedBrowse
    // takes as "no change". The unique_ptr deletes the dialog on return, so dialogs do not pile up
    // under the parent.
    m_fnChoose = [](QWidget* pParent) {
        const std::unique_ptr<QFileDialog> p = CreateFileDialog(pParent);
        return p->exec() == QDialog::Accepted && !p->selectedFiles().isEmpty() ? p->selectedFiles().front() : QString();
    };
    hide();
}

void CAddMapDlg::Reset()
{
    m_pEditName->clear();
    m_pEditPicture->clear();
}

namespace {

// Kinds of entries in the toolkit's own words for its file dialog (its
// translations carry them under the dialog's name).
class CFileKinds : public QFileIconProvider {
public:
    // The order of the tests matters: a root is also a directory, so isRoot() has to come first.
    // "plan.jpg" gives "jpg File" and "README" plain "File".
    QString type(const QFileInfo& info) const override
    {
        if (info.isRoot())
            return QCoreApplication::translate("QFileDialog", "Drive");
        if (info.isDir())
            return QCoreApplication::translate("QFileDialog", "Folder", "All other platforms");
        if (info.isFile())
            return info.suffix().isEmpty() ? QCoreApplication::translate("QFileDialog", "File")
                                           : QCoreApplication::translate("QFileDialog", "%1 File").arg(info.suffix());
        return QCoreApplication::translate("QFileDialog", "Unknown");
    }
};

// Modification times written in the interface's locale (the file model
// writes them in the system's).
class CFileDates : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    // QFileSystemModel's columns are name, size, type and date, counted from 0.
    static constexpr int DATE_COLUMN = 3;
    QVariant data(const QModelIndex& index, int nRole) const override
    {
        // Only the displayed text of the date column is replaced; other roles and columns pass
        // through. The index belongs to this proxy, so it must be mapped to the source before the
        // file model can be asked about it.
        if (nRole == Qt::DisplayRole && index.column() == DATE_COLUMN)
            if (auto* pFiles = qobject_cast<QFileSystemModel*>(sourceModel()))
                return QLocale().toString(pFiles->lastModified(mapToSource(index)), QLocale::ShortFormat);
        return QIdentityProxyModel::data(index, nRole);
    }
};

// The icon provider and the proxy model act only on Qt's widget-based dialog, so the constructor
// turns the native one off before it sets them. The proxy is a child of the dialog and goes with
// it, while the icon provider is static and outlives each dialog.
class CMapFileDialog : public QFileDialog {
public:
    explicit CMapFileDialog(QWidget* pParent)
        : QFileDialog(pParent, QString(), QString(), QStringLiteral("File(*.jpg)"))
    {
        // The toolkit's own dialog, which its translations reach.
        setOption(QFileDialog::DontUseNativeDialog);
        // One for the process: the file model's gatherer thread may still
        // ask it while a dialog goes.
        static CFileKinds s_kinds;
        setIconProvider(&s_kinds);
        setProxyModel(new CFileDates(this));
    }
};

} // namespace

std::unique_ptr<QFileDialog> CAddMapDlg::CreateFileDialog(QWidget* pParent)
{
    std::unique_ptr<QFileDialog> p = std::make_unique<CMapFileDialog>(pParent);
    p->setFileMode(QFileDialog::ExistingFile);
    p->setAcceptMode(QFileDialog::AcceptOpen);
    // A name typed without an extension gets this one: "plan" is taken as "plan.jpg".
    p->setDefaultSuffix(QStringLiteral("jpg"));
    // Read-only takes away the renaming, deleting and folder making that Qt's dialog otherwise
    // offers.
    p->setOption(QFileDialog::ReadOnly);
    // Dates and sizes as the interface's language writes them.
    p->setLocale(QLocale());
    return p;
}

void CAddMapDlg::OnBnClickedBrowse()
{
    // SetChooser accepts an empty function, and calling one would throw, hence the test. A
    // cancelled choice leaves the earlier picture in the field.
    const QString strPath = m_fnChoose ? m_fnChoose(this) : QString();
    if (!strPath.isEmpty())
        m_pEditPicture->setText(strPath);
}

// Checks the name first, then the picture, and shows one message at a time; either message leaves
// the dialog open with its fields untouched.
void CAddMapDlg::OnBnClickedAdd()
{
    const QString strName = m_pEditName->text();
    const QString strPicture = m_pEditPicture->text();
    if (strName.isEmpty()) {
        m_pMsgDlg->ShowMessage(ResText(1008), CResMsgDlg::MSG_NOTICE);
        return;
    }
    if (strPicture.isEmpty()) {
        m_pMsgDlg->ShowMessage(ResText(1009), CResMsgDlg::MSG_NOTICE);
        return;
    }
    // A refused name keeps the dialog and what the operator typed.
    if (m_pCanvas && m_pCanvas->AddMap(strName.toStdString(), strPicture.toStdString()) != CMapDlg::EAddMap::Added)
        return;
    // Reached after EAddMap::Added only: SaveFailed keeps the dialog open just as NameUsed does.
    // Without a canvas nothing is stored and the dialog simply closes as accepted.
    accept();
}

// Enter is swallowed because a line edit passes it on to the dialog, where QDialog would look for
// a default button to click. Adding therefore takes a click on the button.
void CAddMapDlg::keyPressEvent(QKeyEvent* pEvent)
{
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) {
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent); // Escape cancels
}

// ---- CMapVideodlg ---------------------------------------------------------------------

// A dialog window of the main window: the window manager keeps it in front
// of the main window, whose canvas was clicked to open it.
CMapVideodlg::CMapVideodlg(QWidget* pOwner) : QWidget(pOwner, Qt::Dialog)
{
    setObjectName(QString::number(IDD));
    setWindowTitle(QString::fromStdString(g_strTitle));
    resize(WIDTH, HEIGHT);
    m_pVideoWnd = new CVideoWnd(this, 0, 1);
    m_pVideoWnd->SetWndNo(38);
    m_pVideoWnd->setGeometry(rect());
    // The pane is marked as shown while its window stays hidden, so it appears together with the
    // window.
    m_pVideoWnd->show();
    hide();
}

// The pane is a child widget and is deleted after this body, by the QWidget destructor, so a
// running stream has to be stopped here while the pane still exists.
CMapVideodlg::~CMapVideodlg()
{
    if (m_pVideoWnd && m_pVideoWnd->m_bWatching)
        m_pVideoWnd->StopWatch(0);
}

// Gives the pane the rectangle rc, in this window's coordinates, then stretches the surface's
// direct children over the surface. Deeper descendants are left alone. The pane is resized first
// because the surface's rectangle is read afterwards.
void CMapVideodlg::FitPane(const QRect& rc)
{
    m_pVideoWnd->setGeometry(rc);
    // The player draws on a window of its own over the pane's surface.
    if (QWidget* pSurface = m_pVideoWnd->Surface())
        for (QWidget* p : pSurface->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            p->setGeometry(pSurface->rect());
}

void CMapVideodlg::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    // In full screen the pane is deliberately shorter than the window, and ToggleFullScreen sizes
    // it. Fitting it to rect() here would undo that.
    if (!m_bFullScreen)
        FitPane(rect());
}

void CMapVideodlg::showEvent(QShowEvent* pEvent)
{
    QWidget::showEvent(pEvent);
    m_tShown.start();
}

// Ignores a double click that comes too soon after the window was shown. With an interval of 400
// ms, one at 250 ms or at exactly 400 ms is dropped, and one at 900 ms toggles. showEvent restarts
// the clock at each opening.
void CMapVideodlg::OnPaneDoubleClick()
{
    if (m_tShown.isValid() && m_tShown.elapsed() <= QGuiApplication::styleHints()->mouseDoubleClickInterval())
        return;
    ToggleFullScreen();
}

// Switches the single pane to pDev; it does not show the window. A null device changes nothing, so
// a stream already running goes on.
void CMapVideodlg::PlayDevice(const _DEV_INFO* pDev)
{
    if (!pDev || !m_pVideoWnd)
        return;
    CVideoWnd* p = m_pVideoWnd;
    // Id and name must both match: a device renamed since it was opened is stopped and watched
    // afresh, so that the pane's copy carries the new name.
    if (p->m_bWatching && p->m_stDevInfo.DevId == pDev->DevId && p->m_stDevInfo.DevName == pDev->DevName) {
        // Clicked again (a double click on the map): the stream plays on.
        setWindowTitle(QString::fromStdString(pDev->DevName));
        return;
    }
    // There is one pane, so the old stream ends before the new one is added.
    if (p->m_bWatching)
        p->StopWatch(0);
    m_pVideoWnd->AddWatch(pDev, 0);
    setWindowTitle(QString::fromStdString(pDev->DevName));
}

// Passes a talk status on to the pane if it is meant for the device playing there. For a
// DEV_TYPE_NVR device two spellings match: the name alone, or address, hyphen and name. For other
// kinds strPane equals the name, so the second comparison adds nothing. Without a running stream
// the status is dropped.
void CMapVideodlg::SetSpeakStatus(const std::string& strName, int nValue)
{
    CVideoWnd* p = m_pVideoWnd;
    if (!p || !p->m_bWatching)
        return;
    const std::string strPane =
        p->m_stDevInfo.DevType == DEV_TYPE_NVR ? p->m_stDevInfo.IPAddr + "-" + p->m_stDevInfo.DevName
                                               : p->m_stDevInfo.DevName;
    if (strName != p->m_stDevInfo.DevName && strName != strPane)
        return;
    WriteLog(LOG_TRACE, "CMapVideodlg:set the map video speak status, nValue=%d", nValue);
    p->SetSpeakStatus(nValue);
}

bool CMapVideodlg::PaneAskedTalk() const
{
    return m_pVideoWnd && m_pVideoWnd->m_bSpeakRequested && !m_pVideoWnd->m_bSpeakOn;
}

// Full screen here is only a larger geometry; the window state does not change. Going in saves the
// pane's rectangle (relative to the window) and the window's own, and going out restores both.
void CMapVideodlg::ToggleFullScreen()
{
    if (m_bFullScreen) {
        // Cleared before setGeometry so that resizeEvent treats the window as a normal one again;
        // the saved pane rectangle is applied last and wins.
        m_bFullScreen = 0;
        setGeometry(m_rcWindow);
        FitPane(m_rcPane);
        return;
    }
    m_rcPane = m_pVideoWnd->geometry();
    m_rcWindow = geometry();
    // Asked at each toggle, since the host may have moved. With no callback or an empty rectangle
    // the primary screen serves, and without a screen a fixed 1024 by 768.
    QRect rcHost = m_fnHostRect ? m_fnHostRect() : QRect();
    if (rcHost.isEmpty()) {
        if (QScreen* pScreen = QGuiApplication::primaryScreen())
            rcHost = pScreen->geometry();
        else
            rcHost = QRect(0, 0, 1024, 768);
    }
    // Set before setGeometry, because the resize event that call causes must already see full
    // screen and leave the pane alone.
    m_bFullScreen = 1;
    setGeometry(rcHost);
    // The pane leaves the lowest 30 pixels of the window free: a host of 1024 by 768 gives a pane
    // of 1024 by 738.
    FitPane(QRect(0, 0, rcHost.width(), rcHost.height() - 30));
}

void CMapVideodlg::OnClose()
{
    CVideoWnd* p = m_pVideoWnd;
    CVideoToolbarDlg* pBar = CVideoToolbarDlg::Main();
    if (p && p->m_bWatching) {
        // Talk and sound end before the stream, and the main toolbar shows
        // it. A talk the device has not answered yet is called off too, and
        // the pane forgets it at once: the device's end answer may come
        // after the pane stopped.
        const bool bTalk = p->m_bSpeakOn || p->m_bSpeakRequested;
        // Both states are copied before EndTalkAndSound, so the toolbar updates below do not
        // depend on what that call does to the pane's flags.
        const bool bSound = p->m_bSoundOn;
        if (bTalk || bSound)
            p->EndTalkAndSound();
        if (bTalk && pBar)
            pBar->SetTalkImage(false);
        if (bSound && pBar)
            pBar->SetSoundImage(false);
        // A manual recording ends while the stream it records is still running.
        if (p->m_bManualRec)
            p->StopManualRec();
        p->StopWatch(1);
    }
    // Leaving full screen before hiding brings back the saved geometry, so the next opening starts
    // at the normal size.
    if (m_bFullScreen)
        ToggleFullScreen();
    hide();
}

void CMapVideodlg::closeEvent(QCloseEvent* pEvent)
{
    // Hidden, never destroyed, until the canvas goes.
    pEvent->ignore();
    OnClose();
}

void CMapVideodlg::keyPressEvent(QKeyEvent* pEvent)
{
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter || pEvent->key() == Qt::Key_Escape) {
        pEvent->accept();
        return;
    }
    QWidget::keyPressEvent(pEvent);
}

// ---- CMapManagerDlg ----------------------------------------------------------------------

CMapManagerDlg::CMapManagerDlg(const QRect& rcPage, QWidget* pParent, std::string strMapDir)
    : QWidget(pParent), m_rcPage(rcPage)
{
    setObjectName(QString::number(IDD));
    m_pCanvas = new CMapDlg(this, std::move(strMapDir));
    m_pCanvas->show();
    // The rectangle is worked out at each call, so a later SetScreen takes effect: the page itself
    // on another screen, otherwise the main window. It is in global coordinates because the video
    // window is top-level.
    m_pCanvas->VideoDlg()->SetFullScreenHost([this]() -> QRect {
        QWidget* pHost = m_nScreen != 0 ? this : window();
        return pHost ? QRect(pHost->mapToGlobal(QPoint(0, 0)), pHost->size()) : QRect();
    });
    m_pPanel = new CDeviceListDlg(this);
    m_pPanel->m_nHostKind = CDeviceListDlg::HOST_MAP;
    m_pPanel->hide();
    m_pToolbar = new CVideoToolbarDlg(this, 2);
    m_pToolbar->OnInitDialog();
    m_pToolbar->setGeometry(10, 0, g_nScreenWidth - 18, 40);
    m_pToolbar->ShowTVWallButtons(0, 1);
    m_pToolbar->hide();
    setGeometry(rcPage);
    // Until this is set Layout returns at once, so a resize or move event during construction
    // cannot reach children that do not exist yet.
    m_bInitialized = true;
    Layout();
}

// Deletes the children in reverse order of creation while the page's own members are still alive.
// Left to QWidget's destructor, they would go after those members, which the full-screen callback
// reads.
CMapManagerDlg::~CMapManagerDlg()
{
    delete m_pToolbar;
    delete m_pPanel;
    delete m_pCanvas;
}

// Places the children for the current mode. With own panels, a page of 1000 by 700 gives a panel
// 220 wide below the 40-pixel toolbar strip and a canvas of 775 by 660 at (225, 40); without them
// the canvas fills the page. bSwitchToMapList also turns the panel to its map list.
void CMapManagerDlg::Layout(bool bSwitchToMapList)
{
    if (!m_bInitialized)
        return;
    QRect r = rect();
    if (m_bOwnPanels) {
        m_pPanel->setGeometry(r.left(), r.top() + 40, 220, r.height() - 40);
        if (bSwitchToMapList)
            m_pPanel->OnBnClickedBtnMapList();
        m_pPanel->show();
        m_pToolbar->show();
        r.setLeft(r.left() + 225);
        r.setTop(r.top() + 40);
    } else {
        m_pPanel->hide();
        m_pToolbar->hide();
    }
    m_pCanvas->SetPlacementRect(r);
    m_pCanvas->setGeometry(r);
    // The view is in the canvas's own coordinates, unlike the placement rectangle, which is in the
    // page's. Setting it to the whole canvas ends any zoom or pan, so each layout, even after a
    // mere move, shows the full picture again.
    m_pCanvas->SetViewRect(m_pCanvas->rect());
}

void CMapManagerDlg::SetPageShown(int bOwnPanels)
{
    m_bOwnPanels = bOwnPanels ? 1 : 0;
    m_pCanvas->SetOwnPanels(m_bOwnPanels);
    m_pToolbar->SetPageShown(m_bOwnPanels);
    // Without own panels the page is back in the main window, so the screen number returns to 0.
    // This precedes Layout, and ResizeForScreen and the full-screen callback go by it too.
    if (!m_bOwnPanels)
        m_nScreen = 0;
    Layout();
}

void CMapManagerDlg::ResizeForScreen(bool bFullScreen)
{
    // Multiplied before dividing, as 52 / 768 alone would be 0 in integers. A layout height of 768
    // gives 52 + 39 = 91, and 1080 gives 73 + 39 = 112.
    const int nTop = g_nLayoutHeight * 52 / 768 + 39;
    const int nRight = bFullScreen ? g_nScreenWidth - 8 : 1016;
    const int nBottom = bFullScreen ? g_nScreenHeight - 10 : 758;
    // A QRect made of two points includes both corners, hence the - 1: from 235 to 1015 is 781
    // pixels wide.
    m_rcPage = QRect(QPoint(235, nTop), QPoint(nRight - 1, nBottom - 1));
    // On another screen only the place is remembered, and the page keeps its present geometry.
    if (m_nScreen == 0)
        setGeometry(m_rcPage);
}

void CMapManagerDlg::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    // On another screen a resize also turns the panel to the map list; in the main window, or on a
    // move, the panel keeps the list it shows.
    Layout(m_nScreen != 0);
}

void CMapManagerDlg::moveEvent(QMoveEvent* pEvent)
{
    QWidget::moveEvent(pEvent);
    Layout(false);
}

void CMapManagerDlg::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    const QPixmap bk(QString::fromStdString(GetModuleDir() + "Images/Pagebk.jpg"));
    if (!bk.isNull())
        dc.drawPixmap(rect(), bk);
    else
        dc.fillRect(rect(), QColor(230, 229, 227));
}

// A key event that is not accepted climbs to the parent widget, so Enter and Escape are accepted
// here and go no further.
void CMapManagerDlg::keyPressEvent(QKeyEvent* pEvent)
{
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter || pEvent->key() == Qt::Key_Escape) {
        pEvent->accept();
        return;
    }
    QWidget::keyPressEvent(pEvent);
}
