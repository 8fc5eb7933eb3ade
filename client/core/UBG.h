#pragma once

#include <QUrl>
#include <QWidget>

#include <memory>

namespace Ui { class TFrmBG; }

// The background page behind the child windows: the picture "main.jpg" of the program folder and
// the maker's web address (opened in the desktop's browser, http and https only).
class TFrmBG : public QWidget
{
    Q_OBJECT
public:
    TFrmBG(const QString &programFolder, const QString &webAddress, QWidget *parent = nullptr);
    ~TFrmBG() override;

    bool hasPicture() const;
    QUrl webAddress() const { return m_web; }

private:
    std::unique_ptr<Ui::TFrmBG> ui;
    QUrl m_web;
};
