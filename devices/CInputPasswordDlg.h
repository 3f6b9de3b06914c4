// CInputPasswordDlg: asks the user name and password of one found device
// (its address in the title) before the batch add takes it. Texts longer
// than a record field cannot be typed: a cut password would silently stop
// matching the device.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;

class CInputPasswordDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDC_EDIT_USER = 1001, IDC_EDIT_PASSWORD = 1002 };
    explicit CInputPasswordDlg(const std::string& strAddr, QWidget* pParent = nullptr);

    std::string UserName() const;
    std::string Password() const;

private:
    QLineEdit* m_pUser = nullptr;
    QLineEdit* m_pPassword = nullptr;
};
