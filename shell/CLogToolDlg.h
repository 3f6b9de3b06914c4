// The hidden log-tool bar of the main window: three buttons with no action.
#pragma once

#include <QWidget>

class CLogToolDlg : public QWidget {
    Q_OBJECT
public:
    enum { IDD = 141, IDC_DEBUG_LOG = 1071, IDC_OPERATION_LOG = 1072, IDC_REMOTE_LOG = 1073 };

    explicit CLogToolDlg(QWidget* pParent = nullptr);
};
