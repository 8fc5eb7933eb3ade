#pragma once

#include "PrintTemplateSession.h"

// The print session of the running counter: the program folder and company data of `golPub`,
// the caption pass, coded messages through ShowMsg and every modal step through Prompts. Refreshed
// from the session on each call; the print windows keep the reference while they are open.
const PrintTemplateSession &counterPrintSession();
