#include "Pickers.h"

#include "Prompts.h"
#include "UFindBaseType.h"
#include "UFindList.h"

namespace client {

QString PickGoods(QWidget *parent)
{
    TFrmFindGoods picker(parent);
    Prompts::run(&picker);
    return picker.Accepted ? picker.PickedValue : QString();
}

QString PickEmployee(QWidget *parent)
{
    TFrmFindEmp picker(parent);
    Prompts::run(&picker);
    return picker.Accepted ? picker.PickedValue : QString();
}

QString PickBaseTypes(const QString &categoryKey, bool singleChoice, QWidget *parent)
{
    TFrmFindBaseType picker(parent);
    picker.CategoryKey = categoryKey;
    picker.SingleChoice = singleChoice;
    Prompts::run(&picker);
    return picker.Accepted ? picker.PickedValue : QString();
}

} // namespace client
