#include "foundation/KeptXmlDocument.h"

#include "compat/AtomicFile.h"

void CKeptXmlDocument::Keep(const std::string& strPath, std::string strFileBytes,
                            std::unique_ptr<TiXmlDocument> pDoc)
{
    std::lock_guard lock(m_mutex);
    m_strPath = strPath;
    m_strBytes.swap(strFileBytes);
    m_pDoc.swap(pDoc); // the old one goes after the lock
}

std::unique_ptr<TiXmlDocument> CKeptXmlDocument::Take(const std::string& strPath)
{
    std::unique_ptr<TiXmlDocument> pDoc;
    std::string strKeptPath;
    std::string strKeptBytes;
    {
        std::lock_guard lock(m_mutex);
        pDoc = std::move(m_pDoc);
        strKeptPath.swap(m_strPath);
        strKeptBytes.swap(m_strBytes);
    }
    std::string strBytes;
    if (!pDoc || strKeptPath != strPath || !ReadWholeFile(strPath, strBytes) || strBytes != strKeptBytes)
        return nullptr;
    return pDoc;
}

void CKeptXmlDocument::Forget()
{
    std::lock_guard lock(m_mutex);
    m_pDoc.reset();
    m_strBytes.clear();
    m_strPath.clear();
}
