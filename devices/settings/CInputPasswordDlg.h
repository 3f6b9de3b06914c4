// CInputPasswordDlg (dialog 371): asks the user name and password of one
// found device (its address shown on top) before the batch add takes it.
// Texts longer than a record field cannot be typed: a cut password would
// silently stop matching the device.
#pragma once

#include <QDialog>

#include <string>

class QDialogButtonBox;
class QLineEdit;

// The OK (1) and Cancel (2) buttons of the device dialogs, captions from the
// string table, wired to accept and reject.
QDialogButtonBox* MakeOkCancelButtons(QDialog* pDlg);

class CInputPasswordDlg : public QDialog {
    Q_OBJECT
public:
    enum {
        IDD = 371,
        IDC_ST_DEV = 1486,
        IDC_ST_USER = 1487,
        IDC_ST_PASSWORD = 1485,
        IDC_EDIT_USER = 1049,
        IDC_EDIT_PASSWORD = 1048,
    };
    explicit CInputPasswordDlg(const std::string& strDevText, QWidget* pParent = nullptr);

    std::string UserName() const;
    std::string Password() const;

private:
    QLineEdit* m_pUser = nullptr;
    QLineEdit* m_pPassword = nullptr;
};
