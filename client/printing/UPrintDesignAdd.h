#pragma once

#include "PrintTemplateSession.h"

#include <QDialog>

#include <memory>

namespace Ui { class TFrmPrintDesignAdd; }

// Asks for the name of a new template and whether it starts as a copy of the selected one or blank.
class TFrmPrintDesignAdd : public QDialog
{
    Q_OBJECT
public:
    TFrmPrintDesignAdd(const PrintTemplateSession &session, const QString &folder, QWidget *parent = nullptr);
    ~TFrmPrintDesignAdd() override;

    bool Accepted = false;
    QString name() const;
    bool blankFormat() const;

    void setName(const QString &name);
    void setBlankFormat(bool blank);
    // "确定": refuses an empty name (1069), a name that would leave the folder, and an existing one.
    void confirm();

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<Ui::TFrmPrintDesignAdd> ui;
    const PrintTemplateSession &m_session;
    QString m_folder;
};
