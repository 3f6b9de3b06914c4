// The geometry of the main window, computed from the layout height.
//
// B = LH * 52 / 768 (integer division) is the base line under the page bar;
// everything else hangs from it. In full-screen mode the window covers the
// primary screen (SW x SH, LH = SH); in window mode it is 1024 x 768 and
// LH = 768. Rectangles are in the main window's client area.
#pragma once

#include <QRect>

struct MainLayout {
    int W = 0; // client width: SW, or 1024 in window mode
    int H = 0; // client height: SH, or 768
    int LH = 0;
    int B = 0;
    QRect rcClose, rcMax, rcMin, rcSetting; // caption buttons, 26 x 17
    QRect rcPageBar;
    QRect rcToolbar;
    QRect rcLogTool;
    QRect rcDevListLive; // live page, alarm panel closed
    QRect rcDevListLiveAlarm; // live page, alarm panel open
    QRect rcDevListOther; // every other page
    QRect rcPtzBtn, rcAlarmBtn; // alarm panel closed
    QRect rcPtzBtnAlarm, rcAlarmBtnAlarm; // alarm panel open
    QRect rcAlarmList;
    QRect rcPage; // P: video grids, alarm search, TV wall, map
    QRect rcRecordPage; // P, at least 1000 high
    QRect rcConfig;
    QRect rcSeparator; // the line under the page bar
};

// A rectangle given by its edges as the Windows client's RECT (right and bottom
// exclusive).
inline QRect RectFromEdges(int nLeft, int nTop, int nRight, int nBottom)
{
    return QRect(nLeft, nTop, nRight - nLeft, nBottom - nTop);
}

MainLayout ComputeMainLayout(int nScreenWidth, int nScreenHeight, bool bFullScreen);
