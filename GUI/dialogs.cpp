// The toolkit's own modal choosers.
#include "dialogs.h"

#include <QColorDialog>
#include <QFileDialog>

QString NativeDialogs::chooseDirectory(QWidget *parent, const QString &start)
{
    return QFileDialog::getExistingDirectory(parent, QString(), start);
}

QString NativeDialogs::chooseSaveFile(QWidget *parent, const QString &title, const QString &start,
                                      const QStringList &filters, const QString &suffix)
{
    QFileDialog dialog(parent, title, start);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

QString NativeDialogs::chooseOpenFile(QWidget *parent, const QString &title, const QString &start,
                                      const QStringList &filters)
{
    return QFileDialog::getOpenFileName(parent, title, start, filters.join(QStringLiteral(";;")));
}

QColor NativeDialogs::chooseColor(QWidget *parent, const QString &title)
{
    return QColorDialog::getColor(Qt::white, parent, title);
}
