#pragma once

#include "client/core/UBaseList.h"

// The member list (function 2005): every card in the list-window pattern, grouped by card type,
// level, branch or status; new and open go through the member card editor.
class TFrmBaseVIP : public TFrmBaseList
{
    Q_OBJECT
public:
    explicit TFrmBaseVIP(QWidget *parent = nullptr);

    static ListWindowSetup listSetup();

    // Batch creation of cards, modal; the list is read again afterwards.
    void CreateCards();
};
