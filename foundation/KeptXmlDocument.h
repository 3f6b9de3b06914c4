// A settings document kept from its last load or save, so that the next
// save need not read and parse the whole file again only to keep the
// elements this program does not write itself.
//
// The document is handed back only while the file still holds the very
// bytes it was taken from (their BLAKE2b digest is compared), so a change
// on disk of any kind, by another program or an editor, makes the save read
// the file again.
#pragma once

#include <tinyxml.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class CKeptXmlDocument {
public:
    // Keeps pDoc as the document of the file strPath holding strFileBytes.
    void Keep(const std::string& strPath, std::string_view strFileBytes, std::unique_ptr<TiXmlDocument> pDoc);
    // The kept document when the file still holds the bytes it was taken
    // from; nothing otherwise. Nothing is kept afterwards either way (the
    // caller changes the document and keeps it again after its save).
    std::unique_ptr<TiXmlDocument> Take(const std::string& strPath);
    void Forget();

private:
    using Digest = std::array<unsigned char, 32>;
    static Digest DigestOf(std::string_view bytes);

    std::mutex m_mutex;
    std::string m_strPath;
    Digest m_digest{};
    std::unique_ptr<TiXmlDocument> m_pDoc;
};
