/*
 * Shows the recorder's time settings and sends them back as one XML text. A reply with code 2505
 * fills the controls through OnTimeConfigReply. Apply checks the zone and the offset, has
 * BuildStoreText build the text and sends it under code 2525, whose reply goes to ShowStoreResult.
 * For network time, zone and format the position in the list is the value sent, so the order of
 * the entries is part of the exchange. Week rules travel as text: ParseWeekRule and ShowRule take
 * them apart, RuleText puts them together, counting from 1 where the lists count from 0.
 */
#include "recorder-config/CTimeConfigDlg.h"

#include "recorder-config/CHarlixDlg.h"
#include "recorder-config/PageUi.h"
#include "recorder-config/ZoltStrings.h"
#include "recorder-config/ZoltTrace.h"
#include "sdk/pondel/PondelNet.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <tinyxml.h>

#include <cstdio>

// ----------------------------------------------------------------- CButtonEx

CButtonEx::CButtonEx(const QString& strText, QWidget* pParent) : QCheckBox(strText, pParent)
{
    // Without this Qt would not paint the Window colour of the palette behind the box.
    setAutoFillBackground(true);
    ApplyColours();
}

void CButtonEx::SetBkColor(const QColor& c)
{
    m_clrBk = c;
    ApplyColours();
}

void CButtonEx::SetTextColor(const QColor& c)
{
    m_clrText = c;
    ApplyColours();
}

void CButtonEx::SetTextFont(const QFont& font)
{
    setFont(font);
    update();
}

// Starts from the current palette and replaces four roles, so the rest of the look stays. Each
// colour goes into two roles, because a style may draw the box with the window or with the button
// colours.
void CButtonEx::ApplyColours()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, m_clrBk);
    pal.setColor(QPalette::Button, m_clrBk);
    pal.setColor(QPalette::WindowText, m_clrText);
    pal.setColor(QPalette::ButtonText, m_clrText);
    setPalette(pal);
}

// --------------------------------------------------------------- week rules

SWeekRule ParseWeekRule(const std::string& strRule)
{
    // Cuts the text at the colons into five parts; parts that are missing stay empty and a sixth
    // is ignored. "03:02:01:02:00" gives month 3, week 2, weekday 1 and 02:00.
    std::string parts[5];
    size_t nPos = 0;
    for (int i = 0; i < 5; ++i) {
        const size_t nNext = strRule.find(':', nPos);
        // After the last part nPos is one past the size, where substr would throw. For "3:2" the
        // second round sets nPos to 4 with a size of 3, so parts 3 to 5 stay empty.
        if (nPos <= strRule.size())
            parts[i] = strRule.substr(nPos, nNext == std::string::npos ? std::string::npos : nNext - nPos);
        nPos = nNext == std::string::npos ? strRule.size() + 1 : nNext + 1;
    }
    SWeekRule r;
    int* const apTargets[3] = {&r.nMonth, &r.nWeek, &r.nWeekday};
    for (int i = 0; i < 3; ++i) {
        // An empty or non-numeric part gives 0 here and so becomes 1. There is no upper limit;
        // ShowRule checks against the length of its lists.
        const int n = std::atoi(parts[i].c_str());
        *apTargets[i] = n < 1 ? 1 : n;
    }
    // The time is taken whole or not at all: with a bad minute the good hour is dropped too and
    // bTime stays false.
    int nHour = 0, nMinute = 0;
    if (ParseInt(parts[3], nHour) && ParseInt(parts[4], nMinute) && nHour >= 0 && nHour <= 23 && nMinute >= 0 &&
        nMinute <= 59) {
        r.bTime = true;
        r.nHour = nHour;
        r.nMinute = nMinute;
    }
    return r;
}

// ---------------------------------------------------------------- the page

CTimeConfigDlg::CTimeConfigDlg(CHarlixDlg* pOwner)
    : CConfigPage(pOwner, PAGE_TIME, IDD, {2505, 2525})
{
    QFont fontBold(QStringLiteral("宋体"));
    fontBold.setPointSize(10);
    fontBold.setWeight(QFont::Bold);
    auto* pHeading = MakeLabel(this, 2195, 20, 8, 200, 10);
    pHeading->setFont(fontBold);
    MakeLabel(this, 2056, 40, 26, 70, 8);
    m_cmbNtp = MakeList(this, IDC_NTP, {}, 120, 24);
    MakeLabel(this, 2057, 40, 44, 70, 8);
    m_cmbFormat = MakeList(this, IDC_FORMAT, {}, 120, 42);
    MakeLabel(this, 2139, 40, 62, 70, 8);
    m_dtTime = new QDateTimeEdit(this);
    // The control id in decimal is the object name, here "2028".
    m_dtTime->setObjectName(QString::number(IDC_TIME));
    m_dtTime->setGeometry(Dlu(120, 60, 120, 12));
    MakeLabel(this, 2058, 40, 80, 70, 8);
    m_cmbZone = MakeList(this, IDC_ZONE, {}, 120, 78, 240);

    m_chkDst = new CButtonEx(ZoltText(IDC_DST), this);
    m_chkDst->setObjectName(QString::number(IDC_DST));
    m_chkDst->setGeometry(Dlu(20, 100, 100, 10));
    m_chkDst->SetBkColor(palette().color(QPalette::Button));
    m_chkDst->SetTextColor(Qt::black);
    m_chkDst->SetTextFont(fontBold);
    // The page's colours win over the box's own.
    m_chkDst->SetBkColor(QColor(230, 229, 227));

    // Makes the two time fields of the rules. They show no seconds, as a rule carries just hour
    // and minute.
    const auto makeTime = [this](int nId, int x, int y) {
        auto* p = new QTimeEdit(this);
        p->setObjectName(QString::number(nId));
        p->setDisplayFormat("HH:mm");
        p->setGeometry(Dlu(x, y, 50, 12));
        return p;
    };
    MakeLabel(this, 2067, 40, 118, 40, 8);
    m_cmbStartMonth = MakeList(this, IDC_START_MONTH, {}, 85, 116, 50);
    m_cmbStartWeek = MakeList(this, IDC_START_WEEK, {}, 140, 116, 50);
    m_cmbStartDay = MakeList(this, IDC_START_DAY, {}, 195, 116, 50);
    MakeLabel(this, 2069, 250, 118, 20, 8);
    m_tmStart = makeTime(IDC_START_TIME, 275, 116);
    MakeLabel(this, 2073, 40, 136, 40, 8);
    m_cmbEndMonth = MakeList(this, IDC_END_MONTH, {}, 85, 134, 50);
    m_cmbEndWeek = MakeList(this, IDC_END_WEEK, {}, 140, 134, 50);
    m_cmbEndDay = MakeList(this, IDC_END_DAY, {}, 195, 134, 50);
    MakeLabel(this, 2075, 250, 136, 20, 8);
    m_tmEnd = makeTime(IDC_END_TIME, 275, 134);
    MakeLabel(this, 2079, 40, 154, 40, 8);
    m_cmbDirection = MakeList(this, IDC_DIRECTION, {}, 85, 152, 50);
    m_editOffset = MakeEdit(this, IDC_OFFSET, 140, 152, 50);
    MakeLabel(this, 2081, 195, 154, 20, 8);
    auto* pApply = MakeButton(this, IDC_APPLY, 300, 180, 50, 14);

    // Needs the lists and the clock field to exist, as it uses their pointers; the lists were made
    // empty above.
    FillCombos();
    // The clicked signal comes from the user, not from setChecked, so code that sets the box must
    // call EnableDstControls itself, as OnTimeConfigReply does.
    connect(m_chkDst, &QCheckBox::clicked, this, &CTimeConfigDlg::OnBnClickedEnableDst);
    connect(pApply, &QPushButton::clicked, this, &CTimeConfigDlg::OnBnClickedApply);
}

void CTimeConfigDlg::FillCombos()
{
    // BuildStoreText sends the field's text as displayed, so this format is also the one sent, and
    // it matches the pattern that OnTimeConfigReply reads.
    m_dtTime->setDisplayFormat("yyyy-MM-dd HH:mm:ss");
    // Position 0 is sent as Enable "0" and position 1 as "1"; swapping the two texts would turn
    // the setting round.
    m_cmbNtp->addItems({ZoltText(1010), ZoltText(1009)});
    m_cmbFormat->addItems({"YYYY-MM-DD W hh:mm:ss", "YYYY-MM-DD hh:mm:ss", "MM-DD-YYYY W hh:mm:ss", "MM-DD-YYYY hh:mm:ss"});
    // Twelve months here, then five weeks and seven weekdays below. The text ids run on without
    // gaps, so entry i is the number i + 1 in a rule.
    for (QComboBox* p : {m_cmbStartMonth, m_cmbEndMonth})
        for (unsigned n = 1339; n <= 1350; ++n)
            p->addItem(ZoltText(n));
    for (QComboBox* p : {m_cmbStartWeek, m_cmbEndWeek})
        for (unsigned n = 1351; n <= 1355; ++n)
            p->addItem(ZoltText(n));
    for (QComboBox* p : {m_cmbStartDay, m_cmbEndDay})
        for (unsigned n = 1113; n <= 1119; ++n)
            p->addItem(ZoltText(n));
    // Fills 34 zones, text ids 1393 to 1426. The position is the Timezone number sent and
    // received.
    for (unsigned n = 1393; n < 1393 + ZONE_COUNT; ++n)
        m_cmbZone->addItem(ZoltText(n));
    m_cmbDirection->addItems({ZoltText(1356), ZoltText(1357)});
    for (QComboBox* p : findChildren<QComboBox*>())
        p->setCurrentIndex(0);
}

// Covers the two rules, the direction and the offset. Called on a click and when a reply sets the
// box, so that the fields follow the box both ways.
void CTimeConfigDlg::EnableDstControls(bool bEnable)
{
    for (QWidget* p : std::initializer_list<QWidget*>{m_cmbStartMonth, m_cmbStartWeek, m_cmbStartDay, m_cmbEndMonth,
                                                      m_cmbEndWeek, m_cmbEndDay, m_cmbDirection, m_tmStart, m_tmEnd,
                                                      m_editOffset})
        p->setEnabled(bEnable);
}

void CTimeConfigDlg::OnBnClickedEnableDst()
{
    EnableDstControls(m_chkDst->isChecked());
}

// The reverse of ShowRule: positions 2, 1 and 0 with 02:00 give "03:02:01:02:00". A list without a
// selection is written as "00", which ParseWeekRule would read back as 1.
std::string CTimeConfigDlg::RuleText(QComboBox* pMonth, QComboBox* pWeek, QComboBox* pDay, QTimeEdit* pTime) const
{
    char sz[32];
    const auto two = [](QComboBox* p) { return p->currentIndex() < 0 ? 0 : p->currentIndex() + 1; };
    std::snprintf(sz, sizeof sz, "%02d:%02d:%02d:", two(pMonth), two(pWeek), two(pDay));
    return sz + pTime->time().toString("HH:mm").toStdString();
}

// Reads the controls as they stand and checks nothing; OnBnClickedApply has to check the zone and
// the offset before calling it.
std::string CTimeConfigDlg::BuildStoreText() const
{
    std::string strOffset = m_editOffset->text().trimmed().toStdString();
    // The field holds the amount and the list the sign: 60 with position 1 is sent as "-60".
    if (m_cmbDirection->currentIndex() == 1)
        strOffset = "-" + strOffset;
    return "<TimeConfig\r\nEnable=\"" + std::to_string(m_cmbNtp->currentIndex()) + "\"\r\nTimezone=\"" +
           std::to_string(m_cmbZone->currentIndex()) + "\"\r\nFormat=\"" + std::to_string(m_cmbFormat->currentIndex()) +
           "\"\r\nTime=\"" + XmlValue(m_dtTime->text()) + "\"\r\n>" + "\r\n" + "<SummerTime\r\nEnable=\"" +
           (m_chkDst->isChecked() ? "1" : "0") + "\"\r\nOffSet=\"" + XmlValue(strOffset) + "\"\r\nWeekStartTime=\"" +
           RuleText(m_cmbStartMonth, m_cmbStartWeek, m_cmbStartDay, m_tmStart) + "\"\r\nWeekEndTime=\"" +
           RuleText(m_cmbEndMonth, m_cmbEndWeek, m_cmbEndDay, m_tmEnd) + "\"\r\n/>" + "\r\n</TimeConfig>";
}

void CTimeConfigDlg::OnBnClickedApply()
{
    // Taken afresh on each click, as the owner's handle may have changed since the last one.
    m_nLoginHandle = m_pOwner->m_nLoginHandle;
    if (m_nLoginHandle <= 0) {
        m_pOwner->m_pMsgDlg->ShowMessage(ZoltText(1134), 2);
        return;
    }
    // If the owner's current set code is not this page's 2525, nothing is sent and no message
    // appears.
    const int nSetCode = CurrentSetCode(m_pOwner);
    if (nSetCode != 2525)
        return;
    // A zone the recorder knows and an adjustment of whole minutes, or no store.
    if (m_cmbZone->currentIndex() < 0) {
        m_pOwner->m_pMsgDlg->ShowMessage(ZoltText(1452), 2);
        return;
    }
    int nOffset = 0;
    // The sign belongs to the direction list, so a typed "-30" is refused; 0 and 180 are both
    // still accepted.
    if (!ParseInt(m_editOffset->text().trimmed().toStdString(), nOffset) || nOffset < 0 || nOffset > OFFSET_MAX) {
        m_pOwner->m_pMsgDlg->ShowMessage(ZoltText(1455), 2);
        return;
    }
    SetPending(m_pOwner, nSetCode, m_nLoginHandle);
    const std::string strText = BuildStoreText();
    // Any result other than 0 means the call itself failed and is reported at once. Whether the
    // recorder took the settings is known when the 2525 reply reaches OnReplyEvent.
    if (IP_NET_DVR_SetDVRConfig(m_nLoginHandle, 2525, 0, strText.c_str(), static_cast<int>(strText.size())) != 0)
        m_pOwner->m_pMsgDlg->ShowMessage(ZoltText(1132), 2);
}

void CTimeConfigDlg::OnReplyEvent(const CSDKEvent& ev)
{
    // ReplyCode gives the bare code to compare with, while ShowStoreResult and ReplyFailed get the
    // full ev.nCode because they judge the outcome. A settings reply is dropped when it failed or
    // when another page is current, so it can't overwrite the controls then.
    const int nCode = ReplyCode(ev.nCode);
    if (nCode == 2525)
        ShowStoreResult(ev.nCode);
    else if (nCode == 2505 && !ReplyFailed(ev.nCode) && CurrentSetCode(m_pOwner) == 2525)
        OnTimeConfigReply(ev.strData);
}

void CTimeConfigDlg::ShowRule(const std::string& strRule, QComboBox* pMonth, QComboBox* pWeek, QComboBox* pDay,
                              QTimeEdit* pTime)
{
    const SWeekRule r = ParseWeekRule(strRule);
    // ParseWeekRule gives at least 1, so the position can't fall below 0 and just the upper end is
    // checked. Month 13 gives position 12 in a list of 12, so the selection is cleared instead of
    // showing a wrong month.
    pMonth->setCurrentIndex(r.nMonth - 1 < pMonth->count() ? r.nMonth - 1 : -1);
    pWeek->setCurrentIndex(r.nWeek - 1 < pWeek->count() ? r.nWeek - 1 : -1);
    pDay->setCurrentIndex(r.nWeekday - 1 < pDay->count() ? r.nWeekday - 1 : -1);
    if (r.bTime)
        pTime->setTime(QTime(r.nHour, r.nMinute));
    else
        ZoltTrace("time reply: the time of week rule '" + strRule + "' is not a time; kept\n");
}

void CTimeConfigDlg::ShowDstStart(const std::string& strRule)
{
    ShowRule(strRule, m_cmbStartMonth, m_cmbStartWeek, m_cmbStartDay, m_tmStart);
}

void CTimeConfigDlg::ShowDstEnd(const std::string& strRule)
{
    ShowRule(strRule, m_cmbEndMonth, m_cmbEndWeek, m_cmbEndDay, m_tmEnd);
}

void CTimeConfigDlg::OnTimeConfigReply(const std::string& strXml)
{
    ZoltTrace(strXml + "\n");
    TiXmlDocument doc;
    // The document owns the elements, so doc has to live as long as pRoot and the loops below.
    const TiXmlElement* pRoot = ParseReply(doc, strXml);
    if (!pRoot)
        return;
    // Attributes are applied one by one in the order they come. One that is missing or unknown
    // leaves its control as it was, so a partial reply is a partial update.
    for (const TiXmlAttribute* a = pRoot->FirstAttribute(); a; a = a->Next()) {
        const std::string strName = a->Name();
        const std::string strValue = a->Value();
        if (strName == "Enable") {
            m_cmbNtp->setCurrentIndex(strValue == "1" ? 1 : 0);
        } else if (strName == "Timezone" || strName == "Format") {
            QComboBox* p = strName == "Timezone" ? m_cmbZone : m_cmbFormat;
            const int n = std::atoi(strValue.c_str());
            // A number outside the list clears the selection. For the zone this makes Apply refuse
            // with a message until the user picks one.
            p->setCurrentIndex(n >= 0 && n < p->count() ? n : -1);
        } else if (strName == "Time") {
            const std::string strTime = strValue.substr(0, 127);
            // A value without a colon has no time of day and is passed over without a trace line,
            // as is one that does not give all six numbers below.
            if (strTime.find(':') == std::string::npos)
                continue;
            int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
            if (std::sscanf(strTime.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6)
                continue;
            const QDateTime dt(QDate(y, mo, d), QTime(h, mi, s));
            // A time the calendar does not have is left out; the rest applies.
            if (y < 1900 || !dt.isValid())
                ZoltTrace("time reply: '" + strTime + "' is not a time; the clock is kept\n");
            else
                m_dtTime->setDateTime(dt);
        }
    }
    // Summer time comes in a child element. Its tag name is not checked: any child without
    // children of its own is read for the attributes below.
    for (const TiXmlElement* pChild = pRoot->FirstChildElement(); pChild; pChild = pChild->NextSiblingElement()) {
        if (pChild->FirstChildElement())
            continue;
        for (const TiXmlAttribute* a = pChild->FirstAttribute(); a; a = a->Next()) {
            const std::string strName = a->Name();
            const std::string strValue = a->Value();
            if (strName == "Enable") {
                const int v = std::atoi(strValue.c_str());
                // setChecked sends no clicked signal, so the dependent fields are switched
                // explicitly on the next line.
                m_chkDst->setChecked(v != 0);
                EnableDstControls(v != 0);
            } else if (strName == "OffSet") {
                const int v = std::atoi(strValue.c_str());
                if (v < 1) {
                    // Shows the amount without its sign: "-60" becomes 60 with direction 1. The
                    // wider type is needed because the lowest int has no positive counterpart in
                    // int.
                    m_editOffset->setText(QString::number(v < 0 ? -static_cast<long long>(v) : 0));
                    m_cmbDirection->setCurrentIndex(1);
                } else {
                    m_cmbDirection->setCurrentIndex(0);
                    m_editOffset->setText(QString::fromStdString(strValue));
                }
            } else if (strName == "WeekStartTime") {
                ShowDstStart(strValue);
            } else if (strName == "WeekEndTime") {
                ShowDstEnd(strValue);
            }
        }
    }
}
