#pragma once

#include "AccountSetWindow.h"

#include <memory>

namespace Ui {
class TFrmAccountUpdate;
}

// "修复帐套": the rebuild of one account set (AccountSetRebuild) with its gauges and log.
class TFrmAccountUpdate : public AccountSetWindow
{
    Q_OBJECT
public:
    TFrmAccountUpdate(AccountServer &server, const QString &database, const QString &accountName,
                      const QString &programFolder, QWidget *parent = nullptr);
    ~TFrmAccountUpdate() override;

    // "修复"
    void rebuildClick();
    QString logText() const;

    // Set after a rebuild: the program is to end.
    bool Rebuilt = false;

private:
    std::unique_ptr<Ui::TFrmAccountUpdate> ui;
};
