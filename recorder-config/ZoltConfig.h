/* The interface of the ZOLT recorder-configuration plug-in (libZoltConfig.so).
 *
 * A host loads the library with dlopen and finds these six functions with
 * dlsym under their plain names; nothing else is exported. All of them are
 * called on the host's UI thread (the thread of its QApplication).
 *
 * Order of calls: ZOLT_LoadLanguage (optional, before the window is shown),
 * ZOLT_ConfigInitVq (logs in), ZOLT_ShowConfigByVq (shows the window inside a
 * widget of the host), ZOLT_MoveWindow any number of times,
 * DllPreTranslateMessage for every event while the window exists (from an
 * application event filter: skip the event when it returns non-zero), and
 * ZOLT_CloseDlgByVq. Close the window before unloading the library.
 *
 * Language files "ZOLTLANG_TW.txt" and "ZOLTLANG_EN.txt" are read from the
 * host program's folder; they are data, never code.
 *
 * Environment read by the library:
 *   ZOLT_TRACE_FILE      where trace lines go ("-" = standard error); none
 *                        when unset. Trace lines never hold a password.
 *   ZOLT_REQUEST_TICK_MS the period of the request retry and time-out
 *                        timers (1000 by default; a request fails after
 *                        the 15th tick without an answer).
 */
#ifndef ZOLT_CONFIG_H
#define ZOLT_CONFIG_H

#ifdef __cplusplus
class QWidget;
extern "C" {
#else
typedef struct QWidget QWidget;
#endif

typedef enum ZOLTLanguage_Code { ZOLT_LANG_CN = 0, ZOLT_LANG_TW = 1, ZOLT_LANG_EN = 2 } ZOLTLanguage_Code;

/* A rectangle in the parent widget's coordinates. */
typedef struct ZOLT_RECT {
    int left;
    int top;
    int right;
    int bottom;
} ZOLT_RECT;

/* One event of the host's loop: pTarget is the receiving QObject*, pEvent
 * the QEvent*. */
typedef struct ZOLT_MSG {
    void* pTarget;
    void* pEvent;
} ZOLT_MSG;

/* Always 1. Codes other than 1 and 2 choose the built-in Simplified Chinese. */
int ZOLT_LoadLanguage(int nCode);
/* The login handle (> 0), or a value <= 0 when the login failed (the
 * recorder logged in before, if any, stays current); -1000 when the window
 * object can't be made. */
long ZOLT_ConfigInitVq(const char* pszAddress, int nPort, const char* pszUser, const char* pszPassword);
/* 1 shown, 0 not initialised. The first argument is not read. A rectangle
 * with width or height 0 keeps the window's own size, centred on pParent. */
int ZOLT_ShowConfigByVq(long nReserved, QWidget* pParent, ZOLT_RECT rect);
/* Always 1: non-zero narrows the record page's grid, 0 widens it back. */
int ZOLT_MoveWindow(int nNarrow);
/* Non-zero: the plug-in handled the event; the host must not deliver it. */
int DllPreTranslateMessage(ZOLT_MSG* pMsg);
/* 1 closed, 0 nothing to close. */
int ZOLT_CloseDlgByVq(void);

typedef int (*PFN_ZOLT_LoadLanguage)(int);
typedef long (*PFN_ZOLT_ConfigInitVq)(const char*, int, const char*, const char*);
typedef int (*PFN_ZOLT_ShowConfigByVq)(long, QWidget*, ZOLT_RECT);
typedef int (*PFN_ZOLT_MoveWindow)(int);
typedef int (*PFN_DllPreTranslateMessage)(ZOLT_MSG*);
typedef int (*PFN_ZOLT_CloseDlgByVq)(void);

#ifdef __cplusplus
}
#endif

#endif
