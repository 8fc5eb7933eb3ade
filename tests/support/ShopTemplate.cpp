/*
 * Gives a test its own copy of the built shop database template to change.
 */
#include "ShopTemplate.h"

#include <QDir>
#include <QFile>

QString shopTemplatePath()
{
    return QStringLiteral(QM_APP_DIR "/template/QMTemplate");
}

QString copyShopTemplate(const QString &folder, const QString &fileName)
{
    const QString target = QDir(folder).filePath(fileName);
    // QFile::copy() does not overwrite, so an earlier copy has to go first.
    QFile::remove(target);
    if (!QFile::copy(shopTemplatePath(), target))
        return {};
    // The copy takes over the template's permissions, which may be read-only.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}
