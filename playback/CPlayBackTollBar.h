// The day time line of the record search page (dialog 338): one 24-hour
// strip per row, coloured minute by minute ('A' green, 'B' red, anything
// else grey), a red marker at each row's play position, a ruler at one of
// three scales (whole day, 4 px a minute, 2 px a second) and a slider that
// scrolls the minute and second scales.
//
// Everything is drawn on 8-bit palette images (QImage::Format_Indexed8):
// the rulers, strips and labels are rendered once, and a redraw only crops,
// widens, marks and stretch-draws them into the window's picture.
//
// A double click on a row posts WM_TIMELINE_PLAY (row, second, or -100 on
// the row's label) to the owner; a slider scroll and every left-button
// release post WM_TIMELINE_CHANGED. UI thread only.
#pragma once

#include "foundation/Messages.h" // WM_TIMELINE_CHANGED

#include "compat/Post.h"

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <future>
#include <map>
#include <memory>
#include <string>

class CSkinSlider;
class CSkinStatic;

constexpr unsigned WM_TIMELINE_PLAY = WM_USER + 5000;
constexpr int TIMELINE_STOP_ROW = -100;

// Palette indices of every time-line image.
enum TL_COLOR : int {
    TL_BLACK = 0,
    TL_BACK = 1,
    TL_GREEN = 2,
    TL_RED = 3,
    TL_GREY = 4,
    TL_MARKER = 9,
};

// Sets the pixels between the two corners (both inclusive, y from the top,
// corners swapped when reversed, clamped into the image) to nIndex; only the
// outline when bFilled is false. 0.
int FillImageRect(QImage& img, int x1, int y1, int x2, int y2, int nIndex, bool bFilled);
// Crops the source rectangle and stretch-draws it onto the painter's
// rectangle (plain copy). 0.
class QPainter;
int StretchImageRect(const QImage& img, QPainter& dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh);
// A palette image of the time line's colours filled with the background.
QImage MakeTimelineImage(int w, int h);

struct _PB_TIMELINE_ROW {
    QImage image; // 1440 x 20
    std::string label; // at most 31 characters
    std::string map; // 1440 characters or fewer
    int row = -1;
    int playSec = -1;
    int year = 0, month = 0, day = 0;
};

class CPlayBackTollBar : public QWidget {
    Q_OBJECT
public:
    enum { IDD = 338, IDC_HOUR = 1391, IDC_MINUTE = 1392, IDC_SECOND = 1393, IDC_SLIDER = 1394 };
    static constexpr int LABEL_WIDTH = 84;
    static constexpr int ROW_HEIGHT = 24;

    explicit CPlayBackTollBar(QObject* pOwner, QWidget* pParent = nullptr);
    ~CPlayBackTollBar() override;

    // 0; -1 row < 0; -2 row beyond the rows image; -3 row >= RowCount().
    int SetRowData(const char* pszMap, const char* pszLabel, int nRow);
    int SetRowDate(int nRow, int nYear, int nMonth, int nDay);
    // 0; -1 second out of 0..86400; -2 no such row or the row is cleared.
    int SetRowPlayPos(int nRow, int nSecond);
    int GetRowPlayPos(int nRow) const;
    int ClearRow(int nRow);
    int RedrawAllRows();
    int Redraw(int nScale);
    int SetLanguage(int) { return 0; }
    int SetScale(int nScale);
    int SetViewStart(int nHour, int nMinute, int nSecond);
    int SetViewStart(int nSecondOfDay);

    int RowCount() const { return m_nRowCount; }
    int MapWidth() const { return m_nMapWidth; }
    int Scale() const { return m_nScale; }
    int ViewStart() const { return m_nViewStart; }
    int LastClickSec() const { return m_nLastClickSec; }
    const QImage& RowsImage() const { return m_imgRows; }
    // The window's picture as the last redraw left it.
    const QImage& Picture() const { return m_picture; }
    CSkinSlider* Slider() const { return m_pSlider; }
    const _PB_TIMELINE_ROW* Row(int nRow) const;

    // The second a double click at a window point asks for; -100 on a row's
    // label; -1 off every row.
    int DoubleClickSecond(QPoint pt, int* pRow) const;
    // The whole label and date of the row at a window point ("" off every
    // row): the label column shows only what fits.
    QString RowToolTip(QPoint pt) const;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    bool event(QEvent* pEvent) override;

private:
    void OnSize(int cx, int cy);
    void RenderHourRuler(int nWidth);
    // The rulers of the minute and second scales (any thread).
    static QImage RenderMinuteRuler();
    static QImage RenderSecondStrip(int nIndex);
    // The worker's rulers, waited for the first time a scale needs them.
    void TakeRulers();
    void PlaceRow(_PB_TIMELINE_ROW& r);
    void SelectScale(int nScale);
    void OnSliderAction(int nAction);
    bool HitRow(QPoint pt, int* pRow, int* pX) const;
    // The largest pixel size up to nSize at which the text is at most nWidth wide.
    static int FittingPixelSize(const QString& strText, int nSize, int nWidth, bool bBold = false);
    QFont LabelFont(int nLabel, bool bBold) const;
    static void DrawText(QImage& img, int x, int nBottomRow, const QString& strText, int nHeight, bool bBold = false);

    QPointer<QObject> m_pOwner;
    CSkinStatic* m_pLabel[3] = {};
    CSkinSlider* m_pSlider = nullptr;
    QFont m_fontBold;
    QFont m_fontNormal;
    QImage m_imgHour, m_imgMinute, m_imgSecond[3], m_imgRows, m_imgLabels, m_imgCorner, m_imgClicked;
    struct SRulers {
        QImage imgMinute, imgSecond[3];
    };
    std::future<SRulers> m_futRulers;
    QImage m_picture; // RGB32, what the window shows
    int m_nMapWidth = 0;
    int m_nClientHeight = 0;
    int m_nViewStart = 0;
    int m_nScale = 1;
    int m_nRowCount = 0;
    int m_nLastClickSec = 0;
    std::map<int, std::unique_ptr<_PB_TIMELINE_ROW>> m_mapRows;
    QRect m_rcLabel[3];
};
