// The drawing helper that skinned dialogs keep as a member: draws a picture
// file of the Images folder stretched to a rectangle or at its natural size.
// It holds no state; every call decodes the file again (the pictures drawn
// at every hover or press are composed once by CGdipButton instead).
// UI thread only.
#pragma once

#include <QRect>
#include <QString>

#include <string>

class QPainter;

class CGdiManger {
public:
    CGdiManger() = default;
    virtual ~CGdiManger() = default;

    // Draws the picture scaled to fill rc exactly (aspect ratio not kept).
    // A missing or undecodable file, a null painter or an empty rectangle
    // draws nothing. Transparent areas show what the surface already holds.
    void DrawImageFile(const std::string& strPath, const QRect& rc, QPainter* pDC);
    // Draws the picture at its natural pixel size with its top-left corner
    // at (x, y).
    void DrawImageFileAt(const std::string& strPath, int x, int y, QPainter* pDC);

    // Text in memory is already UTF-8; this gives the wide form that Qt
    // drawing calls take. A null text gives an empty one.
    static QString AnsiToWide(const char* pszText);
};

// The path of a skin picture beside the executable: GetModuleDir() +
// "Images/" + name.
std::string GetSkinPicturePath(const std::string& strFileName);
