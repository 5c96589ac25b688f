#pragma once

#include <QDialog>

#include "agents/api/AgentRelay.h"

class QLabel;
class QLineEdit;
class QPushButton;

// An agent's question answered in the window: what the notification showed (who asks, about
// which to-do, the question) and a field for the answer. Opened from the notification where the
// desktop's notification server has no reply field. It only asks; `answered` carries the text.
class QuestionAnswerSheet : public QDialog
{
    Q_OBJECT
public:
    QuestionAnswerSheet(const AgentRelay::Question &question, QWidget *parent);

    const AgentRelay::Question &question() const { return m_question; }
    QLineEdit *field() const { return m_field; }
    QPushButton *sendButton() const { return m_send; }

signals:
    void answered(const QString &questionID, const QString &text);

private:
    AgentRelay::Question m_question;
    QLineEdit *m_field;
    QPushButton *m_send;
};
