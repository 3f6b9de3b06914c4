#include "controls/CGdipButton.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace {

// The caption colour of a disabled button.
constexpr QRgb DISABLED_CAPTION = qRgb(0x8C, 0x93, 0x9C);

// The hover face: red, green and blue become 1.05 * c + 5 % of full scale,
// clamped; alpha is kept.
QImage Brighten(const QImage& imgPicture)
{
    QImage img = imgPicture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* pLine = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            auto lift = [](int c) { return std::min(255, static_cast<int>(c * 1.05 + 0.05 * 255 + 0.5)); };
            QRgb p = pLine[x];
            pLine[x] = qRgba(lift(qRed(p)), lift(qGreen(p)), lift(qBlue(p)), qAlpha(p));
        }
    }
    return img;
}

// The picture at the size sz with its corners kept: each corner of nCorner
// pixels is copied as it is, the edges between them and the middle are
// stretched.
QImage FitWithFrame(const QImage& imgPicture, QSize sz, int nCorner)
{
    const int w = imgPicture.width(), h = imgPicture.height();
    const int cx = std::min({nCorner, w / 2, sz.width() / 2});
    const int cy = std::min({nCorner, h / 2, sz.height() / 2});
    QImage img(sz, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int xs[4] = {0, cx, w - cx, w};
    const int ys[4] = {0, cy, h - cy, h};
    const int xd[4] = {0, cx, sz.width() - cx, sz.width()};
    const int yd[4] = {0, cy, sz.height() - cy, sz.height()};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            const QRect rcSource(xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]);
            const QRect rcTarget(xd[i], yd[j], xd[i + 1] - xd[i], yd[j + 1] - yd[j]);
            if (!rcSource.isEmpty() && !rcTarget.isEmpty())
                p.drawImage(rcTarget, imgPicture, rcSource);
        }
    return img;
}

} // namespace

CGdipButton::CGdipButton(QWidget* pParent) : QPushButton(pParent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    m_tipTimer.setSingleShot(true);
    m_tipTimer.setInterval(TOOLTIP_DELAY_MS);
    connect(&m_tipTimer, &QTimer::timeout, this, [this] {
        if (m_hovering && IsToolTipActive())
            QToolTip::showText(QCursor::pos(), m_tipText, this, rect());
    });
}

bool CGdipButton::LoadImage(unsigned nId, const std::string& strType)
{
    m_pFace.reset();
    ForgetFaces();
    m_eShown = EFace::None;

    auto pFace = std::make_unique<CGdiPlusBitmapResource>();
    bool bOk = pFace->Load(nId, strType);
    if (bOk)
        m_pFace = std::move(pFace);
    return bOk;
}

void CGdipButton::SetFitFace(bool bFit)
{
    if (m_bFitFace == bFit)
        return;
    m_bFitFace = bFit;
    ForgetFaces();
}

void CGdipButton::ForgetFaces()
{
    m_normalSurface = QImage();
    m_pressedSurface = QImage();
    m_hoverSurface = QImage();
    m_facesBuilt = false;
    update();
}

void CGdipButton::resizeEvent(QResizeEvent* pEvent)
{
    QPushButton::resizeEvent(pEvent);
    // A fitted face follows the button's size (a natural-size face stays as
    // it was built, cut or not).
    if (m_bFitFace && m_facesBuilt && m_normalSurface.size() != size())
        ForgetFaces();
}

void CGdipButton::SetBkDC(const QImage& imgParentSurface)
{
    if (imgParentSurface.isNull())
        return;
    const QPoint ptCorner = parentWidget() ? mapTo(parentWidget(), QPoint(0, 0)) : QPoint(0, 0);
    QImage img(size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.drawImage(QPoint(0, 0), imgParentSurface, QRect(ptCorner, size()));
    p.end();
    m_backSurface = img;
}

void CGdipButton::SetCaption(const QString& strCaption)
{
    m_caption = strCaption;
    m_hasCaption = true;
    update();
}

void CGdipButton::SetCaptionA(const std::string& strCaption)
{
    SetCaption(QString::fromStdString(strCaption));
}

void CGdipButton::SetTextColor(COLORREF clr)
{
    m_captionColour = clr;
    m_keepColour = clr == CAPTION_HIGHLIGHT;
    update();
}

void CGdipButton::SetToolTipText(const std::string& strText, bool bActivate)
{
    SetToolTipTextW(QString::fromStdString(strText), bActivate);
}

void CGdipButton::SetToolTipTextW(const QString& strText, bool bActivate)
{
    if (strText.isEmpty())
        return;
    if (!m_bTipExists) {
        m_bTipExists = true;
        m_bTipActive = true;
    }
    m_tipText = strText;
    m_bTipActive = bActivate;
}

QString CGdipButton::ToolTipTextShown() const
{
    return IsToolTipActive() ? m_tipText : QString();
}

const QImage& CGdipButton::Face(EFace eFace) const
{
    static const QImage s_none;
    switch (eFace) {
    case EFace::Normal: return m_normalSurface;
    case EFace::Pressed: return m_pressedSurface;
    case EFace::Hover: return m_hoverSurface;
    default: return s_none;
    }
}

void CGdipButton::BuildFaces()
{
    if (m_facesBuilt || !HasPicture() || width() <= 0 || height() <= 0)
        return;
    const QSize sz = size();
    if (m_backSurface.isNull() || m_backSurface.size() != sz) {
        // No background handed over: take the parent's own drawing (its
        // background and paint handler, without its children) under the button.
        m_backSurface = QImage(sz, QImage::Format_ARGB32_Premultiplied);
        m_backSurface.fill(Qt::transparent);
        if (QWidget* pParent = parentWidget())
            pParent->render(&m_backSurface, QPoint(), QRegion(QRect(mapTo(pParent, QPoint(0, 0)), sz)),
                            QWidget::DrawWindowBackground);
    }
    const QImage& imgLoaded = *m_pFace->Picture();
    const QImage imgPicture =
        m_bFitFace && imgLoaded.size() != sz ? FitWithFrame(imgLoaded, sz, FRAME_CORNER) : imgLoaded;
    // Where the parent's surface is clear (a dialog whose background picture
    // is missing), its window colour: a face is opaque, since it is copied
    // over the button as it is.
    const QColor clrWindow = (parentWidget() ? parentWidget() : this)->palette().window().color();
    auto compose = [&](const QImage& imgTop, QPoint ptAt) {
        QImage img(sz, QImage::Format_ARGB32_Premultiplied);
        img.fill(clrWindow);
        QPainter p(&img);
        p.drawImage(QPoint(0, 0), m_backSurface);
        p.drawImage(ptAt, imgTop); // natural size: a larger picture is cut
        return img;
    };
    if (m_normalSurface.isNull())
        m_normalSurface = compose(imgPicture, QPoint(0, 0));
    if (m_pressedSurface.isNull())
        m_pressedSurface = compose(imgPicture, QPoint(1, 1));
    if (m_hoverSurface.isNull())
        m_hoverSurface = compose(Brighten(imgPicture), QPoint(0, 0));
    if (m_eShown == EFace::None)
        m_eShown = EFace::Normal;
    m_facesBuilt = true;
}

void CGdipButton::paintEvent(QPaintEvent*)
{
    BuildFaces();
    QPainter p(this);
    const bool bEnabled = isEnabled();
    if (m_facesBuilt) {
        if (!bEnabled)
            m_eShown = EFace::Normal;
        else
            m_eShown = isDown() ? EFace::Pressed : (m_hovering ? EFace::Hover : EFace::Normal);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPoint(0, 0), Face(m_eShown));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (!m_hasCaption)
        return;
    if (!bEnabled) {
        // The Windows client drew a disabled button like an enabled one, so
        // an operator could not tell why a click did nothing; the caption is
        // greyed and etched instead.
        p.setPen(QColor(Qt::white));
        p.drawText(rect().translated(1, 1), Qt::AlignCenter | Qt::TextSingleLine, m_caption);
        p.setPen(QColor(DISABLED_CAPTION));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_caption);
        return;
    }
    // The caption moves with the pressed face.
    const QRect rc = isDown() ? rect().translated(1, 1) : rect();
    p.setPen(ColorFromRef(m_captionColour));
    p.drawText(rc, Qt::AlignCenter | Qt::TextSingleLine, m_caption);
}

void CGdipButton::OnMouseHover()
{
    if (!m_keepColour)
        m_captionColour = CAPTION_HIGHLIGHT;
    m_hovering = true;
    update();
    // The tooltip is made again at every hover, active.
    m_bTipExists = false;
    SetToolTipTextW(m_tipText, true);
    m_tipTimer.start();
}

void CGdipButton::OnMouseLeave()
{
    if (!m_keepColour)
        m_captionColour = 0;
    m_tracking = false;
    m_hovering = false;
    m_tipTimer.stop();
    QToolTip::hideText();
    update();
}

void CGdipButton::enterEvent(QEnterEvent* pEvent)
{
    m_tracking = true;
    OnMouseHover();
    QPushButton::enterEvent(pEvent);
}

void CGdipButton::leaveEvent(QEvent* pEvent)
{
    OnMouseLeave();
    QPushButton::leaveEvent(pEvent);
}

void CGdipButton::mouseMoveEvent(QMouseEvent* pEvent)
{
    if (!m_tracking && rect().contains(pEvent->position().toPoint())) {
        m_tracking = true;
        OnMouseHover();
    }
    QPushButton::mouseMoveEvent(pEvent);
}

void CGdipButton::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    // A fast second click is a click, not a double click.
    if (pEvent->button() == Qt::LeftButton)
        mousePressEvent(pEvent);
    else
        QPushButton::mouseDoubleClickEvent(pEvent);
}

bool CGdipButton::event(QEvent* pEvent)
{
    if (pEvent->type() == QEvent::ToolTip)
        return true; // shown by our own timer, after the button's own delay
    return QPushButton::event(pEvent);
}
