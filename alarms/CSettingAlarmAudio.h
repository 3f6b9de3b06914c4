// CSettingAlarmAudio: the "Time/Alarm Set" tab of the system configuration
// dialog (dialog 339): when alarm sounds play, the filter of device online
// and offline alarms, and the devices' time synchronisation with this
// workstation, which OK sends to every device.
//
// UI thread only.
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CSettingAlarmAudio : public QWidget {
public:
    enum {
        IDD = 339,
        IDC_RADIO_ALWAYS = 1368,
        IDC_RADIO_LINKAGE = 1369,
        IDC_FILTER = 1383,
        IDC_SYNC = 1399,
        IDC_DIFF = 1048,
        IDC_INTERVAL = 1049,
        IDC_OK = 1000,
    };

    explicit CSettingAlarmAudio(QWidget* pParent);

    void OnRadioAlways();
    void OnRadioLinkage();
    void OnFilter();
    void OnSync();
    // Applies the time settings when any of the three changed; the number
    // of devices they were sent to (-1 when nothing changed).
    int OnOK();

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    QRadioButton* m_pAlways = nullptr;
    QRadioButton* m_pLinkage = nullptr;
    QCheckBox* m_pFilter = nullptr;
    QCheckBox* m_pSync = nullptr;
    QLineEdit* m_pDiff = nullptr;
    QLineEdit* m_pInterval = nullptr;
    QLabel* m_pResult = nullptr;
};
