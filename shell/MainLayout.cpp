/*
 * Computes the main window's rectangles from its size, which is a fixed 1024 x 768 unless full
 * screen is on.
 */
#include "shell/MainLayout.h"

MainLayout ComputeMainLayout(int nScreenWidth, int nScreenHeight, bool bFullScreen)
{
    MainLayout l;
    l.W = bFullScreen ? nScreenWidth : 1024;
    l.H = bFullScreen ? nScreenHeight : 768;
    l.LH = bFullScreen ? nScreenHeight : 768;
    const int W = l.W, H = l.H, LH = l.LH;
    // Scales with the height, multiplying first so the integer division loses little: 768 gives
    // 52, 1080 gives 73.
    const int B = LH * 52 / 768;
    l.B = B;

    l.rcClose = QRect(W - 32, 2, 26, 17);
    l.rcMax = QRect(W - 58, 2, 26, 17);
    l.rcMin = QRect(W - 84, 2, 26, 17);
    l.rcSetting = QRect(W - 110, 2, 26, 17);

    l.rcPageBar = QRect(0, B - 35, 1030, 34);
    l.rcToolbar = QRect(10, B - 1, W - 18, 40);
    l.rcLogTool = QRect(10, B - 1, W, 40);
    // Ends at LH - 56, where rcPtzBtn begins, so the two must change together.
    l.rcDevListLive = QRect(10, B + 39, 219, LH - B - 95);
    l.rcDevListLiveAlarm = QRect(10, B + 39, 219, LH - B - 395);
    l.rcDevListOther = QRect(10, B + 39, 219, LH - B - 49);
    l.rcPtzBtn = QRect(10, LH - 56, 219, 23);
    l.rcAlarmBtn = QRect(10, LH - 33, 219, 23);
    l.rcPtzBtnAlarm = QRect(10, LH - 356, 219, 23);
    l.rcAlarmBtnAlarm = QRect(10, LH - 333, 219, 23);
    l.rcAlarmList = QRect(10, LH - 310, 219, 277);

    l.rcPage = RectFromEdges(235, B + 39, W - 8, H - 10);
    l.rcRecordPage = l.rcPage;
    // Kept at least 1000 high, so it can reach below the window; setHeight leaves the top edge in
    // place.
    if (l.rcRecordPage.height() < 1000)
        l.rcRecordPage.setHeight(1000);
    l.rcConfig = RectFromEdges(10, B - 1, W - 8, H - 10);
    l.rcSeparator = RectFromEdges(15, B - 4, W, B - 1);
    return l;
}
