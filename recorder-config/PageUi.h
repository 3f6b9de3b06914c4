// Small helpers shared by the configuration pages: controls placed in dialog
// units with their ids as object names, attribute values for the recorder's
// XML, the first element of a reply, and the window's pending request.
#pragma once

#include "recorder-config/ConfigPages.h"

#include <QRect>
#include <QString>

#include <initializer_list>
#include <string>

class CHarlixDlg;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class TiXmlDocument;
class TiXmlElement;

// Dialog units of the templates ("MS Shell Dlg") to pixels.
QRect Dlu(int x, int y, int w, int h);

// A label whose text is the caption of its id (ids from 2000 up) or strText.
QLabel* MakeLabel(QWidget* pParent, int nId, int x, int y, int w, int h, bool bShown = true,
                  const QString& strText = {});
QComboBox* MakeList(QWidget* pParent, int nId, std::initializer_list<unsigned> ids, int x, int y, int w = 120,
                    bool bShown = true);
QLineEdit* MakeEdit(QWidget* pParent, int nId, int x, int y, int w = 120, int h = 12);
QPushButton* MakeButton(QWidget* pParent, int nId, int x, int y, int w, int h, const QString& strText = {});
QCheckBox* MakeCheck(QWidget* pParent, int nId, int x, int y, int w, int h, const QString& strText = {});
// An etched horizontal line.
void MakeLine(QWidget* pParent, int x, int y, int w);

// An attribute value for the recorder's XML: quotes, markup and line breaks
// escaped, so a typed or reported value can't add attributes or break the
// element.
std::string XmlValue(const std::string& s);
inline std::string XmlValue(const QString& s)
{
    return XmlValue(s.toStdString());
}

// Parses a reply; the root element, or null when the text is not XML.
const TiXmlElement* ParseReply(TiXmlDocument& doc, const std::string& strXml);

// The set code of the window's current page, 0 when none is current.
int CurrentSetCode(const CHarlixDlg* pOwner);
// The name of the window's current page.
QString CurrentPageName(const CHarlixDlg* pOwner);
// Makes (nCode, nHandle) the window's pending request.
void SetPending(CHarlixDlg* pOwner, int nCode, int nHandle);

// Asks the operator a question in the system's modal box with OK and
// Cancel; true for OK.
bool ZoltAsk(QWidget* pParent, const QString& strText);

// A decimal integer that is the whole text (blanks around allowed).
bool ParseInt(const std::string& s, int& nOut);

// A byte string cut to at most n bytes at a UTF-8 character boundary.
std::string CutUtf8(const std::string& s, size_t n);
