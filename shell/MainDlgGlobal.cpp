// The main window, through which pages, sinks and threads reach each other.
// Set by the main window's initialisation, cleared when it ends.
class CQuelvinDlg;
CQuelvinDlg* g_pMainDlg = nullptr;
