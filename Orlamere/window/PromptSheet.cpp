/*
 * Asks the user for one line of text in a window-modal dialog and reports the answer through
 * signals. The constructor builds the widgets once and sends both buttons through accept and
 * reject, so the finished handler is the one place where a result becomes confirmed or cancelled.
 * Each call to present() refills the same widgets, and m_answered, cleared there and set on
 * finishing, limits each showing to one answer.
 */
#include "window/PromptSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/UiFont.h"

PromptSheet::PromptSheet(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("promptSheet"));
    setWindowModality(Qt::WindowModal);
    setModal(true);
    setMinimumWidth(320);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(12);
    m_title = new QLabel(this);
    m_title->setFont(uiFont(14, QFont::DemiBold));
    m_field = new QLineEdit(this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_confirm = new QPushButton(this);
    m_confirm->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    layout->addWidget(m_title);
    layout->addWidget(m_field);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
    connect(this, &QDialog::finished, this, [this](int result) {
        // Every way out (a button, Escape, the window closing) answers once.
        if (m_answered)
            return;
        // Set before the signals go out: a slot that calls present() again clears the flag for its
        // new question, and nothing here sets it back afterwards.
        m_answered = true;
        // The keyboard goes back to the window the sheet belongs to, with or without a window
        // manager to hand it back.
        if (QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr)
            owner->activateWindow();
        if (result == QDialog::Accepted)
            emit confirmed(m_field->text());
        else
            emit cancelled();
    });
}

QString PromptSheet::title() const
{
    return m_title->text();
}

void PromptSheet::present(const QString &title, const QString &confirmTitle, const QString &text,
                          const QString &fieldPrompt)
{
    // Left true from the question before, this would make the finished handler return early, and
    // neither signal would be sent.
    m_answered = false;
    m_field->setPlaceholderText(fieldPrompt);
    m_field->setAccessibleName(fieldPrompt);
    setWindowTitle(title);
    m_title->setText(title);
    m_confirm->setText(confirmTitle);
    m_field->setText(text);
    m_field->selectAll();
    // Returns at once without waiting for the user, so the answer comes only through the signals.
    open();
    m_field->setFocus(Qt::OtherFocusReason);
}
