/*
 * Helper functions that ask the file system, /proc, the device list and the process's own memory
 * use, and that set texts and run dialogs in Qt windows. They keep no state of their own. The
 * device lookups read a shared global list, and the memory test depends on the main window pointer
 * being set.
 */
#include "shell/AppHelpers.h"

#include "compat/CodePage.h"
#include "foundation/DevInfo.h"
#include "foundation/ProcessMonitor.h"

#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QWidget>

#include <dirent.h>
#include <filesystem>
#include <unistd.h>

bool IsPathExist(const std::string& strPath)
{
    // With an error code the call reports failures such as a denied folder as false instead of
    // throwing.
    std::error_code ec;
    return !strPath.empty() && std::filesystem::is_directory(strPath, ec);
}

bool SetItemTextW(QWidget* pParent, int nId, const QString& strText)
{
    if (!pParent)
        return false;
    // Searches the whole tree below the parent, so controls nested in group boxes are found too.
    QWidget* pCtrl = pParent->findChild<QWidget*>(QString::number(nId));
    if (!pCtrl)
        return false;
    if (auto* p = qobject_cast<QLabel*>(pCtrl))
        p->setText(strText);
    else if (auto* p = qobject_cast<QAbstractButton*>(pCtrl))
        p->setText(strText);
    else if (auto* p = qobject_cast<QLineEdit*>(pCtrl))
        p->setText(strText);
    else if (auto* p = qobject_cast<QComboBox*>(pCtrl); p && p->isEditable())
        p->setEditText(strText);
    else if (auto* p = qobject_cast<QGroupBox*>(pCtrl))
        p->setTitle(strText);
    else
        pCtrl->setWindowTitle(strText);
    return true;
}

bool AnsiToUnicode(const std::string& strAnsi, QString& strOut)
{
    strOut = QString::fromStdString(GbToUtf8(strAnsi));
    return true;
}

bool UnicodeToAnsi(const QString& strText, std::string& strOut)
{
    strOut = Utf8ToGb(strText.toStdString());
    return true;
}

bool IsProcessRunning(const std::string& strExeName)
{
    DIR* pDir = opendir("/proc");
    if (!pDir)
        return false;
    bool bFound = false;
    while (dirent* pEnt = readdir(pDir)) {
        // Process folders have numeric names; the other entries of /proc are skipped.
        if (pEnt->d_name[0] < '0' || pEnt->d_name[0] > '9')
            continue;
        char szLink[4096];
        std::string strExe = std::string("/proc/") + pEnt->d_name + "/exe";
        ssize_t n = readlink(strExe.c_str(), szLink, sizeof szLink - 1);
        // The link cannot be read for kernel threads or, without the rights, for other users'
        // processes. Those are passed over.
        if (n <= 0)
            continue;
        std::string strPath(szLink, static_cast<size_t>(n));
        // Linux adds this suffix when the file of a running program was removed or replaced.
        // Without the cut, "/opt/x/tool (deleted)" would not match "tool".
        const std::string strDeleted = " (deleted)";
        if (strPath.size() > strDeleted.size() &&
            strPath.compare(strPath.size() - strDeleted.size(), strDeleted.size(), strDeleted) == 0)
            strPath.resize(strPath.size() - strDeleted.size());
        size_t nSlash = strPath.rfind('/');
        if (strPath.substr(nSlash == std::string::npos ? 0 : nSlash + 1) == strExeName) {
            bFound = true;
            break;
        }
    }
    closedir(pDir);
    return bFound;
}

int SplitString(const std::string& strText, const std::string& strSep, bool bSkipEmpty,
                std::vector<std::string>& out)
{
    // An empty separator would be found at p again and again, and the loop would never end.
    if (strSep.empty())
        return 0;
    int nAdded = 0;
    size_t p = 0;
    for (;;) {
        size_t nFind = strText.find(strSep, p);
        if (nFind == std::string::npos)
            break;
        if (nFind == p) {
            if (!bSkipEmpty) {
                out.emplace_back();
                ++nAdded;
            }
        } else {
            out.push_back(strText.substr(p, nFind - p));
            ++nAdded;
        }
        p = nFind + strSep.size();
    }
    // Handles the text after the last separator. "a,,b" gives "a", "" and "b", or two pieces with
    // bSkipEmpty. "a," ends with an empty piece, and an empty text gives a single one, unless
    // these are skipped.
    if (p < strText.size()) {
        out.push_back(strText.substr(p));
        ++nAdded;
    } else if (!bSkipEmpty) {
        out.emplace_back();
        ++nAdded;
    }
    return nAdded;
}

bool IsDevSnExist(const std::string& strSN)
{
    for (const _DEV_INFO& dev : g_lstDevInfo)
        if (dev.DevSN == strSN)
            return true;
    return false;
}

bool IsDevIpExist(const std::string& strIp)
{
    for (const _DEV_INFO& dev : g_lstDevInfo)
        if (dev.IPAddr == strIp)
            return true;
    return false;
}

// Only the pointer is tested, so this declaration is enough.
class CQuelvinDlg;
extern CQuelvinDlg* g_pMainDlg;

bool IsMemoryOverLimit()
{
    if (!g_pMainDlg)
        return false;
    // Every window of the client belongs to this process.
    return CProcessMonitor::GetProcessMemoryMB(getpid()) >= MEMORY_LIMIT_MB;
}

int RunModeless(QDialog& dlg)
{
    QEventLoop loop;
    QObject::connect(&dlg, &QDialog::finished, &loop, &QEventLoop::quit);
    dlg.setModal(false);
    dlg.show();
    // If the dialog already finished while being shown, its signal came before the loop ran, and
    // exec would wait for a quit that never comes.
    if (dlg.isVisible())
        loop.exec();
    return dlg.result();
}
