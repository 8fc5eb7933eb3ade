#pragma once

#include <QString>

class TDM;

namespace client {

enum class RightKind {
    Function,   // B_UserRight by MTag
    Report,     // B_UserRPRight by iTag
};

// The operator's right to a function code or a report tag: isUse of the first rights row
// (by Aut_ID) of that operator and code; no row allows. false with the reason when the server
// could not be asked; *allowed is then false.
bool readRight(TDM &dm, int userAutId, int code, RightKind kind, bool *allowed, QString *error = nullptr);

} // namespace client
