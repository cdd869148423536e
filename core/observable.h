#pragma once

#include <QObject>
#include <QString>

// A 0/1 value shared between a check control and the controller; code reads it at every use.
class ObservableFlag : public QObject
{
    Q_OBJECT
public:
    explicit ObservableFlag(int value = 0, QObject *parent = nullptr);

    int get() const { return value_; }
    void set(int value);

signals:
    void changed(int value);

private:
    int value_;
};

// A text shared between an entry, label, slider or radio pair and the controller.
class ObservableText : public QObject
{
    Q_OBJECT
public:
    explicit ObservableText(const QString &value = {}, QObject *parent = nullptr);

    QString get() const { return value_; }
    void set(const QString &value);

signals:
    void changed(const QString &value);

private:
    QString value_;
};
