/*
 * Draws a day of recordings as rows on a time line at three scales and turns clicks into seconds
 * of the day. Row data is kept per row and painted by PlaceRow into m_imgRows, one column per
 * minute; Redraw then cuts and enlarges the part in view, adds rulers and play markers and
 * composes m_picture, which paintEvent copies to the screen. Scale, view start and last clicked
 * second are shared by the slider, the mouse and Redraw. A resize blanks the row images, so the
 * rows are placed again from their stored maps, and notices go to the owner by message.
 */
#include "playback/CPlayBackTollBar.h"

#include "controls/CSkinSlider.h"
#include "controls/CSkinStatic.h"
#include "controls/StringTable.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int DAY_SECONDS = 86400;
constexpr int STRIP_WIDTH = 57600; // 8 h x 3600 s x 2 px

QVector<QRgb> TimelinePalette()
{
    QVector<QRgb> pal(256, qRgb(0, 0, 0));
    pal[TL_BLACK] = qRgb(0, 0, 0);
    pal[TL_BACK] = qRgb(248, 255, 248);
    pal[TL_GREEN] = qRgb(0, 220, 0);
    pal[TL_RED] = qRgb(220, 0, 0);
    pal[TL_GREY] = qRgb(220, 220, 220);
    pal[TL_MARKER] = qRgb(255, 0, 0);
    return pal;
}

// A vertical line over rows r0..r1 counted from the bottom.
void VLineFromBottom(QImage& img, int x, int r0, int r1)
{
    // Row 0 is the lowest: in an image 28 high, rows 6 to 15 become y 21 to 12, which
    // FillImageRect swaps into order.
    const int h = img.height();
    FillImageRect(img, x, h - 1 - r0, x, h - 1 - r1, TL_BLACK, true);
}

// A horizontal line across the image on row r counted from the bottom.
void HLineFromBottom(QImage& img, int r)
{
    const int y = img.height() - 1 - r;
    if (y < 0 || y >= img.height())
        return;
    FillImageRect(img, 0, y, img.width() - 1, y, TL_BLACK, true);
}

// Nearest-pixel resampling of a palette image.
QImage ResampleNearest(const QImage& src, int w, int h)
{
    QImage dst = MakeTimelineImage(std::max(w, 1), std::max(h, 1));
    if (src.isNull() || src.width() == 0 || src.height() == 0 || w <= 0 || h <= 0)
        return dst;
    std::vector<int> cols(static_cast<size_t>(w));
    // The column lookup is the same for each row, so it is worked out once. Shrinking 1440 columns
    // to 720 takes every second one.
    for (int x = 0; x < w; ++x)
        cols[static_cast<size_t>(x)] = static_cast<int>(static_cast<int64_t>(x) * src.width() / w);
    for (int y = 0; y < h; ++y) {
        const uchar* s = src.constScanLine(static_cast<int>(static_cast<int64_t>(y) * src.height() / h));
        uchar* d = dst.scanLine(y);
        for (int x = 0; x < w; ++x)
            d[x] = s[cols[static_cast<size_t>(x)]];
    }
    return dst;
}

// Columns c0..c1-1 of a palette image (full height), cut at its right edge.
QImage CropColumns(const QImage& src, int c0, int c1)
{
    c0 = std::clamp(c0, 0, src.width());
    c1 = std::clamp(c1, c0, src.width());
    if (c1 <= c0)
        return MakeTimelineImage(1, std::max(src.height(), 1));
    QImage out = src.copy(c0, 0, c1 - c0, src.height());
    out.setColorTable(TimelinePalette());
    return out;
}

} // namespace

QImage MakeTimelineImage(int w, int h)
{
    // One byte per pixel, which the direct scan line writes in this file rely on.
    QImage img(std::max(w, 1), std::max(h, 1), QImage::Format_Indexed8);
    img.setColorTable(TimelinePalette());
    img.fill(TL_BACK);
    return img;
}

// Corners are inclusive and may come in either order. With bFilled false only the border is drawn.
int FillImageRect(QImage& img, int x1, int y1, int x2, int y2, int nIndex, bool bFilled)
{
    if (img.isNull() || img.format() != QImage::Format_Indexed8)
        return 0;
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    const int w = img.width();
    const int h = img.height();
    if (x2 < 0 || y2 < 0 || x1 >= w || y1 >= h)
        return 0;
    // Kept from before the clamp so that an outline shows only its real edges: from x -5 to 10 the
    // left side is clamped to 0, differs from -5 and is not drawn.
    const int ox1 = x1, oy1 = y1, ox2 = x2, oy2 = y2;
    x1 = std::clamp(x1, 0, w - 1);
    x2 = std::clamp(x2, 0, w - 1);
    y1 = std::clamp(y1, 0, h - 1);
    y2 = std::clamp(y2, 0, h - 1);
    const uchar c = static_cast<uchar>(nIndex);
    for (int y = y1; y <= y2; ++y) {
        uchar* p = img.scanLine(y);
        if (bFilled || y == oy1 || y == oy2) {
            std::fill(p + x1, p + x2 + 1, c);
        } else {
            if (ox1 == x1)
                p[x1] = c;
            if (ox2 == x2)
                p[x2] = c;
        }
    }
    return 0;
}

int StretchImageRect(const QImage& img, QPainter& dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh)
{
    if (img.isNull() || w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
        return 0;
    const QImage crop = img.copy(sx, sy, sw, sh);
    // Smoothing would blend palette colours into shades between them when scaling.
    dc.setRenderHint(QPainter::SmoothPixmapTransform, false);
    dc.setCompositionMode(QPainter::CompositionMode_Source);
    dc.drawImage(QRect(x, y, w, h), crop);
    dc.setCompositionMode(QPainter::CompositionMode_SourceOver);
    return 0;
}

CPlayBackTollBar::CPlayBackTollBar(QObject* pOwner, QWidget* pParent) : QWidget(pParent), m_pOwner(pOwner)
{
    setObjectName(QString::number(IDD));
    m_fontBold = QFont(QStringLiteral("Arial"));
    m_fontBold.setPixelSize(14);
    m_fontBold.setWeight(QFont::Black);
    m_fontNormal = m_fontBold;
    m_fontNormal.setWeight(QFont::Normal);
    const int aIds[3] = {IDC_HOUR, IDC_MINUTE, IDC_SECOND};
    const unsigned aText[3] = {1092, 1093, 1094};
    for (int i = 0; i < 3; ++i) {
        m_pLabel[i] = new CSkinStatic(this);
        m_pLabel[i]->setObjectName(QString::number(aIds[i]));
        m_pLabel[i]->setText(ResText(aText[i]));
        m_pLabel[i]->setFont(i == 0 ? m_fontBold : m_fontNormal);
        // The labels take no mouse input: the click reaches the time line.
        m_pLabel[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_pSlider = new CSkinSlider(Qt::Horizontal, this);
    m_pSlider->setObjectName(QString::number(IDC_SLIDER));
    m_pSlider->setRange(0, DAY_SECONDS);
    connect(m_pSlider, &QSlider::actionTriggered, this, &CPlayBackTollBar::OnSliderAction);
    m_imgCorner = MakeTimelineImage(50, 16);
    m_imgClicked = MakeTimelineImage(84, 16);
    m_imgRows = MakeTimelineImage(1440, 1);
    m_imgLabels = MakeTimelineImage(84, 1);
    RenderMinuteRuler();
    // The three strips of the second scale (thousands of labels each) are
    // drawn when that scale first shows one of them.
    setFocusPolicy(Qt::ClickFocus);
}

CPlayBackTollBar::~CPlayBackTollBar() = default;

// Adds text to a palette image, which QPainter cannot draw on: the text goes to an ARGB mask first
// and its darker pixels are copied over. nBottomRow is the last y of the text box, so height 12 at
// row 16 covers y 3 to 16. Only black is written, so old content must be cleared by the caller.
void CPlayBackTollBar::DrawText(QImage& img, int x, int nBottomRow, const QString& strText, int nHeight, bool bBold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(nHeight);
    font.setWeight(bBold ? QFont::Black : QFont::Normal);
    const QFontMetrics fm(font);
    const int w = fm.horizontalAdvance(strText) + 2;
    const int h = nHeight + 2;
    QImage mask(w, h, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(0, h - 1 - fm.descent(), strText);
    }
    const int top = nBottomRow - (h - 1);
    for (int yy = 0; yy < h; ++yy) {
        const int ty = top + yy;
        if (ty < 0 || ty >= img.height())
            continue;
        const QRgb* s = reinterpret_cast<const QRgb*>(mask.constScanLine(yy));
        uchar* d = img.scanLine(ty);
        for (int xx = 0; xx < w; ++xx) {
            const int tx = x + xx;
            if (tx >= 0 && tx < img.width() && qAlpha(s[xx]) >= 128)
                d[tx] = TL_BLACK;
        }
    }
}

void CPlayBackTollBar::RenderHourRuler(int nWidth)
{
    m_imgHour = MakeTimelineImage(std::max(nWidth, 1), 28);
    HLineFromBottom(m_imgHour, 6);
    // The fraction is carried along, so rounding does not pile up: at width 1000 a step is 20.83
    // and the eighth mark sits at 166, not 160.
    const double dStep = nWidth / 48.0;
    double dx = 0;
    for (int i = 0; i <= 48; ++i, dx += dStep) {
        const int x = static_cast<int>(dx);
        if (i % 2 == 0) {
            VLineFromBottom(m_imgHour, x, 6, 15);
            DrawText(m_imgHour, x, 13, QString::number(i / 2), 12);
        } else {
            VLineFromBottom(m_imgHour, x, 6, 11);
        }
    }
}

// Four pixels per minute make 5760 for the day, so 10:30 (minute 630) stands at x 2520.
void CPlayBackTollBar::RenderMinuteRuler()
{
    m_imgMinute = MakeTimelineImage(5760, 28);
    HLineFromBottom(m_imgMinute, 0);
    for (int m = 0; m < 1440; ++m) {
        const int x = 4 * m;
        if (m % 10 == 0) {
            VLineFromBottom(m_imgMinute, x, 0, 9);
            DrawText(m_imgMinute, x + 1, 16, QString::asprintf("%02d:%02d", m / 60, m % 60), 12);
        } else if (m % 5 == 0) {
            VLineFromBottom(m_imgMinute, x, 0, 6);
        } else {
            VLineFromBottom(m_imgMinute, x, 0, 3);
        }
    }
}

// Draws one of three eight-hour strips at two pixels per second. Strip 1 begins at second 28800,
// so its x 180 is 08:01:30.
void CPlayBackTollBar::RenderSecondStrip(int nIndex)
{
    QImage& img = m_imgSecond[nIndex];
    img = MakeTimelineImage(STRIP_WIDTH, 28);
    HLineFromBottom(img, 0);
    const int nFirst = nIndex * 8 * 3600;
    for (int s = 0; s < 8 * 3600; ++s) {
        const int x = 2 * s;
        const int t = nFirst + s;
        const int sec = t % 60;
        if (sec == 0 || sec == 30) {
            VLineFromBottom(img, x, 0, 8);
            DrawText(img, x, 16, QString::asprintf("%02d:%02d:%02d", t / 3600, t / 60 % 60, sec), 12);
        } else if (sec % 10 == 0) {
            VLineFromBottom(img, x, 0, 6);
        } else if (sec % 5 == 0) {
            VLineFromBottom(img, x, 0, 4);
        } else {
            VLineFromBottom(img, x, 0, 2);
        }
    }
}

void CPlayBackTollBar::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    OnSize(width(), height());
    RedrawAllRows();
}

void CPlayBackTollBar::OnSize(int cx, int cy)
{
    m_nClientHeight = cy;
    RenderHourRuler(cx - LABEL_WIDTH);
    m_pSlider->setGeometry(LABEL_WIDTH, cy - 14, std::max(cx - LABEL_WIDTH, 1), 14);
    m_nMapWidth = cx - LABEL_WIDTH;
    // Redraw uses the same 62 pixels of deduction for its map height; the two must stay equal.
    const int H = std::max(cy - 62, 1);
    m_imgRows = MakeTimelineImage(1440, H);
    m_imgLabels = MakeTimelineImage(LABEL_WIDTH, H);
    m_nRowCount = std::max(cy - 62, 0) / ROW_HEIGHT;
    VLineFromBottom(m_imgLabels, 83, 0, m_nRowCount * ROW_HEIGHT);
    for (int i = 0; i <= m_nRowCount; ++i) {
        HLineFromBottom(m_imgLabels, i * ROW_HEIGHT);
        HLineFromBottom(m_imgRows, i * ROW_HEIGHT);
    }
    m_imgCorner = MakeTimelineImage(50, 16);
    m_imgClicked = MakeTimelineImage(84, 16);
    for (int i = 0; i < 3; ++i) {
        m_rcLabel[i] = QRect(12 + 18 * i, 16, 12, 14);
        m_pLabel[i]->setGeometry(m_rcLabel[i]);
    }
}

// Null for a row that was never set or has been cleared; ClearRow keeps the entry and marks it
// with row -1.
const _PB_TIMELINE_ROW* CPlayBackTollBar::Row(int nRow) const
{
    auto it = m_mapRows.find(nRow);
    return it == m_mapRows.end() || !it->second || it->second->row < 0 ? nullptr : it->second.get();
}

void CPlayBackTollBar::PlaceRow(_PB_TIMELINE_ROW& r)
{
    const int n = r.row;
    // The strip from the map, read up to its end.
    r.image = MakeTimelineImage(1440, 20);
    const std::string& m = r.map;
    size_t s = 0;
    // Equal neighbours are drawn as one bar: "AAB" gives green over columns 0 to 1 and red on 2. A
    // map shorter than 1440 leaves the rest as background.
    while (s < m.size() && s < 1440) {
        size_t e = s + 1;
        while (e < m.size() && e < 1440 && m[e] == m[s])
            ++e;
        const int nIdx = m[s] == 'A' ? TL_GREEN : m[s] == 'B' ? TL_RED : TL_GREY;
        FillImageRect(r.image, static_cast<int>(s), 3, static_cast<int>(e) - 1, 14, nIdx, true);
        s = e;
    }
    const int y0 = ROW_HEIGHT * n + 2;
    // A strip is copied whole or not at all. The copy of 1440 bytes needs both images to be that
    // wide, with one byte per column.
    if (y0 + 20 <= m_imgRows.height()) {
        for (int y = 0; y < 20; ++y)
            memcpy(m_imgRows.scanLine(y0 + y), r.image.constScanLine(y), 1440);
    }
    HLineFromBottom(m_imgRows, ROW_HEIGHT * (n + 1));
    HLineFromBottom(m_imgLabels, ROW_HEIGHT * (n + 1));
    DrawText(m_imgLabels, 0, ROW_HEIGHT * n + 18, QString::fromStdString(r.label), 14);
}

// Stores and draws a row, or answers -1 for a negative row, -2 for one below the image and -3 for
// one that would not fit whole. A row set again keeps its date but loses its play position. At
// most 1440 map characters and 31 label bytes are taken.
int CPlayBackTollBar::SetRowData(const char* pszMap, const char* pszLabel, int nRow)
{
    if (nRow < 0)
        return -1;
    if (nRow * ROW_HEIGHT >= m_imgRows.height())
        return -2;
    if (nRow >= m_nRowCount)
        return -3;
    std::unique_ptr<_PB_TIMELINE_ROW>& p = m_mapRows[nRow];
    if (!p)
        p = std::make_unique<_PB_TIMELINE_ROW>();
    p->map.clear();
    if (pszMap)
        p->map.assign(pszMap, strnlen(pszMap, 1440));
    if (pszLabel)
        p->label.assign(pszLabel, strnlen(pszLabel, 31));
    else
        p->label = "video" + std::to_string(nRow);
    p->row = nRow;
    p->playSec = -1;
    PlaceRow(*p);
    return Redraw(-1);
}

// Answers 0 even for an unknown row. Nothing is redrawn, because the date only appears in the
// caption a later click makes.
int CPlayBackTollBar::SetRowDate(int nRow, int nYear, int nMonth, int nDay)
{
    auto it = m_mapRows.find(nRow);
    if (it != m_mapRows.end() && it->second) {
        it->second->year = nYear;
        it->second->month = nMonth;
        it->second->day = nDay;
    }
    return 0;
}

// Accepts 86400 itself, the end of the day. The row must have been set and not cleared, or the
// answer is -2.
int CPlayBackTollBar::SetRowPlayPos(int nRow, int nSecond)
{
    if (nSecond < 0 || nSecond > DAY_SECONDS)
        return -1;
    auto it = m_mapRows.find(nRow);
    if (it == m_mapRows.end() || !it->second || it->second->row < 0)
        return -2;
    it->second->playSec = nSecond;
    Redraw(-1);
    return 0;
}

int CPlayBackTollBar::GetRowPlayPos(int nRow) const
{
    const _PB_TIMELINE_ROW* p = Row(nRow);
    return p ? p->playSec : 0;
}

int CPlayBackTollBar::ClearRow(int nRow)
{
    auto it = m_mapRows.find(nRow);
    if (it == m_mapRows.end() || !it->second || it->second->row != nRow)
        return 0;
    const int y0 = ROW_HEIGHT * nRow + 2;
    if (y0 + 20 <= m_imgRows.height())
        FillImageRect(m_imgRows, 0, y0, 1439, y0 + 19, TL_BACK, true);
    // Stops at column 82 to spare the vertical line OnSize drew at 83.
    FillImageRect(m_imgLabels, 0, ROW_HEIGHT * nRow, 82, ROW_HEIGHT * nRow + 22, TL_BACK, true);
    it->second->row = -1;
    it->second->playSec = -1;
    Redraw(-1);
    return 0;
}

int CPlayBackTollBar::RedrawAllRows()
{
    // Rows pushed out by a smaller window are skipped but keep their data, so they come back when
    // it grows.
    for (auto& [n, p] : m_mapRows)
        if (p && p->row >= 0 && p->row * ROW_HEIGHT < m_imgRows.height())
            PlaceRow(*p);
    return Redraw(-1);
}

// Recomposes the whole picture. A scale outside 1 to 3, such as the -1 passed by the row methods,
// keeps the current one.
int CPlayBackTollBar::Redraw(int nScale)
{
    if (nScale >= 1 && nScale <= 3)
        m_nScale = nScale;
    m_imgCorner = MakeTimelineImage(50, 16);
    if (m_nScale == 1)
        DrawText(m_imgCorner, 0, 15, QStringLiteral("00:00:00"), 16);
    else if (m_nViewStart >= 0)
        DrawText(m_imgCorner, 0, 15,
                 QString::asprintf("%02d:%02d:%02d", m_nViewStart / 3600, m_nViewStart / 60 % 60, m_nViewStart % 60),
                 16);
    const int W = width() - LABEL_WIDTH;
    const int H = height() - 62;
    if (m_picture.size() != size())
        m_picture = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    m_picture.fill(qRgb(248, 255, 248));
    if (W <= 0 || H <= 0) {
        update();
        return 0;
    }
    QPainter dc(&m_picture);
    StretchImageRect(m_imgLabels, dc, 0, 28, LABEL_WIDTH, H, 0, 0, LABEL_WIDTH, std::min(H, m_imgLabels.height()));
    StretchImageRect(m_imgCorner, dc, 12, 1, 50, 16, 0, 0, 50, 16);
    auto usedRows = [this](auto fn) {
        for (auto& [n, p] : m_mapRows)
            if (p && p->row >= 0)
                fn(*p);
    };
    if (m_nScale == 1) {
        m_pSlider->ShowThumb(false);
        // Markers go on this copy and not on m_imgRows, so the next redraw starts without them.
        QImage img = ResampleNearest(m_imgRows, W, H);
        usedRows([&](const _PB_TIMELINE_ROW& r) {
            // Noon on a map 1000 wide lands at 43200 * 1000 / 86400 = 500.
            const int x = static_cast<int>(static_cast<int64_t>(r.playSec) * W / DAY_SECONDS);
            FillImageRect(img, x, ROW_HEIGHT * r.row, x + 1, ROW_HEIGHT * r.row + ROW_HEIGHT, TL_MARKER, true);
        });
        StretchImageRect(m_imgHour, dc, LABEL_WIDTH, 5, m_imgHour.width(), 28, 0, 0, m_imgHour.width(), 28);
        StretchImageRect(img, dc, LABEL_WIDTH, 28, W, H, 0, 0, W, H);
    } else if (m_nScale == 2) {
        m_pSlider->ShowThumb(true);
        const int c0 = m_nViewStart / 60;
        QImage crop = CropColumns(m_imgRows, c0, c0 + W / 4);
        QImage img = ResampleNearest(crop, crop.width() * 4, crop.height());
        usedRows([&](const _PB_TIMELINE_ROW& r) {
            // One minute is four pixels, so one pixel is 15 seconds: with the view at 3600, second
            // 3750 falls on pixel 10.
            const int u = (r.playSec - m_nViewStart) / 15;
            if (u >= 0 && u <= W)
                FillImageRect(img, u, ROW_HEIGHT * r.row, u + 1, ROW_HEIGHT * r.row + ROW_HEIGHT, TL_MARKER, true);
        });
        StretchImageRect(img, dc, LABEL_WIDTH, 28, img.width(), img.height(), 0, 0, img.width(), img.height());
        const int sx = c0 * 4;
        const int sw = std::min(W, m_imgMinute.width() - sx);
        StretchImageRect(m_imgMinute, dc, LABEL_WIDTH, 0, sw, 28, sx, 0, sw, 28);
    } else {
        m_pSlider->ShowThumb(true);
        const int c0 = m_nViewStart / 60;
        QImage crop = CropColumns(m_imgRows, c0, c0 + W / 120 + 1);
        QImage img = ResampleNearest(crop, crop.width() * 120, crop.height());
        // The crop begins on a whole minute, so the seconds already past are skipped in pixels:
        // view start 3690 crops from minute 61 and skips 60 pixels. Markers are shifted by the
        // same amount.
        const int nOffset = (m_nViewStart % 60) * 2;
        usedRows([&](const _PB_TIMELINE_ROW& r) {
            int v = (r.playSec - m_nViewStart) * 2;
            if (v < 0)
                v = 0;
            if (v < W)
                FillImageRect(img, v + nOffset, ROW_HEIGHT * r.row, v + nOffset + 1, ROW_HEIGHT * r.row + ROW_HEIGHT,
                              TL_MARKER, true);
        });
        const int sw = std::min(W, img.width() - nOffset);
        StretchImageRect(img, dc, LABEL_WIDTH, 28, sw, img.height(), nOffset, 0, sw, img.height());
        const int x = m_nViewStart * 2;
        auto strip = [&](int i, int from, int w, int at) {
            if (w <= 0)
                return;
            // Made on first use and kept, since a strip depends only on its index.
            if (m_imgSecond[i].isNull())
                RenderSecondStrip(i);
            StretchImageRect(m_imgSecond[i], dc, at, 0, w, 28, from, 0, w, 28);
        };
        // x is the view start in pixels of the whole day, three strips long. At x 57000 a view
        // 1000 wide reaches 58000, past the end of strip 0 at 57600, so two strips are drawn side
        // by side.
        if (x >= 0 && x <= STRIP_WIDTH - W) {
            strip(0, x, W, LABEL_WIDTH);
        } else if (x >= STRIP_WIDTH && x < 2 * STRIP_WIDTH - W) {
            strip(1, x - STRIP_WIDTH, W, LABEL_WIDTH);
        } else if (x >= 2 * STRIP_WIDTH) {
            strip(2, x - 2 * STRIP_WIDTH, std::min(W, 3 * STRIP_WIDTH - x), LABEL_WIDTH);
        } else if (x < STRIP_WIDTH) {
            const int w1 = STRIP_WIDTH - x - 1;
            strip(0, x, w1, LABEL_WIDTH);
            strip(1, 0, W - w1, LABEL_WIDTH + w1 - 1);
        } else {
            const int w1 = STRIP_WIDTH - (x - STRIP_WIDTH) - 1;
            strip(1, x - STRIP_WIDTH, w1, LABEL_WIDTH);
            strip(2, 0, W - w1, LABEL_WIDTH + w1 - 1);
        }
    }
    StretchImageRect(m_imgClicked, dc, 0, height() - 14, 84, 16, 0, 0, 84, 16);
    dc.end();
    update();
    return 0;
}

int CPlayBackTollBar::SetScale(int nScale)
{
    if (nScale < 1 || nScale > 3)
        return -1;
    SelectScale(nScale);
    return 0;
}

int CPlayBackTollBar::SetViewStart(int nHour, int nMinute, int nSecond)
{
    return SetViewStart(nHour * 3600 + nMinute * 60 + nSecond);
}

// Accepts 1 to 86399; 0 answers -1 too. It does not redraw by itself: a changed slider position,
// with tracking on, reaches OnSliderAction, which redraws and notifies the owner.
int CPlayBackTollBar::SetViewStart(int nSecondOfDay)
{
    if (nSecondOfDay < 1 || nSecondOfDay > DAY_SECONDS - 1)
        return -1;
    m_nViewStart = nSecondOfDay;
    m_pSlider->setSliderPosition(nSecondOfDay);
    return 0;
}

// Scales 2 and 3 centre the view on the last clicked second. At width 800, scale 2 shows 200
// minutes or 12000 seconds, so a click at 43200 starts the view at 37200; scale 3 shows 400
// seconds and starts at 43000. The clamp keeps the end of the view within the day.
void CPlayBackTollBar::SelectScale(int nScale)
{
    for (int i = 0; i < 3; ++i)
        m_pLabel[i]->setFont(i == nScale - 1 ? m_fontBold : m_fontNormal);
    if (nScale == 1) {
        Redraw(1);
        return;
    }
    const int W = m_nMapWidth;
    int nMax = 0;
    if (nScale == 2) {
        const int nSpan = (W / 4) * 60;
        nMax = std::max(DAY_SECONDS - nSpan, 0);
        m_nViewStart = std::clamp(m_nLastClickSec - nSpan / 2, 0, nMax);
    } else {
        nMax = std::max(DAY_SECONDS - W / 2, 0);
        m_nViewStart = std::clamp(m_nLastClickSec - W / 4, 0, nMax);
    }
    // Without this, the new range and position could reach OnSliderAction, which would redraw at
    // the old scale and send the owner a notice.
    const QSignalBlocker block(m_pSlider);
    m_pSlider->setRange(0, nMax);
    m_pSlider->setSliderPosition(m_nViewStart);
    m_pSlider->update();
    Redraw(nScale);
}

void CPlayBackTollBar::OnSliderAction(int nAction)
{
    switch (nAction) {
    case QAbstractSlider::SliderSingleStepAdd:
    case QAbstractSlider::SliderSingleStepSub:
    case QAbstractSlider::SliderPageStepAdd:
    case QAbstractSlider::SliderPageStepSub:
    case QAbstractSlider::SliderMove:
        break;
    default:
        return;
    }
    // The position is read, not the value, which still holds the old setting at this point.
    m_nViewStart = m_pSlider->sliderPosition();
    if (m_nScale == 2) {
        m_nViewStart -= m_nViewStart % 60;
        // Rounding down alone would undo a step of less than a minute: 600 plus 1 rounds back to
        // 600, so a minute is added to reach 660. A step back to 599 already rounds to 540.
        if (nAction == QAbstractSlider::SliderSingleStepAdd)
            m_nViewStart += 60;
        m_pSlider->setSliderPosition(std::min(m_nViewStart, m_pSlider->maximum()));
    }
    Redraw(-1);
    if (m_pOwner)
        PostToWindow(m_pOwner, WM_TIMELINE_CHANGED);
}

// Hits only the inner part of a row, offsets 3 to 19, so the gaps between rows answer false. *pX
// is 0 or less over the labels, and the row is not checked against the ones in use.
bool CPlayBackTollBar::HitRow(QPoint pt, int* pRow, int* pX) const
{
    const int x = pt.x() - LABEL_WIDTH;
    const int y = pt.y() - 28;
    if (y < 0)
        return false;
    const int n = y / ROW_HEIGHT;
    if (!(ROW_HEIGHT * n + 2 < y && y < ROW_HEIGHT * n + 20))
        return false;
    *pRow = n;
    *pX = x;
    return true;
}

// -1 means no row was hit; TIMELINE_STOP_ROW means the label column was.
int CPlayBackTollBar::DoubleClickSecond(QPoint pt, int* pRow) const
{
    int n = 0, x = 0;
    if (!HitRow(pt, &n, &x))
        return -1;
    *pRow = n;
    if (x <= 0)
        return TIMELINE_STOP_ROW;
    switch (m_nScale) {
    case 1: return static_cast<int>(static_cast<int64_t>(x) * DAY_SECONDS / std::max(width() - LABEL_WIDTH, 1));
    // Whole minutes here, unlike the single click: x 10 gives 120 seconds, where mouseReleaseEvent
    // gets 150.
    case 2: return (x / 4) * 60 + m_nViewStart;
    case 3: return x / 2 + m_nViewStart;
    default: return m_nViewStart;
    }
}

void CPlayBackTollBar::mouseReleaseEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() != Qt::LeftButton)
        return;
    if (m_pOwner)
        PostToWindow(m_pOwner, WM_TIMELINE_CHANGED);
    const QPoint pt = pEvent->position().toPoint();
    int n = 0, x = 0;
    if (HitRow(pt, &n, &x) && x > 0) {
        int s = m_nViewStart;
        switch (m_nScale) {
        case 1: s = static_cast<int>(static_cast<int64_t>(x) * DAY_SECONDS / std::max(width() - LABEL_WIDTH, 1)); break;
        case 2: s = x * 60 / 4 + m_nViewStart; break;
        case 3: s = x / 2 + m_nViewStart; break;
        default: break;
        }
        m_nLastClickSec = s;
        QString strCaption;
        if (const _PB_TIMELINE_ROW* r = Row(n))
            strCaption = QString::asprintf("CH:%d %d-%02d-%02d", n, r->year, r->month, r->day);
        FillImageRect(m_imgClicked, 0, 0, 79, 16, TL_BACK, true);
        DrawText(m_imgClicked, 0, 10, QString::asprintf("%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60), 14);
        const int h = m_imgLabels.height();
        FillImageRect(m_imgLabels, 0, h - 12, 80, h - 1, TL_BACK, true);
        if (!strCaption.isEmpty())
            DrawText(m_imgLabels, 0, h - 2, strCaption, 14);
        Redraw(-1);
    }
    // The captions ignore the mouse, so their clicks arrive here and are matched by rectangle.
    for (int i = 0; i < 3; ++i)
        if (m_rcLabel[i].contains(pt))
            SelectScale(i + 1);
}

void CPlayBackTollBar::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() != Qt::LeftButton)
        return;
    int n = -1;
    const int s = DoubleClickSecond(pEvent->position().toPoint(), &n);
    if (s == -1 || !m_pOwner)
        return;
    // A click on the label column is sent as well, with TIMELINE_STOP_ROW in place of the second.
    PostRaw(m_pOwner, WM_TIMELINE_PLAY, n, s, nullptr);
}

// Returning without a call to the base class leaves the event accepted, so Enter does not go on to
// the parent widget.
void CPlayBackTollBar::keyPressEvent(QKeyEvent* pEvent)
{
    // Enter does nothing here.
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter)
        return;
    QWidget::keyPressEvent(pEvent);
}

void CPlayBackTollBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Covers a paint that comes before the picture matches the widget's size.
    if (m_picture.size() != size())
        Redraw(-1);
    p.drawImage(0, 0, m_picture);
}
