#pragma once

#include <QDialog>

// The base of the picture windows. They stand on a plain dialog until they join the counter's
// base form (captions, keys); that form takes the same constructor, so only this line changes.
using TFrmPictureBase = QDialog;
