/*
 * Defines the slot behind the accessors that the header declares.
 */
#include "devices/face/RemoteConfigFace.h"

FACE_SLOT(CDevRemoteConfigFace, DevRemoteConfig)
