/*
 * Shows the base types of one category at a time, the category being the text of the selected tab.
 * OpenList() and EditCategories() go through BuildTabs(), which refills the tab bar and lists the
 * first tab; a change of tab goes straight to showCategory(). The tab's text is the value searched
 * for in BType, while its data holds the key that LayoutName() uses.
 */
#include "UBType.h"

#include "UBTypeEdit.h"

#include "client/core/BaseTypeCategory.h"
#include "client/core/Captions.h"
#include "client/core/Prompts.h"
#include "client/core/ULanguageEdit.h"
#include "client/core/UVodAdoPublic.h"

#include <QAction>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

// The tabs as designed: the section gets them when it lacks their keys.
const QStringList DesignTabs = {QStringLiteral("品类"), QStringLiteral("品牌")};

} // namespace

ListWindowSetup TFrmBType::listSetup()
{
    ListWindowSetup setup;
    setup.name = QStringLiteral("FrmBType");
    setup.table = QStringLiteral("B_BaseType");
    setup.provider = QStringLiteral("DPSQL");
    setup.keyField = QStringLiteral("Aut_ID");
    setup.columns = {DataGrid::Column::of("TID", QStringLiteral("编号"), 100),
                     DataGrid::Column::of("TName", QStringLiteral("名称"), 180),
                     DataGrid::Column::of("TRemark", QStringLiteral("备注"), 300)};
    setup.filterPanel = false;
    // The cast holds only for a list that is a TFrmBType. Key and category are set before
    // Prompts::run() because the editor reads them when it is first shown.
    setup.editRow = [](TFrmBaseList &list, const QVariant &key) {
        auto &window = static_cast<TFrmBType &>(list);
        TFrmBTypeEdit editor(&window);
        editor.RecordKey = key.toLongLong();
        editor.CategoryName = window.category();
        Prompts::run(&editor);
    };
    return setup;
}

TFrmBType::TFrmBType(QWidget *parent)
    : TFrmBaseList(listSetup(), parent)
    , m_tabs(new QTabBar(this))
{
    m_tabs->setObjectName(QStringLiteral("bsSkinTabControl1"));
    m_tabs->setExpanding(false);
    topArea()->addWidget(m_tabs);
    connect(m_tabs, &QTabBar::currentChanged, this, [this] { showCategory(); });

    auto *ctrlF2 = new QAction(this);
    ctrlF2->setObjectName(QStringLiteral("ctrlF2"));
    ctrlF2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F2));
    ctrlF2->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(ctrlF2);
    connect(ctrlF2, &QAction::triggered, this, &TFrmBType::EditCategories);
}

QString TFrmBType::category() const
{
    return m_tabs->currentIndex() >= 0 ? m_tabs->tabText(m_tabs->currentIndex()) : QString();
}

QString TFrmBType::PrintTitle() const
{
    return windowTitle() + QStringLiteral("-->") + category();
}

void TFrmBType::OpenList()
{
    BuildTabs();
}

void TFrmBType::BuildTabs()
{
    {
        // Removing and adding tabs changes the current index; with signals on, such a change would
        // run showCategory() and reload the list. The blocker ends with the braces, and the list
        // is then loaded once.
        const QSignalBlocker quiet(m_tabs);
        while (m_tabs->count() > 0)
            m_tabs->removeTab(m_tabs->count() - 1);
        for (const QString &t : DesignTabs)
            m_tabs->addTab(t);
        if (golPub)
            client::ApplyTabCaptions(m_tabs, client::CategorySection, *golPub);
        m_tabs->setCurrentIndex(m_tabs->count() > 0 ? 0 : -1);
    }
    showCategory();
}

QString TFrmBType::LayoutName() const
{
    // Each category keeps its own columns, by its key, so renaming a column touches one tab only.
    const QString key = m_tabs->currentIndex() >= 0 ? m_tabs->tabData(m_tabs->currentIndex()).toString() : QString();
    // With a key K the name is "FrmBType.K"; a tab without a key, or no tab at all, falls back to
    // "FrmBType".
    return key.isEmpty() ? setup().name : setup().name + QLatin1Char('.') + key;
}

void TFrmBType::showCategory()
{
    SqlCondition condition;
    if (m_tabs->count() > 0) {
        condition.text = QStringLiteral("BType = ?");
        condition.params = {category()};
    }
    ReloadList(condition);
    SwitchLayout();
}

void TFrmBType::EditCategories()
{
    // The names live in this station's own caption file, as every other caption does: editing them
    // puts nothing of the shop's data at risk, so every operator may.
    if (!golPub)
        return;
    TFrmLanguageEdit editor(*golPub, client::CategorySection, this);
    Prompts::run(&editor);
    // Runs however the editor was closed, and goes back to the first tab.
    BuildTabs();
}
