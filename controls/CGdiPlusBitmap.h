// Holders of a picture that belongs to the program itself (the faces of the
// picture buttons), identified like the Windows client's resources by a
// numeric id or a name and a type ("PNG").
//
// The program's pictures are files beside the executable:
//   Images/Res/<name>.<type in lower case>    e.g. Images/Res/131.png
// (sources in resources/Images/Res/). The name is made one safe path
// component, so no id or name can reach outside that folder.
#pragma once

#include <QImage>

#include <memory>
#include <string>

class CGdiPlusBitmap {
public:
    CGdiPlusBitmap() = default;
    virtual ~CGdiPlusBitmap() = default;
    CGdiPlusBitmap(const CGdiPlusBitmap&) = delete;
    CGdiPlusBitmap& operator=(const CGdiPlusBitmap&) = delete;

    bool IsLoaded() const { return m_picture != nullptr; }
    const QImage* Picture() const { return m_picture.get(); }
    void Empty() { m_picture.reset(); }

protected:
    std::unique_ptr<QImage> m_picture; // null when nothing is loaded
};

class CGdiPlusBitmapResource : public CGdiPlusBitmap {
public:
    // Releases what is loaded, then loads the picture resource. False, with
    // the holder empty, when there is no such resource, it is empty, or it
    // is not a picture that can be decoded. pszModule is ignored: every
    // caller means the program itself.
    bool Load(const std::string& strName, const std::string& strType = "PNG", const char* pszModule = nullptr);
    // The numeric form: the low 16 bits of the id are the resource's name.
    bool Load(unsigned nId, const std::string& strType = "PNG", const char* pszModule = nullptr);

    // Where the resource (name, type) is looked for.
    static std::string ResourcePath(const std::string& strName, const std::string& strType);
};
