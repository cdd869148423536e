#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

// The window of one error popup: the message on one line, or wrapped when one line would make
// the window wider than `widest`, and "Dismiss". Closing it in any way, the close control
// included, reports closed().
class ErrorPopupWindow : public QWidget
{
    Q_OBJECT
public:
    ErrorPopupWindow(const QString &title, const QString &message, std::pair<int, int> pads,
                     int widest, QWidget *parent);

    QPlainTextEdit *messageArea() const { return message_; }
    QString message() const;
    QPushButton *dismissButton() const { return dismiss_; }

signals:
    void closed(QWidget *popup);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QPlainTextEdit *message_;
    QPushButton *dismiss_;
};
