/*
 * Decodes a picture file afresh for each draw and paints it through the caller's painter,
 * stretched or at natural size. A file that can't be read becomes a null image, which the draw
 * methods skip without reporting it.
 */
#include "controls/CGdiManger.h"

#include "compat/ModuleDir.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

namespace {

// Decodes a picture file; a null image when it is missing or not a picture.
QImage LoadPictureFile(const std::string& strPath)
{
    QString strFile = QString::fromStdString(strPath);
    if (!QFileInfo(strFile).isFile())
        return {};
    QImageReader reader(strFile);
    // Pixels are drawn as stored; an orientation noted in the file's metadata is not applied.
    reader.setAutoTransform(false);
    return reader.read();
}

} // namespace

void CGdiManger::DrawImageFile(const std::string& strPath, const QRect& rc, QPainter* pDC)
{
    // An inactive painter has no device to draw on, so this returns before any decoding.
    if (!pDC || !pDC->isActive() || rc.isEmpty())
        return;
    QImage img = LoadPictureFile(strPath);
    if (img.isNull())
        return;
    pDC->drawImage(rc, img);
}

void CGdiManger::DrawImageFileAt(const std::string& strPath, int x, int y, QPainter* pDC)
{
    if (!pDC || !pDC->isActive())
        return;
    QImage img = LoadPictureFile(strPath);
    if (img.isNull())
        return;
    pDC->drawImage(QPoint(x, y), img);
}

QString CGdiManger::AnsiToWide(const char* pszText)
{
    return pszText ? QString::fromUtf8(pszText) : QString();
}

std::string GetSkinPicturePath(const std::string& strFileName)
{
    return GetModuleDir() + "Images/" + strFileName;
}
