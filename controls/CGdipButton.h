// The picture button of the skinned dialogs. Its three faces (normal,
// pressed one pixel right and down, hover brightened) are composed once per
// picture over the parent's pixels under the button, so hovering and
// pressing only copy a finished face; an optional caption is drawn centred
// on top. A double click counts as a second click. A disabled button shows
// its normal face with a greyed caption. UI thread only.
#pragma once

#include "controls/CGdiPlusBitmap.h"
#include "controls/ControlTypes.h"

#include <QImage>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <string>

class CGdipButton : public QPushButton {
    Q_OBJECT
public:
    enum class EFace { None, Normal, Pressed, Hover };

    explicit CGdipButton(QWidget* pParent = nullptr);

    // Replaces the picture with the program's picture resource nId (type
    // "PNG") and forgets the faces; the captured background stays. False
    // when the picture does not load: the button then shows its caption
    // alone over the parent.
    bool LoadImage(unsigned nId, const std::string& strType = "PNG");

    // Off by default: the picture is drawn at its natural size, cut at the
    // right and bottom when the button is smaller. On: a picture of another
    // size is fitted to the button with its frame kept: its corners (of
    // FRAME_CORNER pixels) as they are, its edges and middle stretched. The
    // skinned pages whose buttons share one picture at several widths turn
    // it on. Forgets the faces.
    void SetFitFace(bool bFit);
    static constexpr int FRAME_CORNER = 6;

    // Takes the parent's freshly painted client area (as the parent drew it
    // in its own paint handler) and keeps the part under the button as the
    // background of the faces. Faces already built are not redone.
    void SetBkDC(const QImage& imgParentSurface);

    // The caption set last is the one drawn.
    void SetCaption(const QString& strCaption);
    void SetCaptionA(const std::string& strCaption);
    const QString& Caption() const { return m_caption; }

    // RGB(247,113,33) marks the selected button and is kept through hover;
    // any other colour becomes RGB(247,113,33) on hover and black on leave.
    void SetTextColor(COLORREF clr);
    COLORREF GetTextColor() const { return m_captionColour; }

    // An empty text is ignored. An inactive tooltip becomes active at the
    // first hover.
    void SetToolTipText(const std::string& strText, bool bActivate = true);
    void SetToolTipTextW(const QString& strText, bool bActivate = true);

    // State, for the dialogs that compose several buttons and for tests.
    bool HasPicture() const { return m_pFace && m_pFace->IsLoaded(); }
    bool FacesBuilt() const { return m_facesBuilt; }
    bool IsHovering() const { return m_hovering; }
    EFace ShownFace() const { return m_eShown; }
    const QImage& Face(EFace eFace) const;
    QString ToolTipTextShown() const;
    bool IsToolTipActive() const { return m_bTipExists && m_bTipActive; }

    // How long the mouse rests on the button before its tooltip shows.
    static constexpr int TOOLTIP_DELAY_MS = 2000;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void enterEvent(QEnterEvent* pEvent) override;
    void leaveEvent(QEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    bool event(QEvent* pEvent) override;

private:
    void BuildFaces();
    void ForgetFaces();
    void OnMouseHover();
    void OnMouseLeave();

    std::unique_ptr<CGdiPlusBitmapResource> m_pFace;
    QImage m_backSurface;
    QImage m_normalSurface;
    QImage m_pressedSurface;
    QImage m_hoverSurface;
    EFace m_eShown = EFace::None;
    bool m_facesBuilt = false;
    bool m_bFitFace = false;
    bool m_hovering = false;
    bool m_tracking = false;
    QString m_caption;
    bool m_hasCaption = false;
    COLORREF m_captionColour = 0;
    bool m_keepColour = false;
    QString m_tipText;
    bool m_bTipExists = false;
    bool m_bTipActive = false;
    QTimer m_tipTimer;
};
