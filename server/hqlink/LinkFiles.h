#pragma once

#include "common/DataPacket.h"

#include <QString>

// Files the link writes in the program folder under names that come from headquarters (picture
// names, bill numbers): such a name must be a plain file name, never a path, so that headquarters
// cannot write outside its folder (the companion program, the database).
namespace linkfiles {

// Not empty, no '/' or '\', not "." or "..", no control characters, not longer than 200.
bool isSafeFileName(const QString &name);

// "LogTransferError": the message under `section`, keyed by the time, in <programFolder>/<file>.ini.
bool logTransferError(const QString &programFolder, const QString &file, const QString &section, const QString &message);

// "SaveFailedBill": the rows in the protocol's binary packet form (CBOR), as <folder>/<name>.xml in
// the program folder; the folder is made when missing. false (and why) for an unsafe name.
bool saveFailedBill(const DataPacket &rows, const QString &programFolder, const QString &folder, const QString &name,
                    QString *error = nullptr);

} // namespace linkfiles
