/*
 * Maps symbol names to the drawings that stand for them. Two fixed lists, the set's own drawings
 * and the names that borrow one, are merged on first use into a single hash that drawing(), has(),
 * orElse() and names() all read. drawings() goes back to the first list alone, because borrowed
 * names have no file. For example, "tag" borrows "number": names() holds both, drawings() only
 * "number". Nothing changes after the first build, so the returned references stay valid and
 * constant.
 */
#include "theme/SymbolSet.h"

#include <QHash>

#include <algorithm>

namespace {

// Each a file "resources/icons/<name>.svg".
const char16_t *const ownDrawings[] = {
    u"archivebox",
    u"arrow.down",
    u"arrow.right.doc.on.clipboard",
    u"arrow.right.to.line",
    u"arrow.triangle.2.circlepath",
    u"arrow.turn.down.right",
    u"arrow.up",
    u"arrow.up.arrow.down",
    u"arrow.up.forward.app",
    u"arrow.uturn.backward",
    u"arrowshape.turn.up.left.fill",
    u"basket",
    u"bell",
    u"bell.fill",
    u"birthday.cake",
    u"bold",
    u"bolt",
    u"bolt.fill",
    u"book",
    u"books.vertical",
    u"calendar",
    u"calendar.badge.clock",
    u"carrot",
    u"cart",
    u"checklist",
    u"checkmark",
    u"checkmark.circle",
    u"checkmark.circle.fill",
    u"checkmark.icloud",
    u"checkmark.seal.fill",
    u"checkmark.square.fill",
    u"chevron.backward",
    u"chevron.down",
    u"chevron.left",
    u"chevron.left.forwardslash.chevron.right",
    u"chevron.right",
    u"circle",
    u"circle.dashed",
    u"circle.fill",
    u"clock",
    u"command",
    u"curlybraces",
    u"doc.text",
    u"drop",
    u"ellipsis",
    u"ellipsis.circle",
    u"exclamationmark.bubble",
    u"exclamationmark.bubble.fill",
    u"exclamationmark.icloud",
    u"exclamationmark.triangle",
    u"exclamationmark.triangle.fill",
    u"eye",
    u"fish",
    u"flag",
    u"folder",
    u"folder.fill",
    u"folder.fill.badge.person.crop",
    u"fork.knife",
    u"gearshape",
    u"globe",
    u"hands.and.sparkles",
    u"highlighter",
    u"hourglass",
    u"house",
    u"icloud",
    u"icloud.and.arrow.up",
    u"info.circle",
    u"italic",
    u"keyboard",
    u"leaf",
    u"link",
    u"list.bullet",
    u"lock",
    u"lock.fill",
    u"macwindow",
    u"magnifyingglass",
    u"minus",
    u"moon",
    u"moon.zzz.fill",
    u"note.text",
    u"number",
    u"paintpalette",
    u"paperplane",
    u"pencil",
    u"pencil.and.scribble",
    u"pencil.line",
    u"person.2",
    u"person.crop.circle",
    u"person.crop.circle.badge.checkmark",
    u"photo.on.rectangle.angled",
    u"pin",
    u"pin.fill",
    u"play.circle",
    u"plus",
    u"plus.circle.fill",
    u"plus.square.on.square",
    u"popcorn",
    u"printer",
    u"puzzlepiece.extension",
    u"rectangle.split.3x1",
    u"rectangle.stack",
    u"repeat",
    u"safari",
    u"scope",
    u"sidebar.left",
    u"slider.horizontal.3",
    u"snowflake",
    u"sparkles",
    u"speaker.slash",
    u"speaker.wave.2.fill",
    u"square",
    u"square.and.arrow.up",
    u"square.and.pencil",
    u"square.grid.3x2",
    u"star",
    u"star.fill",
    u"star.square.on.square",
    u"strikethrough",
    u"sun.max",
    u"sunrise",
    u"tablecells",
    u"tag.slash",
    u"takeoutbag.and.cup.and.straw",
    u"text.alignleft",
    u"text.cursor",
    u"text.quote",
    u"textformat",
    u"timer",
    u"trash",
    u"trash.slash",
    u"tray",
    u"wineglass",
    u"xmark",
    u"xmark.circle.fill",
    u"xmark.octagon",
};

// Names that share a drawing with a close cousin.
const std::pair<const char16_t *, const char16_t *> cousins[] = {
    {u"tag", u"number"},
    {u"doc", u"doc.text"},
    {u"note", u"note.text"},
    {u"chevron.forward", u"chevron.right"},
    {u"bell.badge", u"bell"},
    {u"sparkle", u"sparkles"},
    {u"eye.slash", u"eye"},
    {u"lock.rotation", u"lock"},
    {u"link.badge.plus", u"link"},
    {u"note.text.badge.plus", u"note.text"},
    {u"folder.badge.plus", u"folder"},
    {u"doc.badge.plus", u"doc.text"},
    {u"doc.richtext", u"doc.text"},
    {u"arrow.up.right.square", u"arrow.up.forward.app"},
    {u"square.and.arrow.up.on.square", u"square.and.arrow.up"},
    {u"list.number", u"list.bullet"},
    {u"rectangle", u"macwindow"},
    {u"rectangle.split.2x1", u"sidebar.left"},
    {u"textformat.size", u"textformat"},
    {u"textformat.size.larger", u"textformat"},
    {u"textformat.size.smaller", u"textformat"},
    {u"graduationcap", u"book"},
    {u"arrow.counterclockwise", u"arrow.triangle.2.circlepath"},
    {u"cart.badge.plus", u"cart"},
    {u"xmark.circle", u"xmark.circle.fill"},
    {u"frying.pan", u"fork.knife"},
    {u"square.grid.2x2", u"square.grid.3x2"},
    // "Show in Files" opens the note's folder.
    {u"finder", u"folder"},
    {u"tablecells.badge.ellipsis", u"tablecells"},
};

// Lookup takes a single step, so the second name of a cousin pair must itself be in ownDrawings. A
// pair that pointed at another cousin would yield a name with no file, and nothing here checks for
// that.
const QHash<QString, QString> &table()
{
    // Built once, on the first call; C++ makes other threads wait until a local static is ready.
    static const QHash<QString, QString> map = [] {
        // Own drawings go in first, each mapped to itself, because the contains test in the second
        // loop can only protect names already present. By the same test, the first of two pairs
        // for one name would win.
        QHash<QString, QString> m;
        for (const char16_t *name : ownDrawings)
            m.insert(QString::fromUtf16(name), QString::fromUtf16(name));
        // A name with a drawing of its own keeps it.
        for (const auto &[name, drawing] : cousins)
            if (!m.contains(QString::fromUtf16(name)))
                m.insert(QString::fromUtf16(name), QString::fromUtf16(drawing));
        return m;
    }();
    return map;
}

} // namespace

QString SymbolSet::drawing(const QString &symbol)
{
    // value() gives an empty string for an unknown name and adds nothing to the table. Matching is
    // exact, so "Bell" finds nothing although "bell" does.
    return table().value(symbol);
}

bool SymbolSet::has(const QString &symbol)
{
    return table().contains(symbol);
}

// Returns a symbol name, not a drawing: "tag" comes back as "tag" and still has to go through
// drawing() to become "number". The fallback is returned unchecked, so the caller must pass a name
// the set has.
QString SymbolSet::orElse(const QString &symbol, const QString &fallback)
{
    return has(symbol) ? symbol : fallback;
}

const QStringList &SymbolSet::names()
{
    static const QStringList sorted = [] {
        QStringList out = table().keys();
        // QHash gives its keys in no fixed order, and that order can differ between runs; sorting
        // makes the list stable. Strings compare by character code, whatever the locale, and a dot
        // comes before any letter, so "arrow.up" precedes "arrowshape.turn.up.left.fill".
        std::sort(out.begin(), out.end());
        return out;
    }();
    return sorted;
}

// Reads the array, not the table, whose keys also include the borrowed names.
const QStringList &SymbolSet::drawings()
{
    static const QStringList sorted = [] {
        QStringList out;
        for (const char16_t *name : ownDrawings)
            out << QString::fromUtf16(name);
        // Sorting here means a new drawing may be added anywhere in the array.
        std::sort(out.begin(), out.end());
        return out;
    }();
    return sorted;
}
