/*
 * Sets up the member list window on top of TFrmBaseList: listSetup describes the table, tree
 * groupings and row editor, and the constructor passes that to the base before adding a button for
 * batch card creation.
 */
#include "UBaseVIP.h"

#include "UBaseVIPCreate.h"
#include "UBaseVIPEdit.h"

#include "client/core/Prompts.h"

#include <QBoxLayout>
#include <QToolButton>

ListWindowSetup TFrmBaseVIP::listSetup()
{
    ListWindowSetup setup;
    setup.name = QStringLiteral("FrmBaseVIP");
    setup.table = QStringLiteral("P_VIP");
    setup.provider = QStringLiteral("DPSQL4");
    setup.keyField = QStringLiteral("Aut_ID");
    // Levels are category 0 of the base types, branches category 4.
    setup.treeModes = {TreeMode::valueList(QStringLiteral("VIPtype"), QStringLiteral("VIPtype")),
                       TreeMode::ofCategory(0, QStringLiteral("VIPClass")), TreeMode::ofCategory(4, QStringLiteral("EFD")),
                       TreeMode::valueList(QStringLiteral("VIPStatus"), QStringLiteral("VIPStatus"))};
    setup.editRow = [](TFrmBaseList &list, const QVariant &key) {
        TFrmBaseVIPEdit editor(&list);
        // The key has to be set before the run; an invalid one becomes 0 through toLongLong.
        editor.MemberKey = key.toLongLong();
        Prompts::run(&editor);
    };
    return setup;
}

TFrmBaseVIP::TFrmBaseVIP(QWidget *parent)
    : TFrmBaseList(listSetup(), parent)
{
    // The batch button sits in the button strip, after new.
    auto *create = new QToolButton(this);
    create->setObjectName(QStringLiteral("sptCreate"));
    create->setText(QStringLiteral("批量制卡"));
    auto *newButton = findChild<QToolButton *>(QStringLiteral("sptNew"));
    // Null when there is no sptNew button, or when its parent's layout is not a box layout.
    auto *strip = newButton && newButton->parentWidget() ? qobject_cast<QBoxLayout *>(newButton->parentWidget()->layout())
                                                         : nullptr;
    if (strip && strip->indexOf(newButton) >= 0) {
        strip->insertWidget(strip->indexOf(newButton) + 1, create);
        // Tab reaches it where it stands, after new, not after every other control.
        QWidget::setTabOrder(newButton, create);
    } else {
        // Without a usable strip the button still appears, in the top area.
        topArea()->addWidget(create);
    }
    connect(create, &QToolButton::clicked, this, &TFrmBaseVIP::CreateCards);
}

void TFrmBaseVIP::CreateCards()
{
    TFrmBaseVIPCreate window(this);
    Prompts::run(&window);
    // Reads the list again however the window was closed, so cards already created show up.
    RefreshList();
}
