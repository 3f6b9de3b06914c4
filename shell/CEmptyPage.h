// A page or panel of the main window whose own subsystem is not part of
// this build: an empty area that shows its title and nothing else, so that
// the console's layout is complete without pretending to offer the page.
// Its objectName is the template id of the window it stands for.
#pragma once

#include <QFrame>
#include <QString>

class QLabel;

class CEmptyPage : public QFrame {
    Q_OBJECT
public:
    CEmptyPage(int nTemplateId, const QString& strTitle, QWidget* pParent);

    void SetTitle(const QString& strTitle);
    QString Title() const;

private:
    QLabel* m_pTitle;
};
