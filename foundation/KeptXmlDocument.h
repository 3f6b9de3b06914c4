// A settings document kept from its last load or save, so that the next
// save need not read and parse the whole file again only to keep the
// elements this program does not write itself.
//
// The document is handed back only while the file still holds the very
// bytes it was taken from (the file is read and compared byte for byte), so
// a change on disk of any kind, by another program or an editor, makes the
// save read the file again.
#pragma once

#include <tinyxml.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class CKeptXmlDocument {
public:
    // Keeps pDoc as the document of the file strPath holding strFileBytes.
    void Keep(const std::string& strPath, std::string strFileBytes, std::unique_ptr<TiXmlDocument> pDoc);
    // The same for a file written as vecParts one after another.
    void KeepParts(const std::string& strPath, std::vector<std::string> vecParts, std::unique_ptr<TiXmlDocument> pDoc);
    // The kept document when the file still holds the bytes it was taken
    // from; nothing otherwise. Nothing is kept afterwards either way (the
    // caller changes the document and keeps it again after its save).
    // pSpare, when given, receives the largest kept part emptied, its
    // memory kept for the caller's next text of the kind.
    std::unique_ptr<TiXmlDocument> Take(const std::string& strPath, std::string* pSpare = nullptr);
    void Forget();

private:
    std::mutex m_mutex;
    std::string m_strPath;
    std::vector<std::string> m_vecParts;
    std::unique_ptr<TiXmlDocument> m_pDoc;
};
