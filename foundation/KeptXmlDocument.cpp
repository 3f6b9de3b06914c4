#include "foundation/KeptXmlDocument.h"

#include "compat/AtomicFile.h"

#include <algorithm>

void CKeptXmlDocument::Keep(const std::string& strPath, std::string strFileBytes,
                            std::unique_ptr<TiXmlDocument> pDoc)
{
    std::vector<std::string> vecParts;
    vecParts.push_back(std::move(strFileBytes));
    KeepParts(strPath, std::move(vecParts), std::move(pDoc));
}

void CKeptXmlDocument::KeepParts(const std::string& strPath, std::vector<std::string> vecParts,
                                 std::unique_ptr<TiXmlDocument> pDoc)
{
    std::lock_guard lock(m_mutex);
    m_strPath = strPath;
    m_vecParts.swap(vecParts);
    m_pDoc.swap(pDoc); // the old ones go after the lock
}

std::unique_ptr<TiXmlDocument> CKeptXmlDocument::Take(const std::string& strPath, std::string* pSpare)
{
    std::unique_ptr<TiXmlDocument> pDoc;
    std::string strKeptPath;
    std::vector<std::string> vecKept;
    {
        std::lock_guard lock(m_mutex);
        pDoc = std::move(m_pDoc);
        strKeptPath.swap(m_strPath);
        vecKept.swap(m_vecParts);
    }
    bool bSame = pDoc && strKeptPath == strPath;
    if (bSame) {
        const std::vector<std::string_view> vecViews(vecKept.begin(), vecKept.end());
        bSame = FileHoldsParts(strPath, vecViews);
    }
    if (pSpare && !vecKept.empty()) {
        auto it = std::max_element(vecKept.begin(), vecKept.end(),
                                   [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
        it->clear();
        pSpare->swap(*it);
    }
    return bSame ? std::move(pDoc) : nullptr;
}

void CKeptXmlDocument::Forget()
{
    std::lock_guard lock(m_mutex);
    m_pDoc.reset();
    m_vecParts.clear();
    m_strPath.clear();
}
