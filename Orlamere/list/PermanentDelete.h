#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// The one question before notes are deleted for good. It only asks; the caller deletes.
class PermanentDelete
{
public:
    struct Question
    {
        QString message;
        QString informative;
        QString deleteButton;
    };
    // The wording for `count` notes; `title` names the one note when there is exactly one.
    static Question question(int count, const std::optional<QString> &title);

    // Asks modally over `parent`; false without asking when count is below 1.
    static bool confirm(int count, const std::optional<QString> &title, QWidget *parent = nullptr);

    // Emptying the Trash: the same question's form, titled with the number of notes it deletes.
    static Question emptyTrashQuestion(int count);
    static bool confirmEmptyTrash(int count, QWidget *parent = nullptr);

    // Tests answer in place of the user.
    using Presenter = std::function<bool(const Question &)>;
    static void setPresenter(Presenter presenter);

private:
    static bool ask(const Question &q, QWidget *parent);
};
