#pragma once

#include "client/printing/PrintTemplateSession.h"

class TVodAdoPublic;

namespace client {

// The print windows' hooks as the counter's session gives them: its program folder and company
// variables, the caption pass, coded messages and every modal step through Prompts. The result
// refers to `pub`, which outlives the print window.
PrintTemplateSession sessionPrint(const TVodAdoPublic &pub);

} // namespace client
