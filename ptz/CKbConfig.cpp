/*
 * Builds the keyboard settings page in code, fills it from the stored settings line and writes
 * that line back. The constructor makes the controls first and calls OnInitDialog last, because
 * that method finds labels and the button by object name. A line setting travels as an index: the
 * tables below turn a stored number or word into a combo row, and saving turns the row back into
 * the value. A save checks the port, then writes the file, and touches the keyboard after that.
 */
#include "ptz/CKbConfig.h"

#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "foundation/Log.h"
#include "foundation/UserInfo.h"
#include "ptz/CPTZKeyboardCtrl.h"
#include "ptz/KeyboardParams.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <array>
#include <cstdio>

int g_nKbSwitch = 0;

namespace {

// The order of each table must match the order of rows in its combo, since loading and saving both
// go by index.
constexpr std::array<int, 4> BAUDS = {2400, 4800, 9600, 19200};
constexpr std::array<int, 4> DATA_BITS = {5, 6, 7, 8};
// Held in tenths so that one and a half stays a whole number: a stored 15 is row 1, which the
// combo shows as "1.5".
constexpr std::array<int, 3> STOP_BITS = {10, 15, 20};
constexpr std::array<const char*, 3> PARITY = {"NONE", "ODD", "EVEN"};
constexpr std::array<const char*, 3> FLOW = {"NONE", "HARDWARE", "SOFTWARE"};

// Gives -1 for a value outside the table. QComboBox takes -1 as no selection, so an unknown baud
// rate shows an empty combo instead of a wrong row.
template <class A, class V> int IndexOf(const A& a, const V& v)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] == v)
            return int(i);
    return -1;
}

// Separate from IndexOf because the table holds char pointers: comparing through std::string
// compares the characters, not the addresses.
int IndexOfWord(const std::array<const char*, 3>& a, const std::string& s)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (s == a[i])
            return int(i);
    return -1;
}

// The leading decimal number of a text (-1 when it starts with none).
int LeadingPort(const std::string& s)
{
    if (s.empty() || s[0] < '0' || s[0] > '9')
        return -1;
    long n = 0;
    // The bound on n ends the loop before a long digit text can overflow: "1234567" stops at
    // 123456, which the caller's range check refuses. "12a" gives 12.
    for (size_t i = 0; i < s.size() && s[i] >= '0' && s[i] <= '9' && n < 100000; ++i)
        n = n * 10 + (s[i] - '0');
    return int(n);
}

} // namespace

CKbConfig::CKbConfig(QWidget* pParent, std::function<CPTZKeyboardCtrl*()> fnKeyboard,
                     std::function<CPTZKeyboardCtrl*()> fnCreate)
    : QDialog(pParent), m_fnKeyboard(std::move(fnKeyboard)), m_fnCreate(std::move(fnCreate))
{
    setObjectName(QString::number(IDD));
    // A QDialog is a window of its own by default; this flag lets the page sit inside its parent.
    setWindowFlags(Qt::Widget);
    int y = 20;
    // Places one label and control pair and moves y down for the next. Seven rows from 20 in steps
    // of 32 leave y at 244, where the first radio button goes.
    auto row = [this, &y](int nLabelId, QWidget* pCtl, int nCtlId) {
        auto* pLabel = new QLabel(this);
        pLabel->setObjectName(QString::number(nLabelId));
        pLabel->setGeometry(20, y, 150, 24);
        pCtl->setParent(this);
        pCtl->setObjectName(QString::number(nCtlId));
        pCtl->setGeometry(180, y, 160, 24);
        y += 32;
    };
    row(1297, m_pSwitch = new QComboBox, IDC_SWITCH);
    row(1300, m_pPort = new QLineEdit, IDC_PORT);
    row(1301, m_pBaud = new QComboBox, IDC_BAUD);
    row(1305, m_pDataBits = new QComboBox, IDC_DATA_BITS);
    row(1309, m_pStopBits = new QComboBox, IDC_STOP_BITS);
    row(1310, m_pParity = new QComboBox, IDC_PARITY);
    row(1311, m_pFlow = new QComboBox, IDC_FLOW);
    m_pFocus = new QRadioButton(this);
    m_pFocus->setObjectName(QString::number(IDC_FOCUS));
    m_pFocus->setGeometry(20, y, 320, 24);
    m_pAll = new QRadioButton(this);
    m_pAll->setObjectName(QString::number(IDC_ALL));
    m_pAll->setGeometry(20, y + 28, 320, 24);
    auto* pSave = new QPushButton(this);
    pSave->setObjectName(QString::number(IDC_SAVE));
    pSave->setGeometry(180, y + 64, 100, 26);
    // The activated signal comes from the operator's choice and not from setCurrentIndex, so
    // OnInitDialog has to call EnableSettings itself.
    connect(m_pSwitch, &QComboBox::activated, this, &CKbConfig::OnCbnSelchangeSwitch);
    connect(pSave, &QPushButton::clicked, this, &CKbConfig::OnBnClickedSave);
    OnInitDialog();
}

bool CKbConfig::OnInitDialog()
{
    setWindowTitle(ResText(270));
    const std::pair<int, unsigned> aLabels[] = {{1297, 262}, {1300, 263}, {1301, 264}, {1305, 265},
                                                {1309, 266}, {1310, 267}, {1311, 268}};
    // The lookup result is used unchecked: each id here must be one that row() gave to a label.
    for (const auto& [nId, nText] : aLabels)
        findChild<QLabel*>(QString::number(nId))->setText(ResText(nText));
    findChild<QPushButton*>(QString::number(IDC_SAVE))->setText(ResText(269));
    m_pFocus->setText(ResText(1417));
    m_pAll->setText(ResText(1418));
    m_pSwitch->clear();
    m_pSwitch->insertItem(0, ResText(243));
    m_pSwitch->insertItem(1, ResText(244));
    m_pBaud->clear();
    for (int i = 0; i < int(BAUDS.size()); ++i)
        m_pBaud->insertItem(i, QString::number(BAUDS[size_t(i)]));
    m_pDataBits->clear();
    for (int i = 0; i < int(DATA_BITS.size()); ++i)
        m_pDataBits->insertItem(i, QString::number(DATA_BITS[size_t(i)]));
    m_pStopBits->clear();
    m_pStopBits->insertItem(0, QStringLiteral("1"));
    m_pStopBits->insertItem(1, QStringLiteral("1.5"));
    m_pStopBits->insertItem(2, QStringLiteral("2"));
    m_pParity->clear();
    for (unsigned n : {245u, 246u, 247u})
        m_pParity->addItem(ResText(n));
    m_pFlow->clear();
    for (unsigned n : {245u, 248u, 249u})
        m_pFlow->addItem(ResText(n));
    // A combo that was empty selects its first inserted item by itself; this clears that selection
    // before the stored values are applied.
    for (QComboBox* p : {m_pSwitch, m_pBaud, m_pDataBits, m_pStopBits, m_pParity, m_pFlow})
        p->setCurrentIndex(-1);

    std::string strLine;
    if (kb::ReadFirstLine(kb::ParamsPath(), strLine)) {
        int nSwitch = 0, nPort = 0, nBaud = 0, nData = 0, nStop = 0;
        char szVerify[10] = {}, szFlow[10] = {};
        // By key: a field that does not match ends the reading; what was
        // not read counts as 0 or empty.
        std::sscanf(strLine.c_str(),
                    "Switch=%d,COMPort=%d,BandRate=%d,DataBits=%d,StopBits=%d,Verify=%9[^,],FlowControl=%9[^,]",
                    &nSwitch, &nPort, &nBaud, &nData, &nStop, szVerify, szFlow);
        // Set only when the file could be read; without a file the global keeps its value.
        g_nKbSwitch = nSwitch;
        m_pSwitch->setCurrentIndex(nSwitch ? 0 : 1);
        m_pPort->setText(QString::number(nPort));
        m_pBaud->setCurrentIndex(IndexOf(BAUDS, nBaud));
        m_pDataBits->setCurrentIndex(IndexOf(DATA_BITS, nData));
        m_pStopBits->setCurrentIndex(IndexOf(STOP_BITS, nStop));
        m_pParity->setCurrentIndex(IndexOfWord(PARITY, szVerify));
        m_pFlow->setCurrentIndex(IndexOfWord(FLOW, szFlow));
        EnableSettings(nSwitch != 0);
    } else {
        // No settings stored yet: the page shows what a first save would
        // write, the keyboard off on port 1 at 9600 baud, 8 data bits, one
        // stop bit, no parity and no flow control.
        m_pSwitch->setCurrentIndex(1);
        m_pPort->setText(QStringLiteral("1"));
        m_pBaud->setCurrentIndex(IndexOf(BAUDS, 9600));
        m_pDataBits->setCurrentIndex(IndexOf(DATA_BITS, 8));
        m_pStopBits->setCurrentIndex(0);
        m_pParity->setCurrentIndex(0);
        m_pFlow->setCurrentIndex(0);
        EnableSettings(false);
    }
    (g_nKbConfigMode ? m_pAll : m_pFocus)->setChecked(true);
    return true;
}

void CKbConfig::EnableSettings(bool bEnable)
{
    // The switch and the save button are left out, so a keyboard that is off can still be switched
    // on and saved.
    for (QWidget* p : std::initializer_list<QWidget*>{m_pBaud, m_pDataBits, m_pStopBits, m_pParity, m_pFlow, m_pPort,
                                                      m_pFocus, m_pAll})
        p->setEnabled(bEnable);
}

void CKbConfig::OnCbnSelchangeSwitch() { EnableSettings(m_pSwitch->currentIndex() == 0); }

CResMsgDlg* CKbConfig::MsgBox()
{
    if (!m_pMsg)
        m_pMsg = new CResMsgDlg(this);
    return m_pMsg;
}

void CKbConfig::Tell(unsigned nId)
{
    m_nLastMsg = nId;
    MsgBox()->ShowMessage(ResText(nId), CResMsgDlg::MSG_NOTICE);
}

void CKbConfig::OnBnClickedSave()
{
    // Trimmed first because LeadingPort wants a digit at the very start: " 7x" gives 7, while "x7"
    // gives -1 and is refused.
    const int nPort = LeadingPort(m_pPort->text().trimmed().toStdString());
    if (nPort < 1 || nPort > 255) {
        Tell(277);
        m_pPort->setText(QStringLiteral("1"));
        return;
    }
    // A combo without a selection yields the fallback, so an unset baud rate is written as 0 and
    // an unset parity as an empty word.
    auto pick = [](QComboBox* p, auto a, auto none) {
        const int n = p->currentIndex();
        return n >= 0 && size_t(n) < a.size() ? a[size_t(n)] : none;
    };
    const bool bEnable = m_pSwitch->currentIndex() == 0;
    // The port is written as the number read from the edit, so a trailing
    // letter or a comma can never break the line.
    const std::string strLine =
        kb::FormatLine(bEnable ? 1 : 0, nPort, pick(m_pBaud, BAUDS, 0), pick(m_pDataBits, DATA_BITS, 0),
                       pick(m_pStopBits, STOP_BITS, 0), pick(m_pParity, PARITY, ""), pick(m_pFlow, FLOW, ""));
    if (!kb::SaveLine(kb::ParamsPath(), strLine)) {
        Tell(IDS_SAVE_FAILED);
        return;
    }
    // Taken over after the file was written, so a failed save leaves the steering mode as it was.
    g_nKbConfigMode = m_pFocus->isChecked() ? 0 : 1;
    CPTZKeyboardCtrl* pKb = m_fnKeyboard ? m_fnKeyboard() : nullptr;
    if (!bEnable) {
        if (pKb)
            pKb->StopHandleKBMsg();
    } else if (!pKb) {
        // Switched on while no keyboard runs: it starts now, from the file
        // just written.
        if (m_fnCreate)
            m_fnCreate();
    } else {
        // A keyboard already running is stopped and started first; its parameter text is then
        // fetched and handed back to it.
        pKb->StopHandleKBMsg();
        pKb->StartHandleKCMsg();
        std::string strParams;
        pKb->GetKeyboardControlParams(strParams);
        pKb->SetKeyboardControlParams(strParams);
    }
    Tell(261);
}

void CKbConfig::keyPressEvent(QKeyEvent* pEvent)
{
    // QDialog would hide the page on Escape and press a default button on Enter, so these keys end
    // here.
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter || pEvent->key() == Qt::Key_Escape) {
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}
