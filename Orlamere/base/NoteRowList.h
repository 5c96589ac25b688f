#pragma once

#include <QList>
#include <QUuid>
#include <functional>
#include <memory>
#include <vector>

#include "base/LibraryFeed.h"

// A listed run of notes whose rows are made when first read. A search can list every note of a
// large library while the list shows a screenful, so the list holds the notes in their ranked
// order and makes a row (card, size) only for what it draws or is asked about. Copies
// share the rows made so far. Main thread only.
class NoteRowList
{
public:
    // Makes the row at a position; called at most once per position.
    using Maker = std::function<NoteRow(qsizetype)>;

    NoteRowList() = default;
    // Rows made already, as a feed of its own gives them.
    NoteRowList(const QList<NoteRow> &rows); // NOLINT: a list of rows is one
    NoteRowList(QList<QUuid> ids, Maker make);

    qsizetype size() const { return d ? d->ids.size() : 0; }
    bool isEmpty() const { return size() == 0; }
    const QUuid &id(qsizetype i) const { return d->ids.at(i); }
    const QList<QUuid> &ids() const;
    const NoteRow &at(qsizetype i) const;
    QList<NoteRow> toList() const;
    // A search's listing made of name matches alone while the index ranks the text: the full
    // answer is listed once it has.
    bool textPending() const { return d && d->textPending; }
    void setTextPending(bool pending) { d->textPending = pending; }

private:
    struct Data
    {
        QList<QUuid> ids;
        Maker make;
        std::vector<std::unique_ptr<NoteRow>> made;
        bool textPending = false;
    };
    std::shared_ptr<Data> d;
};
