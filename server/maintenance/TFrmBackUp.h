#pragma once

#include "AccountSetWindow.h"

#include <functional>
#include <memory>

namespace Ui {
class TFrmBackUp;
}

// "数据备份": pg_dump of one account set into a file of the program folder's BackUp/.
class TFrmBackUp : public AccountSetWindow
{
    Q_OBJECT
public:
    // Title, start folder; the chosen path or empty. By default a file dialog.
    using FileChooser = std::function<QString(const QString &title, const QString &folder)>;

    TFrmBackUp(AccountServer &server, const QString &database, const QString &programFolder, QWidget *parent = nullptr);
    ~TFrmBackUp() override;

    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    void browseClick();
    // "备份数据"
    void backupClick();
    QString fileName() const;

private:
    std::unique_ptr<Ui::TFrmBackUp> ui;
    FileChooser m_chooser;
};
