// The process-wide crash report, installed during static initialisation.
// Kept apart so that only a program that refers to g_crashReport gets it.
#include "foundation/CrashReport.h"

CCrashReport g_crashReport;
