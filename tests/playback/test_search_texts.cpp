// The record search page's texts at the operator's screen sizes, in
// Chinese and English: the result list's headings, the captions and labels
// of both views and the time line's legend are shown whole and side by side.
#include "PlaybackTestSupport.h"

#include "controls/CReportCtrl.h"
#include "controls/StringTable.h"
#include "foundation/AppGlobals.h"
#include "playback/CSearchRecDlg.h"
#include "support/DialogCheck.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

TEST(SearchPageTexts, HeadingsCaptionsAndLegendAreWholeInBothLanguages)
{
    CTestProgramDir progDir;
    CRecTreeFixture tree;
    struct Case {
        int nLanguage;
        int nWidth, nHeight;
    } const cases[] = {
        {LANGUAGE_SIMPLIFIED_CHINESE, 1366, 768},
        {LANGUAGE_SIMPLIFIED_CHINESE, 1920, 1080},
        {LANGUAGE_ENGLISH, 1366, 768},
        {LANGUAGE_ENGLISH, 1920, 1080},
    };
    for (const Case& c : cases) {
        const std::string strCase =
            std::to_string(c.nLanguage) + " " + std::to_string(c.nWidth) + "x" + std::to_string(c.nHeight);
        LoadStringTable(c.nLanguage);
        g_nLanguage = c.nLanguage;
        g_nScreenWidth = c.nWidth;
        g_nScreenHeight = c.nHeight;
        g_nLayoutHeight = c.nHeight;
        QWidget main;
        main.resize(c.nWidth, c.nHeight);
        main.show();
        // The page rectangle the main window gives the page at that size.
        auto* page = new CSearchRecDlg(QRect(235, 91, c.nWidth - 245, c.nHeight - 101), &main);
        page->OnInitDialog();
        page->show();
        QCoreApplication::processEvents();

        // The result list: every heading whole, and all columns in view.
        auto* pList = page->findChild<CReportCtrl*>(QString::number(CSearchRecDlg::IDC_LIST));
        ASSERT_NE(pList, nullptr);
        const QHeaderView* pHeader = pList->horizontalHeader();
        const int nMargin = pHeader->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, pHeader);
        auto checkColumns = [&](const char* pszWhen) {
            int nSum = 0;
            for (int col = 0; col < pList->columnCount(); ++col) {
                const QString strHeading = pList->horizontalHeaderItem(col)->text();
                EXPECT_GE(pList->columnWidth(col), pHeader->fontMetrics().horizontalAdvance(strHeading) + 2 * nMargin)
                    << strCase << pszWhen << " " << strHeading.toStdString();
                nSum += pList->columnWidth(col);
            }
            EXPECT_LE(nSum, pList->viewport()->width()) << strCase << pszWhen;
        };
        checkColumns("");
        // A page of results brings the vertical scroll bar: the columns
        // make room for it.
        for (int i = 0; i < 60; ++i)
            pList->InsertItem(i, QStringLiteral("/rec/Record/Gate/Local/Schedule/2026/12/18/092211-av-2.mp4"));
        ASSERT_TRUE(PumpUntil([&] { return pList->verticalScrollBar()->isVisible(); })) << strCase;
        QCoreApplication::processEvents();
        checkColumns(" with rows");

        // Both views: no label or caption cut, the download buttons in full
        // size of the page's font.
        for (bool bTime : {false, true}) {
            if (bTime) {
                page->OnBnClickedBtnTimePlayback();
                page->ShowTimeDownloadCtrls(true);
            } else {
                page->OnBnClickedBtnFilePlayback();
            }
            QCoreApplication::processEvents();
            EXPECT_THAT(TextsCutOff(page), ::testing::IsEmpty()) << strCase << (bTime ? " time view" : " file view");
            // The form's combos show their longest item beside the arrow.
            for (QComboBox* p : page->findChildren<QComboBox*>()) {
                if (!p->isVisible())
                    continue;
                for (int i = 0; i < p->count(); ++i)
                    EXPECT_LE(QFontMetrics(p->font()).horizontalAdvance(p->itemText(i)) + 24, p->width())
                        << strCase << " " << p->itemText(i).toStdString();
            }
            for (int nId : bTime ? std::vector<int>{1425, 1427}
                                 : std::vector<int>{CSearchRecDlg::IDC_DOWNLOAD, CSearchRecDlg::IDC_STOPDOWNLOAD}) {
                QWidget* p = page->findChild<QWidget*>(QString::number(nId));
                EXPECT_EQ(p->font().pointSizeF(), page->font().pointSizeF()) << strCase << " " << nId;
            }
        }
        // The legend's texts, the play button and the download buttons one
        // after another on their line.
        int nRight = 0;
        for (int nId : {1395, 1396, 1397, 1398, int(CSearchRecDlg::IDC_SYNC_PLAY), 1425, 1427}) {
            auto* p = page->findChild<QWidget*>(QString::number(nId));
            EXPECT_GT(p->x(), nRight) << strCase << " " << nId;
            nRight = p->geometry().right();
        }
        EXPECT_LT(nRight, page->width()) << strCase;
        delete page;
    }
}

} // namespace
