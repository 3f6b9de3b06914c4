// Every face the device code reaches (devices/face/DevFaces.h) in one test
// object, so a fixture can watch all of them: derive, override what the
// test looks at, and Install() it for the test's length.
#pragma once

#include "devices/face/DevFaces.h"

class CAllDevFaces : public CDevPageFace,
                     public CDevGridFace,
                     public CDevPlatformFace,
                     public CDevTvWallFace,
                     public CDevMapFace,
                     public CDevMaintFace,
                     public CDevCloudFace,
                     public CDevConnFace {
public:
    void Install()
    {
        SetDevPage(this);
        SetDevGrid(this);
        SetDevPlatform(this);
        SetDevTvWall(this);
        SetDevMap(this);
        SetDevMaint(this);
        SetDevCloud(this);
        SetDevConn(this);
    }
    static void Uninstall()
    {
        SetDevPage(nullptr);
        SetDevGrid(nullptr);
        SetDevPlatform(nullptr);
        SetDevTvWall(nullptr);
        SetDevMap(nullptr);
        SetDevMaint(nullptr);
        SetDevCloud(nullptr);
        SetDevConn(nullptr);
    }
};
