// The toolkit's own modal choosers.
#include "dialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QPlainTextEdit>

namespace {

// Enter accepts a text dialog's note as in a one-line field; Shift+Enter keeps a new line.
class EnterAccepts : public QObject
{
public:
    // The dialog is also the filter's parent, so Qt deletes the filter along with it and `dialog_`
    // needs no check.
    explicit EnterAccepts(QDialog *dialog)
        : QObject(dialog)
        , dialog_(dialog)
    {}

protected:
    // Returning true ends the event here, so the editor never sees the accepting Enter and adds no
    // line break to the text.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Qt reports the main key as Key_Return and the keypad's as Key_Enter; both accept the
            // dialog.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                !(key->modifiers() & Qt::ShiftModifier)) {
                dialog_->accept();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QDialog *dialog_;
};

} // namespace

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
    // The list is checked as well because first() on an empty list is undefined.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

QString NativeDialogs::chooseOpenFile(QWidget *parent, const QString &title, const QString &start,
                                      const QStringList &filters)
{
    // The static call takes a single string, in which two semicolons part the filters; the save
    // dialog takes the list as it is.
    return QFileDialog::getOpenFileName(parent, title, start, filters.join(QStringLiteral(";;")));
}

QColor NativeDialogs::chooseColor(QWidget *parent, const QString &title)
{
    // White is only the colour selected at the start; a cancel does not return it.
    return QColorDialog::getColor(Qt::white, parent, title);
}

std::optional<QString> NativeDialogs::askText(QWidget *parent, const QString &title,
                                              const QString &label)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    // This option makes the input field a QPlainTextEdit, so it must be set before the search for
    // one below.
    dialog.setOption(QInputDialog::UsePlainTextEditForTextInput);
    if (auto *edit = dialog.findChild<QPlainTextEdit *>())
        edit->installEventFilter(new EnterAccepts(&dialog));
    // An accepted but empty text comes back as an empty string, which callers can tell from the
    // nullopt of a cancel.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}
