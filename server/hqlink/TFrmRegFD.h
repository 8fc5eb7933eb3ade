#pragma once

#include <QDialog>

#include <memory>

class HeadquartersLink;
class MaintenancePrompter;

namespace Ui {
class TFrmRegFD;
}

// "注册分店": enrols this branch at headquarters under the GUID it is given, with the branch
// number and password headquarters handed out. Registered() tells the opener.
class TFrmRegFD : public QDialog
{
    Q_OBJECT
public:
    TFrmRegFD(HeadquartersLink &link, const QString &guid, QWidget *parent = nullptr);
    ~TFrmRegFD() override;

    bool Registered() const { return m_registered; }
    void setPrompter(MaintenancePrompter *prompter) { m_prompter = prompter; }

    void RegisterClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<Ui::TFrmRegFD> ui;
    HeadquartersLink &m_link;
    QString m_guid;
    bool m_registered = false;
    MaintenancePrompter *m_prompter = nullptr;
};
