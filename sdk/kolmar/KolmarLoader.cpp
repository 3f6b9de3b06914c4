/*
 * Turns a PTZ command word into text by calling one function of a library opened at run time. Load
 * sets the handle and the function together and makes its object the active one; Free clears all
 * three. Text lets the function write into a local buffer and hands out a checked copy.
 * PanelExport goes through the active object, so its caller needs no object of its own.
 */
#include "sdk/kolmar/KolmarLoader.h"

#include "foundation/Log.h"

#include <dlfcn.h>

#include <cstring>

namespace {

// The library the panel's export forwards to (UI thread only).
const CKolmarLibrary* g_pActive = nullptr;

} // namespace

bool CKolmarLibrary::Load(const std::string& strDir, std::string* pError)
{
    Free();
    auto fail = [pError](const std::string& strWhy) {
        WriteLog(LOG_ERROR, "PTZ protocol library: %s", strWhy.c_str());
        if (pError)
            *pError = strWhy;
        return false;
    };
    if (strDir.empty() || strDir.front() != '/')
        return fail("the program folder is not an absolute path");
    std::string strPath = strDir;
    if (strPath.back() != '/')
        strPath += '/';
    strPath += FILE_NAME;
    // RTLD_LOCAL: its symbols stay its own; RTLD_NOW: a broken library is
    // refused here, not at its first call.
    void* h = dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* psz = dlerror();
        return fail(std::string("cannot load ") + strPath + ": " + (psz ? psz : "unknown error"));
    }
    dlerror();
    auto fn = reinterpret_cast<Fn>(dlsym(h, "GetPtzProtocolData"));
    if (!fn) {
        dlclose(h);
        return fail(strPath + " has no export GetPtzProtocolData");
    }
    m_hLib = h;
    m_fn = fn;
    g_pActive = this;
    WriteLog(LOG_TRACE, "PTZ protocol library loaded: %s", strPath.c_str());
    return true;
}

void CKolmarLibrary::Free()
{
    // Another object may have loaded later and become the active one; freeing this one must not
    // take the panel's library away.
    if (g_pActive == this)
        g_pActive = nullptr;
    if (m_hLib)
        dlclose(m_hLib);
    m_hLib = nullptr;
    m_fn = nullptr;
}

std::string CKolmarLibrary::Text(int nPtzAddr, const char* pszWord, int n1, int n2) const
{
    if (!m_fn || !pszWord)
        return {};
    char szBuf[OUT_SIZE];
    // Zeroed first, so a library that writes nothing yields an empty text. The function's return
    // code is not looked at.
    std::memset(szBuf, 0, sizeof szBuf);
    m_fn(nPtzAddr, pszWord, n1, n2, szBuf, OUT_SIZE);
    const void* pEnd = std::memchr(szBuf, 0, sizeof szBuf);
    if (!pEnd) {
        WriteLog(LOG_ERROR, "PTZ protocol library: the text for %s has no end within %d bytes, not sent.", pszWord,
                 OUT_SIZE);
        return {};
    }
    return szBuf;
}

int CKolmarLibrary::PanelExport(int nPtzAddr, const char* pszWord, int n1, int n2, char* pszBuffer)
{
    if (!pszBuffer)
        return -1;
    // Text returns at most 255 characters, so the copy below with its zero takes at most OUT_SIZE
    // bytes.
    const std::string s = g_pActive ? g_pActive->Text(nPtzAddr, pszWord, n1, n2) : std::string();
    // The callers' buffers hold OUT_SIZE bytes at least.
    std::memcpy(pszBuffer, s.c_str(), s.size() + 1);
    return int(s.size());
}
