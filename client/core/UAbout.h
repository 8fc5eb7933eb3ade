#pragma once

#include "UBase.h"

#include <memory>

class SqliteDb;
namespace Ui { class TFrmCounterAbout; }

namespace client {

// "关于": the product's title, text and picture from the branding table (DBOEM of tmp/Temp.db).
// Any key closes it. In a namespace of its own: the server's console has an About window by the
// same name.
class TFrmAbout : public TFrmBase
{
    Q_OBJECT
public:
    explicit TFrmAbout(SqliteDb &oem, QWidget *parent = nullptr);
    ~TFrmAbout() override;

    QString productTitle() const { return m_title; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::TFrmCounterAbout> ui;
    QString m_title;
};

} // namespace client
