#pragma once

#include <QString>

class QDialog;
class QLabel;
class QLineEdit;

// What every broker dialog asks for alike: where the broker is and how to log in, and the line
// that says why a choice cannot be used.
struct BrokerFields
{
    QLineEdit *url = nullptr;
    QLineEdit *ca_file = nullptr;
    QLineEdit *password_file = nullptr;
    QLabel *problem = nullptr; // hidden until there is one
};
BrokerFields broker_fields(QDialog *dialog, const QString &url, const QString &ca_file,
                           const QString &password_file);

// A dialog's text field, named for tests and with what it holds when left empty.
QLineEdit *dialog_entry(QDialog *dialog, const QString &name, const QString &text,
                        const QString &placeholder);
