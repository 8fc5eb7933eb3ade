#pragma once

#include "AccountSetWindow.h"

#include <functional>
#include <memory>

namespace Ui {
class TFrmReStroe;
}

// "数据恢复": an account set from a pg_dump archive of the program folder's BackUp/. The set's
// sessions are ended; the restored database takes the old one's place only when it is complete.
class TFrmReStroe : public AccountSetWindow
{
    Q_OBJECT
public:
    using FileChooser = std::function<QString(const QString &title, const QString &folder)>;

    TFrmReStroe(AccountServer &server, const QString &database, const QString &programFolder, QWidget *parent = nullptr);
    ~TFrmReStroe() override;

    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    void browseClick();
    // "恢复数据"
    void restoreClick();

    // Set after a restore: the program is to end.
    bool Restored = false;

private:
    std::unique_ptr<Ui::TFrmReStroe> ui;
    FileChooser m_chooser;
};
