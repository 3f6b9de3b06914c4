// CDlgModifyName: the small rename dialog of the device list panel. It edits
// the caller's name text, which always holds the edit's current text; the
// caller uses it only when the dialog ends with OK.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QGroupBox;

class CDlgModifyName : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 355, IDC_EDIT_NAME = 1048, IDC_GROUP = 1430, IDOK = 1, IDCANCEL = 2 };
    // The longest name the edit takes, in characters.
    static constexpr int MAX_NAME_CHARS = 32;

    CDlgModifyName(std::string* pName, QWidget* pParent);
    bool OnInitDialog();
    void OnEnChangeEditName();

private:
    std::string* m_pName; // the caller's, outlives the dialog
    QLineEdit* m_pEdit = nullptr;
    QGroupBox* m_pGroup = nullptr;
};
