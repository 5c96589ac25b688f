#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The main window's one text prompt: a title, a field and two buttons, in front of the window
// until it is answered. It only asks; the window decides what the answer does.
class PromptSheet : public QDialog
{
    Q_OBJECT
public:
    explicit PromptSheet(QWidget *parent);

    // `fieldPrompt` says what the field wants while it is empty ("Name", a web address).
    void present(const QString &title, const QString &confirmTitle, const QString &text,
                 const QString &fieldPrompt = QStringLiteral("Name"));
    QLineEdit *field() const { return m_field; }
    QPushButton *confirmButton() const { return m_confirm; }
    QString title() const;

signals:
    void confirmed(const QString &text);
    void cancelled();

private:
    QLabel *m_title;
    QLineEdit *m_field;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
    bool m_answered = false;
};
