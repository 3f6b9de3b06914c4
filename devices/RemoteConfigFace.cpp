/*
 * Defines the slot of the remote configuration face through FACE_SLOT.
 */
#include "devices/RemoteConfigFace.h"

FACE_SLOT(CDevRemoteConfigFace, DevRemoteConfig)
