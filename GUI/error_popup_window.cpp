// The window of one error popup.
#include "error_popup_window.h"

#include "core/resource_path.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QIcon>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextLayout>

#include <algorithm>

namespace {

// The lines `text` takes when wrapped as the message area wraps it, `width` pixels wide.
int wrappedLines(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return std::max(lines, 1);
}

} // namespace

ErrorPopupWindow::ErrorPopupWindow(const QString &title, const QString &message,
                                   std::pair<int, int> pads, int widest, QWidget *parent)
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
    message_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    message_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    message_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: #f0f0ed; color: black; padding: %2px %1px; }")
            .arg(pads.first)
            .arg(pads.second));
    message_->document()->setDocumentMargin(0);
    message_->appendPlainText(message);
    message_->setReadOnly(true);

    dismiss_ = new QPushButton(QStringLiteral("Dismiss"), this);
    auto *grid = new QGridLayout(this);
    grid->setSizeConstraint(QLayout::SetFixedSize); // not resizable
    grid->addWidget(message_, 0, 1);
    grid->addWidget(dismiss_, 1, 1, Qt::AlignHCenter);

    // One line high and as many characters wide as the message has (wider when its characters
    // are wider); a message that would make the window wider than `widest` wraps within it
    // instead, at blanks where it can.
    const QFontMetrics metrics(message_->font());
    const int around = 2 * pads.first + 4;
    const QMargins margins = grid->contentsMargins();
    const int oneLine = metrics.horizontalAdvance(message);
    const int textWidth = std::min(
        std::max(metrics.horizontalAdvance(QLatin1Char('0')) * static_cast<int>(message.size()),
                 oneLine),
        widest - margins.left() - margins.right() - around);
    int lines = 1;
    if (textWidth < oneLine) {
        message_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        message_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        lines = wrappedLines(message, message_->font(), textWidth);
    } else {
        message_->setLineWrapMode(QPlainTextEdit::NoWrap);
    }
    message_->setFixedSize(textWidth + around, lines * metrics.lineSpacing() + 2 * pads.second + 4);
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
