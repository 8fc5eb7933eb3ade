#include "UBaseVIP.h"

#include "UBaseVIPCreate.h"
#include "UBaseVIPEdit.h"

#include "client/core/Prompts.h"

#include <QBoxLayout>
#include <QToolButton>

namespace {

TreeMode valueList(const char *list, const char *column)
{
    TreeMode m;
    m.source = TreeMode::ValueList;
    m.list = QLatin1String(list);
    m.column = QLatin1String(column);
    return m;
}

TreeMode category(int number, const char *column)
{
    TreeMode m;
    m.source = TreeMode::Category;
    m.category = number;
    m.column = QLatin1String(column);
    return m;
}

} // namespace

ListWindowSetup TFrmBaseVIP::listSetup()
{
    ListWindowSetup setup;
    setup.name = QStringLiteral("FrmBaseVIP");
    setup.table = QStringLiteral("P_VIP");
    setup.provider = QStringLiteral("DPSQL4");
    setup.keyField = QStringLiteral("Aut_ID");
    // Levels are category 0 of the base types, branches category 4.
    setup.treeModes = {valueList("VIPtype", "VIPtype"), category(0, "VIPClass"), category(4, "EFD"),
                      valueList("VIPStatus", "VIPStatus")};
    setup.editRow = [](TFrmBaseList &list, const QVariant &key) {
        TFrmBaseVIPEdit editor(&list);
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
    auto *strip = newButton && newButton->parentWidget() ? qobject_cast<QBoxLayout *>(newButton->parentWidget()->layout())
                                                         : nullptr;
    if (strip && strip->indexOf(newButton) >= 0)
        strip->insertWidget(strip->indexOf(newButton) + 1, create);
    else
        topArea()->addWidget(create);
    connect(create, &QToolButton::clicked, this, &TFrmBaseVIP::CreateCards);
}

void TFrmBaseVIP::CreateCards()
{
    TFrmBaseVIPCreate window(this);
    Prompts::run(&window);
    RefreshList();
}
