// Small helpers that live beside the start-up code and that many dialogs
// share: folders, process lookup, text splitting, device lookups, the
// memory limit test and conversions at window boundaries.
#pragma once

#include <QString>

#include <string>
#include <vector>

class QWidget;

// True when the path exists and is a folder.
bool IsPathExist(const std::string& strPath);

// Sets the text of the child control whose id (objectName) is nId.
// False when the parent is null or holds no such control.
bool SetItemTextW(QWidget* pParent, int nId, const QString& strText);

// Conversions between the Windows client's 8-bit code page (GB18030 bytes) and
// the text of windows. False, output unchanged, when the input is not
// convertible.
bool AnsiToUnicode(const std::string& strAnsi, QString& strOut);
bool UnicodeToAnsi(const QString& strText, std::string& strOut);

// True when a process whose executable file name is strExeName runs (exact,
// case-sensitive; from /proc). Matches by executable, never by command line.
bool IsProcessRunning(const std::string& strExeName);

// Appends the pieces of strText between separators to out and returns how
// many were appended. With bSkipEmpty, empty pieces are left out.
int SplitString(const std::string& strText, const std::string& strSep, bool bSkipEmpty,
                std::vector<std::string>& out);

// True when a record of g_lstDevInfo has exactly this serial number /
// address. UI thread; no lock.
bool IsDevSnExist(const std::string& strSN);
bool IsDevIpExist(const std::string& strIp);

// True when the client's memory use is 3,200 MiB or more; false before the
// main window exists.
bool IsMemoryOverLimit();
constexpr double MEMORY_LIMIT_MB = 3200.0;

// Shows a dialog without modality and runs an event loop until it is done;
// returns its result. Unlike exec() nothing else is blocked: windows of its
// own (a full-screen grid, an extension screen's grid) keep their mouse and
// keyboard.
class QDialog;
int RunModeless(QDialog& dlg);
