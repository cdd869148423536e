// Where the data files (logo, icon, help images) are looked up.
#include "resource_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef VELMARA_DATA_INSTALL_DIR
// Looks for a data file in folders placed relative to the program, so the directory it was started
// from matters only for the fallback. The first folder that has the file wins: a copy in resources
// hides an installed one.
#define VELMARA_DATA_INSTALL_DIR "share/velmara-sensor-gui"
#endif

QString resource_path(const QString &relative_path)
{
    const QDir programDir(QCoreApplication::applicationDirPath());
    const QStringList candidates{
        programDir.filePath(QStringLiteral("resources")),
        programDir.filePath(QStringLiteral("../") + QStringLiteral(VELMARA_DATA_INSTALL_DIR)),
    };
    for (const QString &dir : candidates) {
        const QString path = QDir(dir).filePath(relative_path);
        // cleanPath folds the "../" of the second candidate, so bin/../share becomes share.
        if (QFileInfo::exists(path))
            return QDir::cleanPath(path);
    }
    return QDir::current().absoluteFilePath(relative_path);
}
