/*
 * Defines the slot behind each subsystem face, one for every accessor pair the header declares.
 */
#include "video/VideoHost.h"

FACE_SLOT(CPatrolHostFace, PatrolHost)
FACE_SLOT(CTvWallHostFace, TvWallHost)
FACE_SLOT(CAudioHostFace, AudioHost)
FACE_SLOT(CAlarmLinkHostFace, AlarmLinkHost)
FACE_SLOT(CPtzPanelHostFace, PtzPanelHost)
FACE_SLOT(CMapHostFace, MapHost)
FACE_SLOT(CPlaybackHostFace, PlaybackHost)
FACE_SLOT(CPlatformPaneHostFace, PlatformPaneHost)
FACE_SLOT(CPtzPlatformHostFace, PtzPlatformHost)
