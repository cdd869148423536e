#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

// The window of one error popup: a one-line message and "Dismiss". Closing it in any way,
// the close control included, reports closed().
class ErrorPopupWindow : public QWidget
{
    Q_OBJECT
public:
    ErrorPopupWindow(const QString &title, const QString &message, std::pair<int, int> pads,
                     QWidget *parent);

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
