/*
 * Reads the C++ sources as text and checks that the symbol names found in them, or made by the
 * catalogues at run time, are ones the symbol set draws. tokensOf() cuts a file into tokens;
 * SymbolScan learns from them which function arguments take a symbol, then collects the literals
 * that reach such places. Learning has to cover all files before scanning starts, as a call may be
 * read before its declaration. Recognition goes by spelling and token order, not by types, so how
 * a parameter or field is named decides whether it is checked. Another test renders the drawings
 * and looks for a visible pixel.
 */
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include "StoreWindow.h"
#include "agents/base/AgentStore.h"
#include "agents/boards/AgentViews.h"
#include "coach/Coach.h"
#include "commandbar/BarCommand.h"
#include "commandbar/NoteAction.h"
#include "kitchen/GroceryCategory.h"
#include "kitchen/NoteKind.h"
#include "notes/SidebarItem.h"
#include "theme/SymbolSet.h"
#include "ui/Icons.h"

namespace {

// ---- The symbol names the sources ask for ----

// A C++ source read as tokens: names, string literals (their text) and single punctuation.
struct Token
{
    // A run of letters, digits and underscores is a name, so keywords and numbers are names too.
    enum Kind { name, text, mark } kind;
    QString value;
    // Counted from 1. A raw string carries the line it ends on, because the count moves on before
    // its token is added.
    int line;
};

// Goes through the source once with i as the place reached; each branch has to move i forward or
// the loop would not end. The order of the branches matters: comments are tried before single
// marks, and raw strings before names, or the R would be read as a word.
QList<Token> tokensOf(const QString &source)
{
    QList<Token> out;
    int line = 1;
    const qsizetype n = source.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = source[i];
        if (c == u'\n') {
            ++line;
            ++i;
        } else if (c.isSpace()) {
            ++i;
        } else if (source.mid(i, 2) == QLatin1String("//")) {
            while (i < n && source[i] != u'\n')
                ++i;
        } else if (source.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = source.indexOf(QLatin1String("*/"), i + 2);
            // A comment that is never closed runs to the end of the source.
            const qsizetype stop = end < 0 ? n : end + 2;
            line += int(QStringView(source).mid(i, stop - i).count(u'\n'));
            i = stop;
        } else if (c == u'#' && (out.isEmpty() || out.last().line != line)) {
            // A directive gives no tokens, so the path of an include is not taken for a literal. A
            // # that follows another token on its line is an ordinary mark.
            while (i < n && source[i] != u'\n')
                ++i;
        } else if (c == u'R' && source.mid(i, 2) == QLatin1String("R\"")) {
            const qsizetype open = source.indexOf(u'(', i);
            // The delimiter between the quote and the parenthesis belongs to the closing sequence:
            // for R"re(a)re" it is re, and the string ends at )re" and not at the first
            // parenthesis.
            const QString close = u')' + source.mid(i + 2, open - i - 2) + u'"';
            const qsizetype end = source.indexOf(close, open);
            const qsizetype stop = end < 0 ? n : end + close.size();
            line += int(QStringView(source).mid(i, stop - i).count(u'\n'));
            // The content is left out; the token just shows that a literal stands here.
            out << Token{Token::text, QString(), line};
            i = stop;
        } else if (c == u'"' || c == u'\'') {
            // Strings and character literals are read alike, but only a string gives a token. The
            // end of the line also stops the reading, so an unclosed quote can't swallow the rest
            // of the file.
            qsizetype j = i + 1;
            QString value;
            while (j < n && source[j] != c && source[j] != u'\n') {
                // The backslash and the character after it are taken together, so an escaped quote
                // doesn't end the literal. The backslash stays in the value.
                if (source[j] == u'\\' && j + 1 < n)
                    value += source[j++];
                value += source[j++];
            }
            if (c == u'"')
                out << Token{Token::text, value, line};
            i = j + 1;
        } else if (c.isLetterOrNumber() || c == u'_') {
            qsizetype j = i;
            while (j < n && (source[j].isLetterOrNumber() || source[j] == u'_'))
                ++j;
            const QString word = source.mid(i, j - i);
            // A string's prefix (u"…", u8"…", L"…") is part of the string.
            if (!(j < n && source[j] == u'"' && (word == u"u" || word == u"u8" || word == u"L" || word == u"U")))
                out << Token{Token::name, word, line};
            i = j;
        } else {
            // Marks are single characters: :: arrives as two colons and == as two equals signs,
            // and the scan below looks for them in that form.
            out << Token{Token::mark, QString(c), line};
            ++i;
        }
    }
    return out;
}

// A name with "symbol", "icon" or "chevron" as one of its words ("statusSymbol", "icon"), not
// inside a word ("symbolize").
bool isSymbolWord(const QString &name)
{
    // The capitalised words count at the start or after a small letter, digit or underscore, the
    // small ones only at the start. So iconName and m_statusIcon match, while Icons doesn't,
    // because a small letter follows.
    static const QRegularExpression word(QStringLiteral(
        "(?:^|[a-z0-9_])(?:Symbol|Icon|Chevron)(?:$|[A-Z0-9_])|^(?:symbol|icon|chevron)(?:$|[A-Z0-9_])"));
    return word.match(name).hasMatch();
}

// Keeps small-letter words joined by dots, such as folder.fill, and turns away titles, sentences
// and paths. The words icon and symbol fit the shape but are excluded by name.
bool looksLikeSymbol(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral("^[a-z][a-z0-9]*(?:\\.[a-z0-9]+)*$"));
    return shape.match(text).hasMatch() && text != u"icon" && text != u"symbol";
}

// Where a symbol name is asked for in a file's tokens.
struct Asked
{
    QString name;
    // A file with its line, or the catalogue and title the name came from; it is used only in the
    // failure message.
    QString where;
};

// learn() fills m_takes and scan() only reads it, so every file has to be learned before the first
// is scanned. Functions are known by their bare name: overloads and methods of different classes
// that share a name share their positions as well.
class SymbolScan
{
public:
    // First every file's functions that take a symbol (a parameter named for one), then the names.
    void learn(const QList<Token> &t)
    {
        // Starts at 1 because a declaration needs a token before its name.
        for (qsizetype i = 1; i + 1 < t.size(); ++i) {
            if (t[i].kind != Token::name || t[i + 1].value != u"(")
                continue;
            // A declaration: a type before the name (not a call through an object or in an
            // expression), and no predicate, whose arguments only ask whether a name draws.
            qsizetype b = i - 1;
            // A definition outside its class: the type stands before the class's name.
            if (b >= 2 && t[b].value == u":" && t[b - 1].value == u":" && t[b - 2].kind == Token::name)
                b -= 3;
            // For "QString Row::title(" b begins on the second colon and moves three back, to
            // QString. If nothing stands before the class's name, b is now -1.
            if (b < 0)
                continue;
            const Token &before = t[b];
            // A closing > ends a template type such as QList<int>, but after a - it is the arrow
            // of a call.
            const bool typed = (before.kind == Token::name && before.value != u"return" && before.value != u"bool")
                || before.value == u"&" || before.value == u"*"
                || (before.value == u">" && b > 0 && t[b - 1].value != u"-");
            if (!typed)
                continue;
            const QList<QList<Token>> args = arguments(t, i + 1);
            for (qsizetype a = 0; a < args.size(); ++a) {
                const QString last = parameterName(args[a]);
                // For "add(const QString &title, const QString &symbol)" this records position 1
                // under add. Positions from further declarations of the name are added to the same
                // set.
                if (!last.isEmpty() && isSymbolWord(last))
                    m_takes[t[i].value].insert(int(a));
            }
        }
    }

    // Tries several readings of each name, one after the other. They don't exclude each other, so
    // a literal can be reported twice; the test removes the duplicates at the end.
    QList<Asked> scan(const QList<Token> &t, const QString &file) const
    {
        QList<Asked> out;
        // Takes every fitting literal from `from` up to, not including, `to`, so both branches of
        // a conditional are reported. The check against the size allows for ends that lie past the
        // last token.
        const auto take = [&](qsizetype from, qsizetype to) {
            for (qsizetype k = from; k < to && k < t.size(); ++k) {
                if (t[k].kind != Token::text || !looksLikeSymbol(t[k].value) || compared(t, k) || named(t, k))
                    continue;
                out << Asked{t[k].value, file + u':' + QString::number(t[k].line)};
            }
        };
        // Tables are known per file: a structure declared in another file is not recognised here.
        const QHash<QString, int> tables = tableFields(t);
        for (qsizetype i = 0; i + 1 < t.size(); ++i) {
            if (t[i].kind != Token::name)
                continue;
            const QString &word = t[i].value;
            // A call of a function that takes a symbol: that argument.
            if (t[i + 1].value == u"(" && m_takes.contains(word)) {
                // The list has one entry more than there are arguments, so a + 1 must be inside
                // it. A call that leaves out a defaulted symbol is skipped that way.
                const QList<qsizetype> starts = argumentStarts(t, i + 1);
                for (int a : m_takes.value(word))
                    if (a + 1 < starts.size())
                        take(starts[a], starts[a + 1]);
            }
            // The body of a function named for a symbol; a call of one, its first argument.
            if (isSymbolWord(word) && t[i + 1].value == u"(") {
                qsizetype close = matching(t, i + 1);
                // Steps over const and override to see what follows the parentheses. A brace means
                // a definition, whose whole body is read; otherwise value(1), the start of the
                // second argument or the place past the list, ends the first argument.
                qsizetype k = close + 1;
                while (k < t.size() && (t[k].value == u"const" || t[k].value == u"override"))
                    ++k;
                if (k < t.size() && t[k].value == u"{" && !(i > 0 && t[i - 1].value == u"."))
                    take(k, matching(t, k));
                else
                    take(i + 2, argumentStarts(t, i + 1).value(1));
            }
            // A symbol given to a field or variable named for one.
            if (isSymbolWord(word) && (t[i + 1].value == u"=" || t[i + 1].value == u"{")
                && !(i + 2 < t.size() && t[i + 2].value == u"=")) {
                // The value ends at a semicolon, at a comma on its own level, or at the bracket
                // that closes what surrounds it. In {icon = pick("a", "b"), title = "c"} the
                // literals a and b are read and c is not.
                qsizetype k = i + 1;
                int depth = 0;
                for (; k < t.size(); ++k) {
                    const QString &v = t[k].value;
                    if (v == u"(" || v == u"{" || v == u"[")
                        ++depth;
                    else if (v == u")" || v == u"}" || v == u"]")
                        --depth;
                    if (v == u";" || depth < 0 || (depth == 0 && v == u","))
                        break;
                }
                take(i + 1, k);
            }
            // Rows of a table whose rows hold a symbol.
            if (tables.contains(word) && i + 2 < t.size() && t[i + 1].kind == Token::name && t[i + 2].value == u"[") {
                // Looks for the brace that opens the table. An array declared without rows reaches
                // its semicolon first and is passed over.
                qsizetype k = i + 2;
                while (k < t.size() && t[k].value != u"{" && t[k].value != u";")
                    ++k;
                if (k >= t.size() || t[k].value != u"{")
                    continue;
                const qsizetype end = matching(t, k);
                for (qsizetype r = k + 1; r < end; ++r) {
                    if (t[r].value != u"{")
                        continue;
                    const QList<qsizetype> starts = argumentStarts(t, r);
                    // The field's place in the structure is also the cell's place in the row: with
                    // a name and then a symbol, the row {"Open", "folder"} gives folder. Rows too
                    // short to reach the field are skipped.
                    const int field = tables.value(word);
                    if (field + 1 < starts.size())
                        take(starts[field], starts[field + 1]);
                    // Jumps to the row's closing brace, so that braces nested in a cell are not
                    // read as rows.
                    r = matching(t, r);
                }
            }
        }
        return out;
    }

private:
    // Counts just the kind of bracket found at `open` and gives the place of its partner, or the
    // number of tokens if it is never closed. Callers have to check the result before using it as
    // an index.
    static qsizetype matching(const QList<Token> &t, qsizetype open)
    {
        const QString o = t[open].value;
        const QString c = o == u"(" ? QStringLiteral(")") : o == u"{" ? QStringLiteral("}") : QStringLiteral("]");
        int depth = 0;
        for (qsizetype k = open; k < t.size(); ++k) {
            if (t[k].value == o)
                ++depth;
            else if (t[k].value == c && --depth == 0)
                return k;
        }
        return t.size();
    }

    // Where each top-level argument of the list opened at `open` starts, and one past its end.
    static QList<qsizetype> argumentStarts(const QList<Token> &t, qsizetype open)
    {
        // In "f(a, g(b, c))" with f at 0 the starts are 2, 4 and 11: the comma inside g lies one
        // level deeper and splits nothing. The last entry lies one past the closing parenthesis at
        // 10, so each argument ends one token before its separator.
        QList<qsizetype> starts{open + 1};
        const qsizetype close = matching(t, open);
        int depth = 0;
        for (qsizetype k = open + 1; k < close; ++k) {
            const QString &v = t[k].value;
            if (v == u"(" || v == u"{" || v == u"[")
                ++depth;
            else if (v == u")" || v == u"}" || v == u"]")
                --depth;
            else if (depth == 0 && v == u",")
                starts << k + 1;
        }
        starts << close + 1;
        return starts;
    }

    // Cuts out the tokens between neighbouring starts, less the comma or bracket that ends them.
    // An empty list gives one empty argument, for which parameterName() finds no name.
    static QList<QList<Token>> arguments(const QList<Token> &t, qsizetype open)
    {
        QList<QList<Token>> out;
        const QList<qsizetype> starts = argumentStarts(t, open);
        for (qsizetype a = 0; a + 1 < starts.size(); ++a)
            out << t.mid(starts[a], starts[a + 1] - 1 - starts[a]);
        return out;
    }

    // The name a parameter declares ("const QString &symbol"): a type, then the name, before any
    // default value; nothing for what is no declaration.
    static QString parameterName(const QList<Token> &tokens)
    {
        // Points into the tokens passed in, which stay unchanged while the names are gathered.
        QList<const Token *> names;
        int depth = 0;
        // The last token before any default value decides first whether this can be a declaration
        // at all.
        const Token *last = nullptr;
        for (const Token &k : tokens) {
            if (depth == 0 && k.value == u"=")
                break;
            last = &k;
        }
        // A call ("ViewLooks::symbol(…)") ends with its parenthesis, a parameter with its name.
        if (!last || last->kind != Token::name)
            return {};
        // Collects the names outside brackets, so those in a template's arguments don't count. A
        // literal, a dot or a minus on the outer level marks an expression, and the answer is then
        // nothing.
        for (const Token &k : tokens) {
            if (k.value == u"(" || k.value == u"<" || k.value == u"{")
                ++depth;
            else if (k.value == u")" || k.value == u">" || k.value == u"}")
                --depth;
            else if (depth == 0 && k.value == u"=")
                break;
            else if (depth == 0 && (k.kind == Token::text || k.value == u"." || k.value == u"-"))
                return {};
            else if (depth == 0 && k.kind == Token::name)
                names << &k;
        }
        // A type and a name make at least two: "const QString &symbol" gives symbol, while a lone
        // "symbol", as in a call, gives nothing.
        return names.size() >= 2 ? names.last()->value : QString();
    }

    // Structures of this file with a field named for a symbol: the field's place in a row.
    static QHash<QString, int> tableFields(const QList<Token> &t)
    {
        // Finds "struct Name {" and counts semicolons to number the fields from 0. For a structure
        // with "const char *name; QString symbol;" the result is 1.
        QHash<QString, int> out;
        for (qsizetype i = 0; i + 2 < t.size(); ++i) {
            if (t[i].value != u"struct" || t[i + 1].kind != Token::name || t[i + 2].value != u"{")
                continue;
            const qsizetype end = matching(t, i + 2);
            int field = 0;
            // The last name seen before the semicolon is taken as the field's name; -1 means none
            // has been seen since the previous one.
            qsizetype lastWord = -1;
            for (qsizetype k = i + 3; k < end; ++k) {
                // Jumps over parentheses and braces, so a semicolon or a name inside them doesn't
                // change the count.
                if (t[k].value == u"(")
                    k = matching(t, k);
                else if (t[k].value == u"{")
                    k = matching(t, k);
                else if (t[k].kind == Token::name)
                    lastWord = k;
                else if (t[k].value == u";") {
                    if (lastWord >= 0 && isSymbolWord(t[lastWord].value))
                        out.insert(t[i + 1].value, field);
                    ++field;
                    lastWord = -1;
                }
            }
        }
        return out;
    }

    // A literal compared with, not asked for ("== QLatin1String("page")").
    static bool compared(const QList<Token> &t, qsizetype k)
    {
        // Walks back over the opening parenthesis and the literal's wrapper to what stands before
        // them. For kind == QLatin1String("page") that is the second equals sign. A single one is
        // an assignment, and its literal does count as asked for.
        qsizetype b = k - 1;
        while (b > 0
               && (t[b].value == u"(" || t[b].value == u"QLatin1String" || t[b].value == u"QStringLiteral"
                   || t[b].value == u"QLatin1StringView"))
            --b;
        return b > 0 && t[b].value == u"=" && (t[b - 1].value == u"=" || t[b - 1].value == u"!");
    }

    // A literal that names an object, not a symbol.
    static bool named(const QList<Token> &t, qsizetype k)
    {
        // Looks at no more than the three tokens before the literal; in setObjectName("x") the
        // name is two back.
        for (qsizetype b = k - 1; b >= 0 && b >= k - 3; --b)
            if (t[b].value == u"setObjectName" || t[b].value == u"setAccessibleName")
                return true;
        return false;
    }

    // From a function's name to the places, counted from 0, of the arguments that take a symbol.
    QHash<QString, QSet<int>> m_takes;
};

QString sourceRoot()
{
    // The build supplies the path as a string literal. Callers add the slash themselves and cut
    // the root's length plus one from file names, so it must not end in a slash.
    return QStringLiteral(VELL_SOURCE_ROOT);
}

QList<Asked> symbolsTheSourcesAskFor()
{
    // The tokens of all files are kept, because both passes need them.
    QList<std::pair<QString, QList<Token>>> files;
    for (const QString &folder : {QStringLiteral("Orlamere"), QStringLiteral("VellCore")}) {
        QDirIterator it(sourceRoot() + u'/' + folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            // Cuts off the root and its slash, so a failure names the file by its path inside the
            // sources.
            files.append({f.fileName().mid(sourceRoot().size() + 1), tokensOf(QString::fromUtf8(f.readAll()))});
        }
    }
    // The example plug-ins name their icons in their manifests and scripts.
    static const QRegularExpression pluginIcon(QStringLiteral("\"?icon\"?\\s*:\\s*\"([^\"]+)\""));
    // The quotes around icon are optional in the pattern, so it fits a manifest's key as well as a
    // script's. These names skip the shape check: whatever stands there has to be in the set.
    QList<Asked> out;
    for (QDirIterator it(sourceRoot() + QStringLiteral("/resources/plugins"), QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = pluginIcon.globalMatch(text); m.hasNext();)
            out << Asked{m.next().captured(1), f.fileName().mid(sourceRoot().size() + 1)};
    }
    SymbolScan scan;
    for (const auto &[name, tokens] : files)
        scan.learn(tokens);
    for (const auto &[name, tokens] : files)
        out << scan.scan(tokens, name);
    return out;
}

// Whether the drawing leaves any mark at all.
bool drawsSomething(const QString &resource)
{
    QSvgRenderer renderer(resource);
    // A missing or unreadable drawing counts as blank.
    if (!renderer.isValid())
        return false;
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    // A new image holds arbitrary pixels; without this, leftovers could pass for a drawing.
    image.fill(Qt::transparent);
    QPainter p(&image);
    renderer.render(&p, QRectF(0, 0, 32, 32));
    // Painting has to be finished before the pixels are read.
    p.end();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

} // namespace

// Every name the set answers to has a drawing that draws, and every drawing of the set is named.
TEST(SymbolNames, EveryNameOfTheSetDraws)
{
    // The trace names the symbol in a failure. A name without a path ends the test at once, as
    // there is nothing to render.
    for (const QString &name : SymbolSet::names()) {
        SCOPED_TRACE(name.toStdString());
        const QString path = Icons::resourcePath(name);
        ASSERT_FALSE(path.isEmpty());
        EXPECT_TRUE(drawsSomething(path)) << path.toStdString();
    }
    // completeBaseName() removes only the last suffix, so folder.fill.svg stays folder.fill.
    // Comparing whole sets fails in both directions: for a file no name uses and for a listed
    // drawing without a file.
    QSet<QString> files;
    for (QDirIterator it(QStringLiteral(":/icons")); it.hasNext();)
        files.insert(QFileInfo(it.next()).completeBaseName());
    EXPECT_EQ(files, QSet<QString>(SymbolSet::drawings().cbegin(), SymbolSet::drawings().cend()));
}

// No button, row or mark is blank: each symbol name the code asks for, written in its sources or
// made from its data, is one the set draws.
TEST(SymbolNames, EverySymbolTheCodeAsksForIsDrawn)
{
    QList<Asked> asked = symbolsTheSourcesAskFor();
    // An empty list would let the check at the end pass without having tested a single name.
    ASSERT_FALSE(asked.isEmpty()) << "no sources under " << sourceRoot().toStdString();

    // What the catalogues and tables make of their data.
    StoreWindow w;
    w.openFolder(testFolder());
    const Note &note = w.store.create(QStringLiteral("# Plan\n- [ ] one"), QString());
    for (const BarCommand &c : BarCommand::all(w.store))
        asked << Asked{c.symbol, QStringLiteral("command bar: ") + c.title};
    for (const NoteAction &a : NoteAction::all(note, w.store))
        asked << Asked{a.symbol, QStringLiteral("note action: ") + a.title};
    for (const SidebarItem &item : w.store.libraryItems())
        asked << Asked{item.icon(), QStringLiteral("sidebar: ") + item.title()};
    for (const SidebarItem &item : {SidebarItem::makeTag(QStringLiteral("t")), SidebarItem::makeFolder("f")})
        asked << Asked{item.icon(), QStringLiteral("sidebar: ") + item.title()};
    for (GroceryCategory aisle : Grocery::allCases())
        asked << Asked{Grocery::symbol(aisle), QStringLiteral("aisle: ") + Grocery::title(aisle)};
    for (Coach::Chapter chapter : Coach::allChapters())
        asked << Asked{Coach::symbol(chapter), QStringLiteral("chapter: ") + Coach::title(chapter)};
    // The kinds are listed by hand, as are the groupings below, so a new one is covered here only
    // after it is added.
    for (const char *kind : {"board", "list", "summary", "page"}) {
        ViewSpec view;
        view.kind = QString::fromLatin1(kind);
        asked << Asked{AgentViews::icon(view), QStringLiteral("view kind: ") + view.kind};
    }
    // A section, an assigned to-do and one without an assignee give the groupings different
    // columns to make.
    w.store.create(QStringLiteral("# Board\n## Now\n- [ ] @claude mine\n- [ ] theirs"), QString());
    AgentStore::set(&w.store);
    for (const char *grouping : {"state", "section", "session", "assignee", "note", "folder"}) {
        const auto board = AgentViews::board(ViewSpec::TodoQuery(), QString::fromLatin1(grouping));
        // Has to hold before value() is read; the message names the grouping that failed.
        ASSERT_TRUE(board) << grouping;
        for (const auto &column : board.value().columns)
            if (column.icon)
                asked << Asked{*column.icon, QStringLiteral("board column: ") + column.title};
    }
    // The store belongs to the window, which goes when the test ends, so the pointer is cleared
    // while it still leads somewhere.
    AgentStore::set(nullptr);
    // A to-do list, a recipe and plain text differ in shape, so the symbol is asked for more than
    // one sort of content.
    for (const char *text : {"- [ ] milk", "# Pancakes\n## Ingredients\n- 2 eggs\n## Steps\n1. Mix", "plain"})
        asked << Asked{NoteKind::symbol(w.store.create(QString::fromLatin1(text), QString())), "note kind"};

    // Gathers all the names that aren't drawn before failing, so one run shows the whole list with
    // the place of each.
    QStringList blank;
    for (const Asked &a : std::as_const(asked))
        if (!SymbolSet::has(a.name))
            blank << a.name + QStringLiteral(" (") + a.where + u')';
    blank.removeDuplicates();
    EXPECT_TRUE(blank.isEmpty()) << "symbols the set doesn't draw:\n" << blank.join(u'\n').toStdString();
}
