#include "video/VideoHost.h"

FACE_SLOT(CVideoHostFace, VideoHost)
