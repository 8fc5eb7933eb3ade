#pragma once

#include "LinkData.h"

#include <QStringList>

// What the branch-stock window asks: the size columns' titles from the local size ranges, and the
// stock every branch reported to headquarters.
namespace branchstock {

// Fifteen titles for S1 .. S15, each range of B_GoodsType one line ("S|28|-"); an empty title
// keeps its column hidden.
QStringList sizeTitles(hqlink::LocalDb &db);

// The L_StoreGoodsSum rows whose code, name, bar code and article number, joined, contain the text.
DataPacket search(hqlink::HqDb &hq, const QString &text);

} // namespace branchstock
