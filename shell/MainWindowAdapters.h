// The window's side of the faces it hands out: the one the other
// subsystems reach it through (shell/MainWindowFace.h) and the page bar's
// host (shell/CPageDlg.h). Each forwards to the window it was made for.
#pragma once

#include <memory>

class CMainWindowFace;
class CPageBarHost;
class CQuelvinDlg;

std::unique_ptr<CMainWindowFace> MakeMainWindowFace(CQuelvinDlg* pDlg);
std::unique_ptr<CPageBarHost> MakePageBarHost(CQuelvinDlg* pDlg);
