#pragma once

#include "UBase.h"

#include <memory>

class TDM;
namespace Ui { class TFrmBaseServerNameProt; }

// The connection settings: station number, port, network mode and the mode's address, password and
// company. `Accepted` tells the opener whether the settings were stored.
class TFrmBaseServerNameProt : public TFrmBase
{
    Q_OBJECT
public:
    enum Mode { One = 1, Two = 2, Three = 3 };

    explicit TFrmBaseServerNameProt(TDM *dm, QWidget *parent = nullptr);
    ~TFrmBaseServerNameProt() override;

    bool Accepted = false;

    Mode mode() const;
    // As if the operator chose the mode: enabled states and values.
    void chooseMode(Mode mode);
    // "确定": checks the fields and stores them; false (the dialog stays open) on a missing field or
    // a failed write, both told to the operator.
    bool store();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fillStored(Mode mode);

    std::unique_ptr<Ui::TFrmBaseServerNameProt> ui;
    TDM *m_dm;
};

// The open settings dialog, if any.
extern TFrmBaseServerNameProt *FrmBaseServerNameProt;
