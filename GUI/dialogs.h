#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// The modal choosers the application opens. Tests put answers of their own in their place.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // An empty text when the user cancels.
    virtual QString chooseDirectory(QWidget *parent, const QString &start) = 0;
    // `filters` in order, e.g. "PNG Image (.png) (*.png)"; `suffix` is added to a bare name.
    virtual QString chooseSaveFile(QWidget *parent, const QString &title, const QString &start,
                                   const QStringList &filters, const QString &suffix) = 0;
    // An existing file to read; an empty text when the user cancels.
    virtual QString chooseOpenFile(QWidget *parent, const QString &title, const QString &start,
                                   const QStringList &filters) = 0;
    // An invalid colour when the user cancels.
    virtual QColor chooseColor(QWidget *parent, const QString &title) = 0;
    // A short text typed by the user (Enter ends it, Shift+Enter starts a new line); nothing
    // when the user cancels.
    virtual std::optional<QString> askText(QWidget *parent, const QString &title,
                                           const QString &label) = 0;
};

// The toolkit's own choosers.
class NativeDialogs : public Dialogs
{
public:
    QString chooseDirectory(QWidget *parent, const QString &start) override;
    QString chooseSaveFile(QWidget *parent, const QString &title, const QString &start,
                           const QStringList &filters, const QString &suffix) override;
    QString chooseOpenFile(QWidget *parent, const QString &title, const QString &start,
                           const QStringList &filters) override;
    QColor chooseColor(QWidget *parent, const QString &title) override;
    std::optional<QString> askText(QWidget *parent, const QString &title,
                                   const QString &label) override;
};
