// The boxes the client shows: the platform's standard box as the client
// makes it, and the client's own message box, in both built-in languages.
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "controls/ControlsHost.h"
#include "controls/SystemMessageBox.h"
#include "foundation/DevInfo.h"
#include "support/DialogCheck.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

using ::testing::IsEmpty;

namespace {

// The string table and Qt's translations outlive a test, so a test that leaves the other language
// loaded would change what the next one reads. TearDown also runs after a failed ASSERT, so the
// reset can't be skipped.
class BoxTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        InstallQtTranslations(LANGUAGE_ENGLISH);
        LoadStringTable(LANGUAGE_SIMPLIFIED_CHINESE);
    }
};

// Clicks a standard button of the next modal box as soon as it shows.
void AnswerNextBox(QMessageBox::StandardButton eButton)
{
    // The zero timer fires only once an event loop turns, here the nested loop of the modal box.
    // It therefore has to be queued before the blocking call that opens the box; otherwise that
    // call would wait for a person.
    QTimer::singleShot(0, [eButton] {
        auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(pBox, nullptr);
        pBox->button(eButton)->click();
    });
}

// Reads the flags stored in the widget, so it can be used before the box is shown.
void ExpectOnlyACloseButton(const QWidget* pBox)
{
    const Qt::WindowFlags flags = pBox->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint); // no hint is added by default
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
}

} // namespace

TEST_F(BoxTest, SystemBoxSpeaksTheInterfacesLanguageAndOnlyCloses)
{
    struct {
        int nLanguage;
        const char16_t* pszYes;
        const char16_t* pszNo;
        const char16_t* pszOk;
        const char16_t* pszCancel;
    } cases[] = {
        {LANGUAGE_SIMPLIFIED_CHINESE, u"是", u"否", u"确定", u"取消"},
        {LANGUAGE_ENGLISH, u"Yes", u"No", u"OK", u"Cancel"},
    };
    // No title is passed when the box is created, so the title checked below can only come from
    // this host callback.
    SetControlsHost([] { return std::string("Host title"); }, nullptr);
    for (const auto& c : cases) {
        LoadStringTable(c.nLanguage);
        // The box has no parent, so the caller owns it, and each language gets a freshly made box.
        std::unique_ptr<QMessageBox> pBox(
            CreateSystemMessageBox(nullptr, QMessageBox::Question, QStringLiteral("<b>cam</b>"),
                                   QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel));
        EXPECT_EQ(pBox->button(QMessageBox::Yes)->text(), QString::fromUtf16(c.pszYes));
        EXPECT_EQ(pBox->button(QMessageBox::No)->text(), QString::fromUtf16(c.pszNo));
        EXPECT_EQ(pBox->button(QMessageBox::Ok)->text(), QString::fromUtf16(c.pszOk));
        EXPECT_EQ(pBox->button(QMessageBox::Cancel)->text(), QString::fromUtf16(c.pszCancel));
        EXPECT_EQ(pBox->windowTitle().toStdString(), "Host title");
        // As plain text the tags in "<b>cam</b>" appear as typed, so markup in a name can't format
        // the box.
        EXPECT_EQ(pBox->textFormat(), Qt::PlainText);
        ExpectOnlyACloseButton(pBox.get());
        // Qt settles a widget's layout when it is shown, so the search for cut-off texts has to
        // come after this.
        pBox->show();
        EXPECT_THAT(TextsCutOff(pBox.get()), IsEmpty()) << c.nLanguage;
    }
}

TEST_F(BoxTest, QuestionReturnsTheOperatorsAnswer)
{
    LoadStringTable(LANGUAGE_SIMPLIFIED_CHINESE);
    AnswerNextBox(QMessageBox::Yes);
    EXPECT_TRUE(AskSystemYesNo(nullptr, QStringLiteral("删除?")));
    AnswerNextBox(QMessageBox::No);
    EXPECT_FALSE(AskSystemYesNo(nullptr, QStringLiteral("删除?")));
    // Closing the box is no consent.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_FALSE(AskSystemYesNo(nullptr, QStringLiteral("删除?")));
    AnswerNextBox(QMessageBox::Ok);
    // The notice returns nothing to compare. Getting past this line at all shows that the click on
    // OK ended its modal loop.
    ShowSystemNotice(nullptr, QStringLiteral("已存在"));
}

TEST_F(BoxTest, QtsOwnTextsFollowTheLanguage)
{
    // Installed by scripts/install-deps.sh (qt6-translations-l10n).
    const QString strDir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Without the translation file the checks below would fail for a missing package, so the test
    // stops here and names the folder it searched.
    ASSERT_TRUE(QDir(strDir).exists(QStringLiteral("qtbase_zh_CN.qm"))) << strDir.toStdString();
    const QString strUndo = QStringLiteral("&Undo");
    EXPECT_TRUE(InstallQtTranslations(LANGUAGE_SIMPLIFIED_CHINESE));
    // translate() returns the source text unchanged when no installed translator knows it, so a
    // Chinese character here proves the file is in use.
    EXPECT_TRUE(HasCjk(QCoreApplication::translate("QLineEdit", "&Undo")));
    EXPECT_FALSE(InstallQtTranslations(LANGUAGE_ENGLISH)); // none needed; the Chinese ones are gone
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Undo"), strUndo);
}

TEST_F(BoxTest, MessageBoxFitsItsButtonsAndOnlyCloses)
{
    QWidget owner;
    owner.resize(800, 600);
    owner.show();
    for (int nLanguage : {LANGUAGE_SIMPLIFIED_CHINESE, LANGUAGE_ENGLISH}) {
        LoadStringTable(nLanguage);
        CResMsgDlg box(&owner);
        ExpectOnlyACloseButton(&box);
        EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
        // One box shows both types in turn, so the second check also covers a layout that was
        // first made for another type.
        for (int nType : {CResMsgDlg::MSG_NOTICE, CResMsgDlg::MSG_STOP_ALL_WATCH}) {
            box.ShowMessage(ResText(319), nType);
            EXPECT_THAT(TextsCutOff(&box), IsEmpty()) << nLanguage << " type " << nType;
            // Chinese texts are expected in the Chinese pass, so only the English one is searched
            // for leftovers.
            if (nLanguage == LANGUAGE_ENGLISH) {
                EXPECT_THAT(ChineseTexts(&box), IsEmpty()) << nType;
            }
        }
        box.hide();
    }
}
