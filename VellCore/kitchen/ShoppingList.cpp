/*
 * Decides which notes are shopping lists and takes the text of their items apart. A note qualifies
 * by one of a fixed set of tags, looked up either in the note's own tags or in those parsed from a
 * raw body. `split` cuts typed text into items, while `parts` and `itemText` cut one item at the
 * first source separator.
 */
#include "kitchen/ShoppingList.h"

#include <algorithm>

#include "kitchen/KitchenText.h"
#include "notes/Note.h"
#include "notes/TagParser.h"
#include "platform/TextCase.h"
#include "store/NoteStore.h"

namespace {

bool anyShoppingTag(const QStringList &tags)
{
    // Only the note's tag is lowercased, so the words in `tags` must be lowercase to match.
    for (const QString &tag : tags)
        if (ShoppingList::tags().contains(TextCase::lower(tag)))
            return true;
    return false;
}

} // namespace

const QStringList &ShoppingList::tags()
{
    static const QStringList words{"shopping",      "groceries", "grocery",          "shoppinglist", "einkauf",
                                   "einkaufsliste", "compras",   "lista de compras", "mercado",      "supermercado"};
    return words;
}

bool ShoppingList::isShoppingList(const Note &note)
{
    return anyShoppingTag(note.tags());
}

bool ShoppingList::isShoppingList(const QString &body)
{
    // A body without "#" is answered without running the tag parser.
    return body.contains(u'#') && anyShoppingTag(TagParser::tags(body));
}

QString ShoppingList::newNoteText()
{
    return QStringLiteral("# Shopping List\n\n#shopping\n\n");
}

QStringList ShoppingList::split(QStringView text)
{
    QStringList items;
    QString current;
    int depth = 0;
    const auto end = [&] {
        const QString t = KitchenText::trimmed(current);
        if (!t.isEmpty())
            items.append(t);
        current.clear();
    };
    for (const QChar c : text) {
        if (c == u'(' || c == u'[') {
            ++depth;
            current += c;
        } else if (c == u')' || c == u']') {
            // A stray closing bracket can't push the depth below 0, where later commas would no
            // longer split.
            depth = std::max(0, depth - 1);
            current += c;
        } else if (c == u'\n') {
            // A newline splits even inside brackets, so an unclosed one affects only its own line.
            depth = 0;
            end();
        } else if ((c == u',' || c == u';') && depth == 0) {
            // Commas inside brackets belong to the item: "eggs, flour (fine, white); milk" gives
            // three items.
            end();
        } else {
            current += c;
        }
    }
    end();
    return items;
}

ShoppingList::Parts ShoppingList::parts(const QString &text)
{
    const qsizetype at = text.indexOf(sourceSeparator);
    if (at < 0)
        return {Ingredient::parsing(text), std::nullopt};
    // A separator at the very end gives an empty source, not a missing one.
    return {Ingredient::parsing(QStringView(text).left(at)), text.mid(at + sourceSeparator.size())};
}

QString ShoppingList::itemText(const QString &text)
{
    const qsizetype at = text.indexOf(sourceSeparator);
    return at < 0 ? text : text.left(at);
}

QList<Note> ShoppingList::shoppingLists(const NoteStore &store)
{
    QList<Note> lists;
    for (const Note &note : store.notes())
        if (note.isActive() && isShoppingList(note))
            lists.append(note);
    // Newest first; the stable sort keeps lists with equal dates in the store's order.
    std::stable_sort(lists.begin(), lists.end(),
                     [](const Note &a, const Note &b) { return a.modified() > b.modified(); });
    return lists;
}
