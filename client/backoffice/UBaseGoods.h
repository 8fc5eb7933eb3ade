#pragma once

#include "client/core/UBaseList.h"

// The consumption items (function 2002): every B_Goods row in the list-window pattern, grouped by
// item type or item class; open and new go through the item editor.
class TFrmBaseGoods : public TFrmBaseList
{
    Q_OBJECT
public:
    explicit TFrmBaseGoods(QWidget *parent = nullptr);

    static ListWindowSetup listSetup();
};
