// Part of the VQ program only (not of the video library): installs the
// live-video services, which include the device connections' services,
// before main() runs, so the main window gets its video grids, its device
// wiring and the saved surveillance layout. An explicit SetShellServices()
// in the program's main() can take its place.
#include "video/CVideoServices.h"

namespace {

CVideoServices& Services()
{
    static CVideoServices s_services;
    return s_services;
}

const bool s_bInstalled = [] {
    SetShellServices(&Services());
    return true;
}();

} // namespace
