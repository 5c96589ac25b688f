/*
 * Lays out a question with a field for the answer and hands a non-blank answer on through
 * `answered`. Send follows the field's text, while Cancel closes the dialog without emitting that
 * signal.
 */
#include "changes/QuestionAnswerSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/UiFont.h"

QuestionAnswerSheet::QuestionAnswerSheet(const AgentRelay::Question &question, QWidget *parent)
    : QDialog(parent)
    , m_question(question)
{
    setObjectName(QStringLiteral("questionAnswerSheet"));
    // The sheet deletes itself once closed, so it has to be created with new, and whoever keeps a
    // pointer must expect it to go.
    setAttribute(Qt::WA_DeleteOnClose);
    // The notification's own words: the agent, then the to-do and its note, then the question.
    const QString title = question.agent + QStringLiteral(" needs you");
    setWindowTitle(title);
    setMinimumWidth(380);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(8);
    auto *heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("questionTitle"));
    heading->setFont(uiFont(14, QFont::DemiBold));
    heading->setTextFormat(Qt::PlainText);
    // The to-do and the note's title with a dot between them, or the to-do alone when the title is
    // empty, so that no dot is left hanging.
    auto *about = new QLabel(
        question.noteTitle.isEmpty() ? question.task : question.task + QStringLiteral(" \u00b7 ") + question.noteTitle,
        this);
    about->setObjectName(QStringLiteral("questionTask"));
    about->setTextFormat(Qt::PlainText);
    about->setWordWrap(true);
    about->setForegroundRole(QPalette::PlaceholderText);
    auto *asked = new QLabel(question.question, this);
    asked->setObjectName(QStringLiteral("questionText"));
    asked->setTextFormat(Qt::PlainText);
    asked->setWordWrap(true);
    asked->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Your answer"));
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_send = new QPushButton(QStringLiteral("Send"), this);
    m_send->setDefault(true);
    // The field starts empty and textChanged doesn't fire until its text changes, so the button
    // has to start disabled by hand.
    m_send->setEnabled(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(m_send);
    layout->addWidget(heading);
    layout->addWidget(about);
    layout->addSpacing(4);
    layout->addWidget(asked);
    layout->addSpacing(4);
    layout->addWidget(m_field);
    layout->addLayout(buttons);
    // Blanks are no answer: the relay would drop them, so they aren't sent.
    connect(m_field, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_send->setEnabled(!text.trimmed().isEmpty()); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Tests the text again instead of relying on the button's state. The blank test trims, but the
    // answer goes out as typed, outer spaces included. It is emitted before accept(), which closes
    // the sheet and so sets off its deletion.
    connect(m_send, &QPushButton::clicked, this, [this] {
        if (m_field->text().trimmed().isEmpty())
            return;
        emit answered(m_question.id, m_field->text());
        accept();
    });
}
