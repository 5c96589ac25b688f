/*
 * Keeps a listing's ids apart from its rows, so size and order are known at once while a row can
 * wait for its first read. Copies point at the same data, so a row made through one is there for
 * the others. The two feed functions at the end are plain defaults that wrap the finished rows of
 * filtered().
 */
#include "base/NoteRowList.h"

NoteRowList::NoteRowList(const QList<NoteRow> &rows) : d(std::make_shared<Data>())
{
    d->ids.reserve(rows.size());
    d->made.reserve(size_t(rows.size()));
    for (const NoteRow &r : rows) {
        d->ids.append(r.id);
        d->made.push_back(std::make_unique<NoteRow>(r));
    }
}

NoteRowList::NoteRowList(QList<QUuid> ids, Maker make) : d(std::make_shared<Data>())
{
    // Sized before the move below empties the ids: each id needs its slot, as at() fills slots but
    // adds none.
    d->made.resize(size_t(ids.size()));
    d->ids = std::move(ids);
    d->make = std::move(make);
}

const QList<QUuid> &NoteRowList::ids() const
{
    static const QList<QUuid> none;
    return d ? d->ids : none;
}

const NoteRow &NoteRowList::at(qsizetype i) const
{
    // Needs a position below size(); a default-made list has no data to read here.
    std::unique_ptr<NoteRow> &row = d->made.at(size_t(i));
    if (!row)
        row = std::make_unique<NoteRow>(d->make(i));
    return *row;
}

QList<NoteRow> NoteRowList::toList() const
{
    QList<NoteRow> out;
    out.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        out.append(at(i));
    return out;
}

NoteRowList LibraryFeed::listed(const SidebarItem &item, const QString &search, SortOrder sort,
                                const std::optional<QString> &scope)
{
    return filtered(item, search, sort, scope);
}

NoteRowList LibraryFeed::listedAtOnce(const SidebarItem &item, const QString &search, SortOrder sort,
                                      const std::optional<QString> &scope)
{
    return listed(item, search, sort, scope);
}
