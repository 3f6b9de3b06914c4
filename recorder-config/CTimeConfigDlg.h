// The time page (dialog 2003, page 2): network time, date format, time
// zone, the recorder's clock and summer time with its rules and offset.
#pragma once

#include "recorder-config/CConfigPage.h"

#include <QCheckBox>
#include <QColor>

#include <array>

class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QTimeEdit;

// A check box with its own text and background colours.
class CButtonEx : public QCheckBox {
    Q_OBJECT
public:
    explicit CButtonEx(const QString& strText, QWidget* pParent = nullptr);
    void SetBkColor(const QColor& c);
    void SetTextColor(const QColor& c);
    void SetTextFont(const QFont& font);
    QColor BkColor() const { return m_clrBk; }
    QColor TextColor() const { return m_clrText; }

private:
    void ApplyColours();
    QColor m_clrText{0, 0, 0};
    QColor m_clrBk{255, 255, 255};
};

// Month, week and weekday (each from 1) and a time of day of a summer-time
// rule "MM:WW:DD:hh:mm". False when the text is no such rule; parts 1 to 3
// below 1 read as 1.
struct SWeekRule {
    int nMonth = 1, nWeek = 1, nWeekday = 1;
    bool bTime = false; // hour and minute given and in range
    int nHour = 0, nMinute = 0;
};
SWeekRule ParseWeekRule(const std::string& strRule);

class CTimeConfigDlg : public CConfigPage {
    Q_OBJECT
public:
    enum {
        IDD = 2003,
        IDC_NTP = 2060,
        IDC_FORMAT = 2018,
        IDC_TIME = 2028,
        IDC_ZONE = 2061,
        IDC_DST = 2063,
        IDC_START_MONTH = 2170,
        IDC_START_WEEK = 2174,
        IDC_START_DAY = 2177,
        IDC_START_TIME = 2301,
        IDC_END_MONTH = 2181,
        IDC_END_WEEK = 2183,
        IDC_END_DAY = 2185,
        IDC_END_TIME = 2302,
        IDC_DIRECTION = 2191,
        IDC_OFFSET = 2193,
        IDC_APPLY = 2122,
        ZONE_COUNT = 34,
        OFFSET_MAX = 180, // minutes of a summer-time adjustment
    };

    explicit CTimeConfigDlg(CHarlixDlg* pOwner);

    void FillCombos();
    void OnBnClickedEnableDst();
    void OnBnClickedApply();
    void ShowDstStart(const std::string& strRule);
    void ShowDstEnd(const std::string& strRule);
    std::string BuildStoreText() const;

protected:
    void OnReplyEvent(const CSDKEvent& ev) override;

private:
    void OnTimeConfigReply(const std::string& strXml);
    void EnableDstControls(bool bEnable);
    void ShowRule(const std::string& strRule, QComboBox* pMonth, QComboBox* pWeek, QComboBox* pDay, QTimeEdit* pTime);
    std::string RuleText(QComboBox* pMonth, QComboBox* pWeek, QComboBox* pDay, QTimeEdit* pTime) const;

    QComboBox* m_cmbNtp;
    QComboBox* m_cmbFormat;
    QDateTimeEdit* m_dtTime;
    QComboBox* m_cmbZone;
    CButtonEx* m_chkDst;
    QComboBox *m_cmbStartMonth, *m_cmbStartWeek, *m_cmbStartDay;
    QTimeEdit* m_tmStart;
    QComboBox *m_cmbEndMonth, *m_cmbEndWeek, *m_cmbEndDay;
    QTimeEdit* m_tmEnd;
    QComboBox* m_cmbDirection;
    QLineEdit* m_editOffset;
    int m_nLoginHandle = 0;
};
