/*
 * Builds message boxes with the host's caption and buttons labelled from the string table, and
 * switches the toolkit's own translations. Both modal helpers go through the same builder and
 * delete their box when exec() returns. Labels are read when a box is created, so a change of
 * language shows only in boxes made afterwards.
 */
#include "controls/SystemMessageBox.h"

#include "controls/StringTable.h"
#include "controls/ControlsHost.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace {

enum : unsigned { STR_OK = 850, STR_CANCEL = 851, STR_YES = 1561, STR_NO = 1562 };

struct SButtonText {
    QMessageBox::StandardButton eButton;
    unsigned nText;
};
constexpr SButtonText BUTTON_TEXTS[] = {
    {QMessageBox::Ok, STR_OK},
    {QMessageBox::Cancel, STR_CANCEL},
    {QMessageBox::Yes, STR_YES},
    {QMessageBox::No, STR_NO},
};

// Qt's translation file of each language that has one.
const char* QtLocaleOf(int nLanguage)
{
    switch (nLanguage) {
    case LANGUAGE_SIMPLIFIED_CHINESE:
        return "zh_CN";
    case LANGUAGE_TRADITIONAL_CHINESE:
        return "zh_TW";
    case LANGUAGE_RUSSIAN:
        return "ru";
    case LANGUAGE_TURKISH:
        return "tr";
    // English lands here too: Qt's source texts are already English and need no translation file.
    default:
        return nullptr;
    }
}

// Owns the installed translator between calls, because installTranslator() does not take
// ownership.
std::unique_ptr<QTranslator>& InstalledTranslator()
{
    static std::unique_ptr<QTranslator> s_pTranslator;
    return s_pTranslator;
}

} // namespace

// The caller owns the box; without a parent nothing else deletes it.
QMessageBox* CreateSystemMessageBox(QWidget* pParent, QMessageBox::Icon eIcon, const QString& strText,
                                    QMessageBox::StandardButtons buttons)
{
    auto* pBox =
        new QMessageBox(eIcon, QString::fromStdString(ControlsCaption()), strText, buttons, pParent, MESSAGE_BOX_WINDOW_FLAGS);
    pBox->setTextFormat(Qt::PlainText); // texts carry device names: never markup
    for (const SButtonText& bt : BUTTON_TEXTS)
        if (QAbstractButton* pButton = pBox->button(bt.eButton))
            pButton->setText(ResText(bt.nText));
    return pBox;
}

bool AskSystemYesNo(QWidget* pParent, const QString& strText)
{
    std::unique_ptr<QMessageBox> pBox(
        CreateSystemMessageBox(pParent, QMessageBox::Question, strText, QMessageBox::Yes | QMessageBox::No));
    // Enter, Escape and closing the window all answer No, so Yes takes a deliberate choice.
    pBox->setDefaultButton(QMessageBox::No);
    pBox->setEscapeButton(QMessageBox::No);
    return pBox->exec() == QMessageBox::Yes;
}

void ShowSystemNotice(QWidget* pParent, const QString& strText)
{
    std::unique_ptr<QMessageBox> pBox(
        CreateSystemMessageBox(pParent, QMessageBox::Information, strText, QMessageBox::Ok));
    pBox->exec();
}

bool InstallQtTranslations(int nLanguage)
{
    std::unique_ptr<QTranslator>& pInstalled = InstalledTranslator();
    // The old translator goes first, so that a failure further down does not leave the previous
    // language's texts in use.
    if (pInstalled) {
        QCoreApplication::removeTranslator(pInstalled.get());
        pInstalled.reset();
    }
    const char* pszLocale = QtLocaleOf(nLanguage);
    // Dates, month and day names of the toolkit's dialogs (file dialog,
    // calendar) follow the interface's language as well.
    QLocale::setDefault(QLocale(QLatin1String(pszLocale ? pszLocale : "en_US")));
    if (!pszLocale)
        return false;
    auto pTranslator = std::make_unique<QTranslator>();
    if (!pTranslator->load(QStringLiteral("qtbase_") + QLatin1String(pszLocale),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(pTranslator.get());
    // Moving the pointer leaves the translator at the same address, so the one Qt was given stays
    // valid until the next call removes it.
    pInstalled = std::move(pTranslator);
    return true;
}
