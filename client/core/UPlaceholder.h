#pragma once

#include "UBase.h"

#include <memory>

namespace Ui { class TFrmPlaceholder; }

// Stands in for a function's window that does not exist yet and says so: the code and the name of
// the window that will take its place.
class TFrmPlaceholder : public TFrmBase
{
    Q_OBJECT
public:
    TFrmPlaceholder(int code, const QString &windowName, QWidget *parent = nullptr);
    ~TFrmPlaceholder() override;

    QString windowName() const { return m_windowName; }
    // The function as the menus name it; the operator reads this, not the window's name.
    void setFunctionName(const QString &name);

private:
    std::unique_ptr<Ui::TFrmPlaceholder> ui;
    QString m_windowName;
    int m_code = 0;
};
