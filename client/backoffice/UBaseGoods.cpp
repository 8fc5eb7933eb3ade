/*
 * Sets up the B_Goods list window, whose constructor hands the setup to the base list, and opens
 * the item editor for a row.
 */
#include "UBaseGoods.h"

#include "UBaseGoodsEdit.h"

#include "client/core/Prompts.h"
#include "client/core/UFindList.h"

ListWindowSetup TFrmBaseGoods::listSetup()
{
    ListWindowSetup setup;
    setup.name = QStringLiteral("FrmBaseGoods");
    setup.table = QStringLiteral("B_Goods");
    setup.provider = QStringLiteral("PBBL");
    setup.keyField = QStringLiteral("AG_ID");
    // The goods picker lists the same columns.
    const PickerSetup picker = TFrmFindGoods::pickerSetup();
    setup.columns = picker.columns;
    setup.treeModes = picker.treeModes;
    // RecordKey must be set before the run, since the first show loads the row.
    setup.editRow = [](TFrmBaseList &list, const QVariant &key) {
        TFrmBaseGoodsEdit editor(&list);
        editor.RecordKey = key.toLongLong();
        Prompts::run(&editor);
    };
    return setup;
}

TFrmBaseGoods::TFrmBaseGoods(QWidget *parent)
    : TFrmBaseList(listSetup(), parent)
{
}
