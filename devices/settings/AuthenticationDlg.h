// AuthenticationDlg (dialog 366): the user name and password with which the
// device page changes an ONVIF device's network settings. The last confirmed
// entry is kept for the rest of the process (never saved); the first one
// shows "admin" and the default device password setting.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;

// The credentials last confirmed (initially "admin" and the default device
// password). UI thread only.
const std::string& AuthUser();
const std::string& AuthPassword();
// Back to the initial values (a new process; tests).
void ResetAuthCredentials();

class AuthenticationDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 366, IDC_ST_USER = 1482, IDC_ST_PASSWORD = 1483, IDC_EDIT_USER = 1048, IDC_EDIT_PASSWORD = 1049 };
    enum { MAX_CHARS = 254 };
    explicit AuthenticationDlg(QWidget* pParent = nullptr);

    void accept() override;

private:
    QLineEdit* m_pUser = nullptr;
    QLineEdit* m_pPassword = nullptr;
};
