#include "foundation/KeptXmlDocument.h"

#include "compat/AtomicFile.h"

#include <sodium.h>

static_assert(crypto_generichash_BYTES == 32);

CKeptXmlDocument::Digest CKeptXmlDocument::DigestOf(std::string_view bytes)
{
    static const bool s_bInit = sodium_init() >= 0;
    (void)s_bInit;
    Digest d{};
    crypto_generichash(d.data(), d.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       nullptr, 0);
    return d;
}

void CKeptXmlDocument::Keep(const std::string& strPath, std::string_view strFileBytes,
                            std::unique_ptr<TiXmlDocument> pDoc)
{
    const Digest digest = DigestOf(strFileBytes);
    std::lock_guard lock(m_mutex);
    m_strPath = strPath;
    m_digest = digest;
    m_pDoc = std::move(pDoc);
}

std::unique_ptr<TiXmlDocument> CKeptXmlDocument::Take(const std::string& strPath)
{
    std::unique_ptr<TiXmlDocument> pDoc;
    std::string strKeptPath;
    Digest digest{};
    {
        std::lock_guard lock(m_mutex);
        pDoc = std::move(m_pDoc);
        strKeptPath = m_strPath;
        digest = m_digest;
    }
    std::string strBytes;
    if (!pDoc || strKeptPath != strPath || !ReadWholeFile(strPath, strBytes) || DigestOf(strBytes) != digest)
        return nullptr;
    return pDoc;
}

void CKeptXmlDocument::Forget()
{
    std::lock_guard lock(m_mutex);
    m_pDoc.reset();
}
