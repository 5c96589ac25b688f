#include "MarkdownHTMLSpans.h"

#include "platform/UnicodeClass.h"

using UnicodeClass::codePointAt;
using UnicodeClass::codePointBefore;

namespace MarkdownSpans {

namespace {

// What may stand beside a mark, as the patterns' lookarounds say.
enum class Edge {
    any,
    notStarOrBackslash, // (?<![*\\])
    notStar, // (?!\*)
    notWord, // (?<![\w_]), (?![\w_])
};

// One form of a span: its mark repeated `length` times opens and closes it.
struct Form
{
    char16_t mark = 0;
    int length = 0;
    Edge before = Edge::any; // before the opening marks
    bool innerNotMark = false; // the content neither begins nor ends with the mark (nor a space)
    Edge after = Edge::any; // after the closing marks
};

struct Forms
{
    Form first;
    Form second; // mark 0 when the kind has one form only
};

Forms formsOf(Kind kind)
{
    switch (kind) {
    case Kind::strongEmphasis: return {{u'*', 3}, {u'_', 3}};
    case Kind::strong: return {{u'*', 2}, {u'_', 2, Edge::notWord, false, Edge::notWord}};
    case Kind::emphasis:
        return {{u'*', 1, Edge::notStarOrBackslash, true, Edge::notStar},
                {u'_', 1, Edge::notWord, true, Edge::notWord}};
    case Kind::strike: return {{u'~', 2}, {}};
    case Kind::mark: return {{u'=', 2}, {}};
    }
    return {};
}

// "." of the patterns stops at these.
bool isTerminator(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x0B || c == u'\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool allows(Edge edge, char32_t c)
{
    switch (edge) {
    case Edge::any: return true;
    case Edge::notStarOrBackslash: return c != U'*' && c != U'\\';
    case Edge::notStar: return c != U'*';
    case Edge::notWord: return !UnicodeClass::isWord(c); // "_" is a word character
    }
    return true;
}

bool marksAt(QStringView s, qsizetype at, const Form &form)
{
    if (at + form.length > s.size())
        return false;
    for (int k = 0; k < form.length; ++k) {
        if (s[at + k].unicode() != form.mark)
            return false;
    }
    return true;
}

// The content's first or last character.
bool innerAllows(const Form &form, char32_t c)
{
    return !UnicodeClass::isSpace(c) && !(form.innerNotMark && c == form.mark);
}

bool opensAt(QStringView s, qsizetype at, const Form &form)
{
    if (!marksAt(s, at, form))
        return false;
    if (at > 0 && !allows(form.before, codePointBefore(s, at)))
        return false;
    const qsizetype content = at + form.length;
    return content < s.size() && innerAllows(form, codePointAt(s, content));
}

// Whether the closing marks may stand at `at`: that depends on the text around them only, not
// on where the span opened.
bool closesAt(QStringView s, qsizetype at, const Form &form)
{
    if (!marksAt(s, at, form) || !innerAllows(form, codePointBefore(s, at)))
        return false;
    const qsizetype end = at + form.length;
    return end == s.size() || allows(form.after, codePointAt(s, end));
}

} // namespace

QString wrap(const QString &text, Kind kind, QStringView open, QStringView close)
{
    const Forms forms = formsOf(kind);
    const QStringView s(text);
    // The pattern engine matches nothing in a text that isn't valid UTF-16; the output stays as
    // it was.
    if (!s.isValidUtf16())
        return text;
    const qsizetype n = s.size();
    // A search for the closing marks that failed ran up to the end of its line: an opening of the
    // same form whose content starts before that point fails as well, without a second look.
    qsizetype failedUntil[2] = {-1, -1};
    QString out;
    qsizetype copied = 0;
    for (qsizetype at = 0; at < n;) {
        const char16_t c = s[at].unicode();
        const int which = c == forms.first.mark ? 0 : (forms.second.mark != 0 && c == forms.second.mark ? 1 : -1);
        if (which < 0) {
            ++at;
            continue;
        }
        const Form &form = which == 0 ? forms.first : forms.second;
        const qsizetype content = at + form.length;
        if (content < failedUntil[which] || !opensAt(s, at, form)) {
            ++at;
            continue;
        }
        // The shortest content that the closing marks can end: the lazy "+?" of the patterns.
        qsizetype closing = -1;
        qsizetype j = content + 1;
        for (; j < n; ++j) {
            const char16_t x = s[j].unicode();
            if (isTerminator(x))
                break;
            if (x == form.mark && closesAt(s, j, form)) {
                closing = j;
                break;
            }
        }
        if (closing < 0) {
            failedUntil[which] = j;
            ++at;
            continue;
        }
        if (out.isNull())
            out.reserve(text.size() + 32);
        out += s.mid(copied, at - copied);
        out += open;
        out += s.mid(content, closing - content);
        out += close;
        at = copied = closing + form.length;
    }
    if (out.isNull())
        return text;
    out += s.mid(copied);
    return out;
}

} // namespace MarkdownSpans
