/*
 * Words the question asked before notes are deleted for good and returns whether the user agreed.
 * Both confirm functions turn down a count below 1, build a Question and pass it to the shared
 * asking step. That step prefers an installed presenter and otherwise runs a modal message box.
 */
#include "list/PermanentDelete.h"

#include <QMessageBox>
#include <QPushButton>

namespace {
// Built on first use and empty until set, so the message box is the default; setting an empty
// function brings the box back.
PermanentDelete::Presenter &presenter()
{
    static PermanentDelete::Presenter p;
    return p;
}
} // namespace

void PermanentDelete::setPresenter(Presenter p)
{
    presenter() = std::move(p);
}

PermanentDelete::Question PermanentDelete::question(int count, const std::optional<QString> &title)
{
    Question q;
    if (count == 1) {
        // The title matters only for a count of 1; without one the text reads “this note” inside
        // the quotation marks.
        q.message = QStringLiteral("Delete \u201C") + title.value_or(QStringLiteral("this note"))
            + QStringLiteral("\u201D permanently?");
        q.deleteButton = QStringLiteral("Delete");
    } else {
        q.message = QStringLiteral("Delete ") + QString::number(count) + QStringLiteral(" notes permanently?");
        q.deleteButton = QStringLiteral("Delete ") + QString::number(count) + QStringLiteral(" Notes");
    }
    q.informative = QStringLiteral("You can\u2019t undo this.");
    return q;
}

PermanentDelete::Question PermanentDelete::emptyTrashQuestion(int count)
{
    Question q;
    // A count of 1 gives "Permanently delete 1 note?", 3 gives "Permanently delete 3 notes?".
    q.message = QStringLiteral("Permanently delete ") + QString::number(count) + QStringLiteral(" note")
        + (count == 1 ? QString() : QStringLiteral("s")) + u'?';
    q.informative = QStringLiteral("This can't be undone.");
    q.deleteButton = QStringLiteral("Empty Trash");
    return q;
}

bool PermanentDelete::confirmEmptyTrash(int count, QWidget *parent)
{
    if (count < 1)
        return false;
    return ask(emptyTrashQuestion(count), parent);
}

bool PermanentDelete::confirm(int count, const std::optional<QString> &title, QWidget *parent)
{
    if (count < 1)
        return false;
    return ask(question(count, title), parent);
}

bool PermanentDelete::ask(const Question &q, QWidget *parent)
{
    if (presenter())
        return presenter()(q);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tobu"), q.message, QMessageBox::NoButton, parent);
    box.setInformativeText(q.informative);
    QPushButton *remove = box.addButton(q.deleteButton, QMessageBox::DestructiveRole);
    // An auto-default button would take Return while focused, overriding the default set below.
    remove->setAutoDefault(false);
    QPushButton *cancel = box.addButton(QMessageBox::Cancel);
    // Return cancels; only a deliberate press of the first button deletes.
    box.setDefaultButton(cancel);
    // Escape or closing the window counts as Cancel, so the result is false.
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == remove;
}
