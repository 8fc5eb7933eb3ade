#pragma once

#include <QString>

class QWidget;

// The pickers of base data, each created, run modally, read and released. Empty text: nothing
// was chosen.
namespace client {

// The chosen item's G_ID.
QString PickGoods(QWidget *parent = nullptr);
// The chosen employee's EID.
QString PickEmployee(QWidget *parent = nullptr);
// The ticked entries of the category under `categoryKey` (e.g. "bsSkinTabControl19") in list
// order, joined by ";".
QString PickBaseTypes(const QString &categoryKey, bool singleChoice, QWidget *parent = nullptr);

} // namespace client
