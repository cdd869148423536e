// The fields the broker dialogs share.
#include "broker_fields.h"

#include "core/broker_address.h"
#include "core/constants.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>

// Builds the text fields the broker dialogs have in common and the line for their errors. Each
// field goes through dialog_entry, with an object name and a placeholder. The dialog is the parent
// of them all and deletes them, so the pointers handed back are good only as long as it lives; the
// caller still has to lay them out.
QLineEdit *dialog_entry(QDialog *dialog, const QString &name, const QString &text,
                        const QString &placeholder)
{
    auto *line = new QLineEdit(text, dialog);
    line->setObjectName(name);
    line->setPlaceholderText(placeholder);
    line->setMinimumWidth(360);
    return line;
}

BrokerFields broker_fields(QDialog *dialog, const QString &url, const QString &ca_file,
                           const QString &password_file)
{
    BrokerFields fields;
    fields.url = dialog_entry(dialog, QStringLiteral("url"), url,
                              QStringLiteral("mqtt://[USER@]HOST[:PORT][/PREFIX]"));
    fields.ca_file = dialog_entry(dialog, QStringLiteral("ca_file"), ca_file,
                                  QStringLiteral("the system's certificates (mqtts:// only)"));
    fields.password_file = dialog_entry(dialog, QStringLiteral("password_file"), password_file,
                                        QStringLiteral("none, or %1 in the environment")
                                            .arg(QString::fromLatin1(MQTT_PASSWORD_VARIABLE)));
    fields.problem = new QLabel(dialog);
    fields.problem->setObjectName(QStringLiteral("problem"));
    fields.problem->setWordWrap(true);
    fields.problem->setStyleSheet(QStringLiteral("color: %1;").arg(ALARM_RED));
    // Hidden explicitly, so it stays hidden when the dialog opens, until the caller has a problem
    // to show.
    fields.problem->hide();
    return fields;
}
