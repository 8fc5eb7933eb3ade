/*
 * Defines two list windows, partners over B_VC and staff over B_Emp, which differ only in their
 * setup. Each constructor passes its static listSetup to the base list, which then has the
 * columns, the tree groupings and the callback that edits a row. That callback is editWith,
 * instantiated with the editor class that belongs to the table.
 */
#include "UBaseVC.h"

#include "UBaseEmpEdit.h"
#include "UBaseVCEdit.h"

#include "client/core/Prompts.h"

namespace {

// Groups the list by the entries of a named value list; column is the field it groups on.
TreeMode valueList(const char *list, const char *column)
{
    TreeMode m;
    m.source = TreeMode::ValueList;
    m.list = QLatin1String(list);
    m.column = QLatin1String(column);
    return m;
}

// Groups by the base-type category with this number, so list stays unset here just as category
// does in valueList.
TreeMode category(int number, const char *column)
{
    TreeMode m;
    m.source = TreeMode::Category;
    m.category = number;
    m.column = QLatin1String(column);
    return m;
}

// Works for an editor class that takes a parent and has RecordKey. The key goes in before the run
// because the first show loads the row, and the editor is destroyed when the modal run ends.
template<typename Editor>
void editWith(TFrmBaseList &list, const QVariant &key)
{
    Editor editor(&list);
    editor.RecordKey = key.toLongLong();
    Prompts::run(&editor);
}

} // namespace

ListWindowSetup TFrmBaseVC::listSetup()
{
    ListWindowSetup setup;
    setup.name = QStringLiteral("FrmBaseVC");
    setup.table = QStringLiteral("B_VC");
    setup.provider = QStringLiteral("DPSQL");
    // Fax, mail, messenger and the two account fields have no column; they are seen in the editor.
    setup.columns = {DataGrid::Column::of("VCID", QStringLiteral("编号"), 80),
                     DataGrid::Column::of("VCName", QStringLiteral("名称"), 180),
                     DataGrid::Column::of("VCType", QStringLiteral("单位类型"), 80),
                     DataGrid::Column::of("TypeName", QStringLiteral("单位类别"), 80),
                     DataGrid::Column::of("Man", QStringLiteral("联系人"), 80),
                     DataGrid::Column::of("Mobile", QStringLiteral("手机"), 110),
                     DataGrid::Column::of("Tel", QStringLiteral("电话"), 110),
                     DataGrid::Column::of("Address", QStringLiteral("地址"), 200),
                     DataGrid::Column::of("CreidMoney", QStringLiteral("信用额度"), 90)};
    // Partner classes are base-type category 3, the same entries as the goods units.
    setup.treeModes = {valueList("VCType", "VCType"), category(3, "TypeName")};
    // The instantiated function is stored in editRow as it is, without a wrapping lambda.
    setup.editRow = editWith<TFrmBaseVCEdit>;
    return setup;
}

TFrmBaseVC::TFrmBaseVC(QWidget *parent)
    : TFrmBaseList(listSetup(), parent)
{
}

ListWindowSetup TFrmBaseEmp::listSetup()
{
    ListWindowSetup setup;
    setup.name = QStringLiteral("FrmBaseEmp");
    setup.table = QStringLiteral("B_Emp");
    setup.provider = QStringLiteral("PBBL");
    // Marital state, birth date, home telephone, wage and remark have no column here; the editor
    // shows them.
    setup.columns = {DataGrid::Column::of("EID", QStringLiteral("编号"), 80),
                     DataGrid::Column::of("EName", QStringLiteral("姓名"), 100),
                     DataGrid::Column::of("EFD", QStringLiteral("所属分店"), 100),
                     DataGrid::Column::of("EDep", QStringLiteral("所属部门"), 100),
                     DataGrid::Column::of("EType", QStringLiteral("员工类型"), 90),
                     DataGrid::Column::of("Sex", QStringLiteral("性别"), 50),
                     DataGrid::Column::of("Tel", QStringLiteral("电话"), 110),
                     DataGrid::Column::of("Addr", QStringLiteral("地址"), 200)};
    // Every branch entry, whatever branch the station is limited to: the limit is the editor's.
    setup.treeModes = {category(4, "EFD"), category(8, "EDep"), category(5, "EType")};
    setup.editRow = editWith<TFrmBaseEmpEdit>;
    return setup;
}

TFrmBaseEmp::TFrmBaseEmp(QWidget *parent)
    : TFrmBaseList(listSetup(), parent)
{
}
