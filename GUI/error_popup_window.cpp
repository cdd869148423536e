// The window of one error popup.
#include "error_popup_window.h"

#include "core/resource_path.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QIcon>
#include <QPlainTextEdit>
#include <QPushButton>

ErrorPopupWindow::ErrorPopupWindow(const QString &title, const QString &message,
                                   std::pair<int, int> pads, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(title);
    setWindowIcon(QIcon(resource_path(QStringLiteral("Corvane-Logo.ico"))));

    message_ = new QPlainTextEdit(this);
    message_->setObjectName(QStringLiteral("message"));
    message_->setAccessibleName(title);
    message_->setFrameShape(QFrame::NoFrame);
    message_->setLineWrapMode(QPlainTextEdit::NoWrap);
    message_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    message_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    message_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: #f0f0ed; color: black; padding: %2px %1px; }")
            .arg(pads.first)
            .arg(pads.second));
    message_->document()->setDocumentMargin(0);
    message_->appendPlainText(message);
    message_->setReadOnly(true);
    // One line high and as many characters wide as the message has.
    const QFontMetrics metrics(message_->font());
    const int chars = static_cast<int>(message.size());
    message_->setFixedSize(metrics.horizontalAdvance(QLatin1Char('0')) * chars + 2 * pads.first + 4,
                           metrics.lineSpacing() + 2 * pads.second + 4);

    dismiss_ = new QPushButton(QStringLiteral("Dismiss"), this);

    auto *grid = new QGridLayout(this);
    grid->setSizeConstraint(QLayout::SetFixedSize); // not resizable
    grid->addWidget(message_, 0, 1);
    grid->addWidget(dismiss_, 1, 1, Qt::AlignHCenter);
}

void ErrorPopupWindow::closeEvent(QCloseEvent *event)
{
    emit closed(this);
    event->accept();
}

QString ErrorPopupWindow::message() const
{
    return message_->toPlainText();
}
