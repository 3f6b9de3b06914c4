// The events of the playback control, in the order of their dispatch ids.
// The control raises them on the UI thread; each carries the control's id
// (10000 + pane index on the record search page) first.
#pragma once

#include <string>

// Kinds of OnPlayEvent.
enum CADMOR_PLAY_EVENT : long {
    CADMOR_EVENT_POSITION = 23,  // text: the play position in whole seconds
    CADMOR_EVENT_END_OF_FILE = 24,
};

class ICadmorEvents {
public:
    enum DispId : long {
        DISPID_MOUSEEVENT = 1,
        DISPID_PLAYEVENT = 2,
        DISPID_STATEEVENT = 3,
        DISPID_TOOLBARCOMMAND = 4,
    };

    virtual ~ICadmorEvents() = default;
    // A mouse message on the pane (WM_LBUTTONUP 0x0202, WM_LBUTTONDBLCLK
    // 0x0203) with the point as x and y.
    virtual long OnMouseEvent(long nCtrlId, long nMessage, long nX, long nY) = 0;
    virtual long OnPlayEvent(long nCtrlId, long nKind, const std::string& strText) = 0;
    // The play state changed (CADMOR_STATE).
    virtual long OnStateEvent(long nCtrlId, long nState) = 0;
    // A command of the pane's own toolbar (1 continue, 2 pause, 3 stop,
    // 4 faster, 8 slower, 9 seek, 12 normal speed) with its value.
    virtual long OnToolbarCommand(long nCtrlId, long nCommand, long nValue) = 0;
};
