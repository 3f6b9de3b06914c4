// The configuration window logged in to the recorder simulator, with the
// helpers the page tests share: pages chosen in the tree, controls found by
// id, the message box read, questions answered.
#pragma once

#include "recorder-config/CHarlixDlg.h"
#include "recorder-config/ZoltConfigApp.h"
#include "tools/zoltsim/CZoltSim.h"

#include "support/PumpUntil.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

class PageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("ZOLT_REQUEST_TICK_MS", "40", 1);
        ASSERT_TRUE(m_sim.Start());
        theApp.m_sdkEventQueue.Clear();
        theApp.m_transferTask = _FILE_TRANSFER_TASK{};
        m_pDlg = std::make_unique<CHarlixDlg>();
        m_parent.resize(1000, 700);
    }
    void TearDown() override
    {
        m_pDlg.reset();
        m_sim.Stop();
        theApp.m_sdkEventQueue.Clear();
        theApp.m_transferTask = _FILE_TRANSFER_TASK{};
    }
    // Logs in and opens the window; the general page is asked at once.
    void Open()
    {
        ASSERT_GT(m_pDlg->LoginDevice("127.0.0.1", m_sim.Port(), "admin", "123456"), 0);
        ASSERT_TRUE(PumpUntil([&] { return m_pDlg->m_pCurDevInfo->nChannelCount > 0; }));
        m_pDlg->Create(&m_parent);
        m_pDlg->ShowAt(0, 0, 0, 0);
        m_parent.show();
    }
    // Chooses the tree leaf of a page.
    void Select(int nPage)
    {
        auto* pTree = Find<QTreeWidget>(2016);
        for (int g = 0; g < pTree->topLevelItemCount(); ++g)
            for (int c = 0; c < pTree->topLevelItem(g)->childCount(); ++c)
                if (pTree->topLevelItem(g)->child(c)->data(0, Qt::UserRole).toInt() == nPage)
                    pTree->setCurrentItem(pTree->topLevelItem(g)->child(c));
        ASSERT_EQ(m_pDlg->m_nCurPage, nPage);
    }
    template <class T>
    T* Find(int nId)
    {
        return m_pDlg->findChild<T*>(QString::number(nId));
    }
    QString Message() { return MessageShown() ? Find<QLabel>(2326)->text() : QString(); }
    bool MessageShown() { return m_pDlg->m_pMsgDlg && m_pDlg->m_pMsgDlg->isVisible(); }
    void HideMessage() { m_pDlg->m_pMsgDlg->hide(); }
    // Waits for the message box and returns its text.
    QString AwaitMessage()
    {
        PumpUntil([&] { return MessageShown(); });
        return Message();
    }
    void Click(int nId)
    {
        auto* p = Find<QPushButton>(nId);
        ASSERT_NE(p, nullptr) << nId;
        p->click();
    }

    CZoltSim m_sim;
    QWidget m_parent;
    std::unique_ptr<CHarlixDlg> m_pDlg;
};

// Answers the next question box (OK or Cancel) once it shows; counts them.
class CQuestionAnswerer {
public:
    explicit CQuestionAnswerer(bool bOk) : m_bOk(bOk)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* p : QApplication::topLevelWidgets()) {
                auto* pBox = qobject_cast<QMessageBox*>(p);
                if (pBox && pBox->isVisible() && pBox->objectName() == "ZoltAsk") {
                    m_strText = pBox->text();
                    ++m_nAsked;
                    pBox->button(m_bOk ? QMessageBox::Ok : QMessageBox::Cancel)->click();
                }
            }
        });
        m_timer.start();
    }
    int Asked() const { return m_nAsked; }
    QString Text() const { return m_strText; }

private:
    bool m_bOk;
    QTimer m_timer;
    int m_nAsked = 0;
    QString m_strText;
};
