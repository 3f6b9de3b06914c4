/*
 * Builds the pages' controls, prepares and checks the text that goes to or comes from the
 * recorder, and reads or sets the owner window's page and request state. The Make functions place
 * each control through Dlu, and those that take an id store it as the object name, so a control
 * can be found by its number. Controls belong to the Qt parent passed in, which deletes them.
 */
#include "recorder-config/PageUi.h"

#include "compat/SafeXml.h"

#include "recorder-config/CHarlixDlg.h"
#include "recorder-config/ZoltStrings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <tinyxml.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

QRect Dlu(int x, int y, int w, int h)
{
    // Multiplying before dividing keeps the fraction until the end, which is then cut off: a
    // height of 12 gives 156 / 8 = 19 pixels.
    return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8);
}

QLabel* MakeLabel(QWidget* pParent, int nId, int x, int y, int w, int h, bool bShown, const QString& strText)
{
    auto* p = new QLabel(strText.isEmpty() ? ZoltText(static_cast<unsigned>(nId)) : strText, pParent);
    p->setObjectName(QString::number(nId));
    p->setGeometry(Dlu(x, y, w + 20, h + 4));
    p->setVisible(bShown);
    return p;
}

QComboBox* MakeList(QWidget* pParent, int nId, std::initializer_list<unsigned> ids, int x, int y, int w, bool bShown)
{
    auto* p = new QComboBox(pParent);
    p->setObjectName(QString::number(nId));
    for (unsigned n : ids)
        p->addItem(ZoltText(n));
    p->setCurrentIndex(ids.size() ? 0 : -1);
    p->setGeometry(Dlu(x, y, w, 12));
    p->setVisible(bShown);
    return p;
}

QLineEdit* MakeEdit(QWidget* pParent, int nId, int x, int y, int w, int h)
{
    auto* p = new QLineEdit(pParent);
    p->setObjectName(QString::number(nId));
    p->setGeometry(Dlu(x, y, w, h));
    return p;
}

QPushButton* MakeButton(QWidget* pParent, int nId, int x, int y, int w, int h, const QString& strText)
{
    auto* p = new QPushButton(strText.isEmpty() ? ZoltText(static_cast<unsigned>(nId)) : strText, pParent);
    p->setObjectName(QString::number(nId));
    p->setGeometry(Dlu(x, y, w, h));
    return p;
}

QCheckBox* MakeCheck(QWidget* pParent, int nId, int x, int y, int w, int h, const QString& strText)
{
    auto* p = new QCheckBox(strText.isEmpty() ? ZoltText(static_cast<unsigned>(nId)) : strText, pParent);
    p->setObjectName(QString::number(nId));
    p->setGeometry(Dlu(x, y, w, h));
    return p;
}

void MakeLine(QWidget* pParent, int x, int y, int w)
{
    auto* pLine = new QFrame(pParent);
    pLine->setFrameShape(QFrame::HLine);
    pLine->setFrameShadow(QFrame::Sunken);
    // One unit of height comes to a single pixel (13 / 8), so one more is added to give the sunken
    // line two.
    pLine->setGeometry(Dlu(x, y, w, 1).adjusted(0, 0, 0, 1));
}

std::string XmlValue(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    // A single pass over the input means the ampersands of the escapes written here are not
    // escaped again.
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\r': out += "&#13;"; break;
        case '\n': out += "&#10;"; break;
        default: out += c;
        }
    }
    return out;
}

// The element returned belongs to doc, so doc must outlive every use of it.
const TiXmlElement* ParseReply(TiXmlDocument& doc, const std::string& strXml)
{
    // A recorder's reply is outside input: too deep or too large is refused
    // before the parser sees it.
    return ParseSafeXml(strXml, doc) ? doc.RootElement() : nullptr;
}

int CurrentSetCode(const CHarlixDlg* pOwner)
{
    const int nPage = pOwner->m_nCurPage;
    return nPage >= 0 && nPage < CONFIG_PAGE_COUNT ? g_ConfigPages[nPage].nSetCode : 0;
}

QString CurrentPageName(const CHarlixDlg* pOwner)
{
    const int nPage = pOwner->m_nCurPage;
    return nPage >= 0 && nPage < CONFIG_PAGE_COUNT ? g_ConfigPages[nPage].strName : QString();
}

void SetPending(CHarlixDlg* pOwner, int nCode, int nHandle)
{
    pOwner->m_nReqCode = nCode;
    pOwner->m_nReqHandle = nHandle;
}

bool ZoltAsk(QWidget* pParent, const QString& strText)
{
    auto pBox = std::make_unique<QMessageBox>(QMessageBox::Question, QString(), strText,
                                              QMessageBox::Ok | QMessageBox::Cancel, pParent);
    pBox->setObjectName("ZoltAsk");
    pBox->setTextFormat(Qt::PlainText);
    // Cancel is both the default and the escape button, so a stray Enter or Esc does not confirm
    // the question.
    pBox->setDefaultButton(QMessageBox::Cancel);
    pBox->setEscapeButton(QMessageBox::Cancel);
    return pBox->exec() == QMessageBox::Ok;
}

bool ParseInt(const std::string& s, int& nOut)
{
    const char* p = s.c_str();
    char* pEnd = nullptr;
    // strtol reports overflow through errno but never resets it, so an old error would reject a
    // good number. " 42 " gives 42; "42x" and an empty text fail and leave nOut as it was.
    errno = 0;
    const long n = std::strtol(p, &pEnd, 10);
    if (pEnd == p || errno != 0 || n < INT_MIN || n > INT_MAX)
        return false;
    while (*pEnd == ' ')
        ++pEnd;
    if (*pEnd)
        return false;
    nOut = static_cast<int>(n);
    return true;
}

std::string CutUtf8(const std::string& s, size_t n)
{
    if (s.size() <= n)
        return s;
    // s[k] is the first byte to be dropped. While it is a continuation byte the cut would split a
    // character, so the cut moves back to that character's lead byte. With the bytes 61 C3 A9 and
    // n = 2, s[2] is A9, k becomes 1, and only 61 is kept.
    size_t k = n;
    while (k > 0 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80)
        --k;
    return s.substr(0, k);
}
