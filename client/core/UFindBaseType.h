#pragma once

#include "UBase.h"

#include <memory>

namespace Ui { class TFrmFindBaseType; }
class QListWidget;
class QListWidgetItem;
class QLineEdit;

// The base-type picker: the entries of one category in a check list of two columns. A click
// ticks an entry (with SingleChoice: that entry alone); OK answers the ticked entries in list order
// joined by ";". A double-click confirms at once with SingleChoice.
class TFrmFindBaseType : public TFrmBase
{
    Q_OBJECT
public:
    explicit TFrmFindBaseType(QWidget *parent = nullptr);
    ~TFrmFindBaseType() override;

    // Inputs, set before the window is shown.
    QString CategoryKey;         // the category's key in the caption file, e.g. "bsSkinTabControl19"
    bool SingleChoice = false;

    bool Accepted = false;
    QString PickedValue;

    QListWidget *entries() const;
    QLineEdit *findBox() const;

    void EntryClicked(QListWidgetItem *item);
    void Find();
    void Confirm();
    QStringList ticked() const;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fill();
    void clearTicks();
    void layoutColumns();

    std::unique_ptr<Ui::TFrmFindBaseType> ui;
    QWidget *m_listViewport = nullptr;
    bool m_shown = false;
};
