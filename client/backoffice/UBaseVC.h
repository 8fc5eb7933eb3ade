#pragma once

#include "client/core/UBaseList.h"

// The trading partners (function 2003): B_VC in the list-window pattern, grouped by partner type
// or partner class.
class TFrmBaseVC : public TFrmBaseList
{
    Q_OBJECT
public:
    explicit TFrmBaseVC(QWidget *parent = nullptr);
    static ListWindowSetup listSetup();
};

// The staff (function 2004): B_Emp grouped by branch, department or staff type.
class TFrmBaseEmp : public TFrmBaseList
{
    Q_OBJECT
public:
    explicit TFrmBaseEmp(QWidget *parent = nullptr);
    static ListWindowSetup listSetup();
};
