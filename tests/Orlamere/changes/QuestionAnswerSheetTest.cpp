// The window's field for an agent's question, where the notification couldn't take a reply: it
// shows what the notification showed and sends only a real answer.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "changes/QuestionAnswerSheet.h"

TEST(QuestionAnswerSheet, ShowsTheQuestionAndSendsOnlyARealAnswer)
{
    AgentRelay::Question q;
    q.id = QStringLiteral("0F6E8F1C-1B7A-4C55-9A0E-3F1C2B9D8E7A|deploy");
    q.agent = QStringLiteral("claude");
    // The tags are there to show that the label prints them literally.
    q.task = QStringLiteral("deploy <b>now</b>");
    q.noteTitle = QStringLiteral("Plan");
    q.question = QStringLiteral("Which server?");
    QWidget window;
    auto *sheet = new QuestionAnswerSheet(q, &window);
    // Turns null when the sheet is destroyed, so the last check never touches a dead pointer.
    const QPointer<QuestionAnswerSheet> alive(sheet);
    QSignalSpy answered(sheet, &QuestionAnswerSheet::answered);
    // Returns without waiting for an answer, so the test can go on and play the user.
    sheet->open();
    EXPECT_EQ(sheet->findChild<QLabel *>("questionTitle")->text(), "claude needs you");
    EXPECT_EQ(sheet->findChild<QLabel *>("questionTask")->text(), "deploy <b>now</b> \u00b7 Plan");
    EXPECT_EQ(sheet->findChild<QLabel *>("questionTask")->textFormat(), Qt::PlainText)
        << "an agent's text is no markup";
    EXPECT_EQ(sheet->findChild<QLabel *>("questionText")->text(), "Which server?");
    EXPECT_EQ(sheet->field()->placeholderText(), "Your answer");

    sheet->field()->setText(" \t ");
    // Spaces and tabs alone leave the button disabled, yet the blanks around a real answer are
    // kept when it is sent.
    EXPECT_FALSE(sheet->sendButton()->isEnabled()) << "blanks are no answer";
    sheet->field()->setText(" the new one ");
    ASSERT_TRUE(sheet->sendButton()->isEnabled());
    sheet->sendButton()->click();
    // One click gives exactly one answer, carrying the question's id first and then the text.
    ASSERT_EQ(answered.size(), 1);
    EXPECT_EQ(answered.first().at(0).toString(), q.id);
    EXPECT_EQ(answered.first().at(1).toString(), " the new one ") << "as typed: the relay keeps it so";
    // No event loop runs here, so the sheet's deferred deletion has to be delivered by hand before
    // checking that it is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive) << "answered, it goes";
}
