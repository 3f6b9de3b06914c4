// The platform's standard message box, as every part of the client shows
// it: the caption is the display title, the buttons carry the texts of the
// active string table (so they speak the interface's language whether or
// not Qt's own translations are installed), and the window has a close
// button only (no minimise or maximise).
//
// All boxes of this kind are made here; nothing else constructs a
// QMessageBox. UI thread only.
#pragma once

#include <QMessageBox>
#include <QString>

// The window flags of every box the client shows: a caption with a close
// button and nothing else.
inline constexpr Qt::WindowFlags MESSAGE_BOX_WINDOW_FLAGS =
    Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;

// A box owned by pParent (or by the caller when pParent is null) with the
// given icon, text and standard buttons, not yet shown.
QMessageBox* CreateSystemMessageBox(QWidget* pParent, QMessageBox::Icon eIcon, const QString& strText,
                                    QMessageBox::StandardButtons buttons);

// Asks a Yes/No question and waits for the answer; true for Yes. Closing
// the box answers No.
bool AskSystemYesNo(QWidget* pParent, const QString& strText);

// Shows a notice with OK and waits until it is closed.
void ShowSystemNotice(QWidget* pParent, const QString& strText);

// Loads Qt's own translations (qtbase_<locale>.qm from Qt's translations
// folder) for the language and installs them in the application, replacing
// those of an earlier call; they cover Qt's other standard texts (context
// menus of edit fields, file dialogs). False when the language needs none
// (English) or the file is not there; the client's own texts do not depend
// on it.
bool InstallQtTranslations(int nLanguage);
