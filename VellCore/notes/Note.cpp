/*
 * Builds and changes notes whose fields sit in one copy-on-write block: reads go through `data()`,
 * writes through `edit()`, which first gives the note a block of its own. Text arrives by
 * constructor, JSON, `setText` or `holdTypedText`; a content stamp decides whether `deriveFields`
 * has to rebuild tags, tasks, counts, link targets and head. A typed text waits for `settle()`,
 * and until then stamp and derived fields both describe the earlier text. A note listed from a
 * snapshot takes its derived fields ready-made and reads its text through a `BodyLoader` on
 * demand. `applyHead` runs last wherever the head or the file changes.
 */
#include "notes/Note.h"
#include "platform/TextCase.h"

#include <QFileInfo>
#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonValue>
#include <QVarLengthArray>
#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "notes/BodyLoader.h"
#include "notes/LockManager.h"
#include "notes/MarkdownGrammar.h"
#include "notes/TagParser.h"
#include "notes/TextScan.h"
#include "platform/ThreadOwn.h"

namespace {

// Notes repeat the same few tags: equal tag lists made on one thread share one list, and their
// names the strings equal texts share.
QStringList sharedTags(QStringList tags)
{
    struct Recent
    {
        // One list per slot: a list whose hash falls on an occupied slot replaces the one there. A
        // collision therefore costs only some sharing, since the whole list is compared before a
        // slot is used.
        QStringList lists[256];
    };
    Recent &recent = threadOwn<Recent>();
    // The hash only picks the slot: a hash of 1000 goes to 1000 % 256 = 232.
    QStringList &slot = recent.lists[qHash(tags) % std::size(recent.lists)];
    if (slot == tags)
        return slot;
    for (QString &name : tags)
        name = NoteTask::sharedText(std::move(name));
    // Spare capacity goes before the list is stored, because the slot and the notes sharing it may
    // keep it for long.
    tags.squeeze();
    slot = tags;
    return tags;
}

bool isSpaceOrNewline(char16_t c)
{
    // 0x09 to 0x0D are tab, line feed, vertical tab, form feed and carriage return. `wordsIn`
    // tests the same set in its vector code, so the two must change together.
    if (c < 0x80)
        return c == u' ' || (c >= 0x09 && c <= 0x0D);
    return QChar::isSpace(c); // Zs, Zl, Zp and U+0085
}

// The result is a view into the caller's characters and lives no longer than they do.
QStringView trimmedSpacesAndNewlines(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isSpaceOrNewline(s[b].unicode()))
        ++b;
    // The `e > b` test ends the loop on a text of nothing but white space, which gives an empty
    // view.
    while (e > b && isSpaceOrNewline(s[e - 1].unicode()))
        --e;
    return s.mid(b, e - b);
}

// Without a population count instruction in the baseline instruction set, the library call would
// cost more than this.
int bitCount16(unsigned x)
{
    // Adds neighbouring bits into pairs, then fours, then bytes, then one sum. For 0xFFFF the
    // steps give 0xAAAA, 0x4444, 0x0808 and at last 0x10, which is 16. Bits above the lowest
    // sixteen must be clear.
    x = x - ((x >> 1) & 0x5555u);
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return int((x + (x >> 8)) & 0x1Fu);
}

// Words start at a character that is not white space and follows white space or the start.
int wordsIn(QStringView text)
{
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
    int words = 0;
    // The start of the text counts as following white space, so a text that opens with a letter
    // has its first word counted.
    unsigned previousWhite = 1;
    qsizetype i = 0;
#if defined(__SSE2__)
    // Sixteen characters at a time: a bit mask of the white ones (the ASCII test, corrected one by
    // one for characters beyond ASCII), then the words that start among them.
    const __m128i space = _mm_set1_epi16(0x20);
    const __m128i tab = _mm_set1_epi16(0x09);
    const __m128i four = _mm_set1_epi16(4);
    // A character with one of these bits set is 0x80 or above.
    const __m128i highBits = _mm_set1_epi16(short(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    auto masks = [&](const char16_t *at, __m128i &white, __m128i &wide) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        // One unsigned range test for 0x09 to 0x0D: after subtracting 9 the wanted values are 0 to
        // 4, and the saturating subtraction of 4 turns just those into zero. 0x0D gives 4, then 0;
        // 0x0E gives 5, then 1; 0x08 wraps to 0xFFFF and stays far from zero.
        const __m128i control = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, tab), four), zero);
        white = _mm_or_si128(_mm_cmpeq_epi16(v, space), control);
        wide = _mm_xor_si128(_mm_cmpeq_epi16(_mm_and_si128(v, highBits), zero), _mm_set1_epi16(-1));
    };
    for (; i + 16 <= n; i += 16) {
        __m128i white0, wide0, white1, wide1;
        masks(p + i, white0, wide0);
        masks(p + i + 8, white1, wide1);
        // Packing saturates each 16-bit lane of ones to a byte of ones and keeps the order, so bit
        // k of the mask stands for character i + k.
        unsigned white = unsigned(_mm_movemask_epi8(_mm_packs_epi16(white0, white1)));
        unsigned wide = unsigned(_mm_movemask_epi8(_mm_packs_epi16(wide0, wide1)));
        // Beyond ASCII the ASCII test said "not white": ask the exact one.
        for (; wide; wide &= wide - 1) {
            const int bit = qCountTrailingZeroBits(wide);
            if (isSpaceOrNewline(p[i + bit]))
                white |= 1u << bit;
        }
        // Shifting moves each character's whiteness onto its successor, and `previousWhite` fills
        // bit 0. For a block beginning "a b" the low three bits of `white` are 010, the shifted
        // mask has 101, and two words start there.
        const unsigned starts = ~white & ((white << 1) | previousWhite) & 0xFFFFu;
        words += bitCount16(starts);
        // The block's last character is carried over, so a word running across the boundary isn't
        // counted twice.
        previousWhite = (white >> 15) & 1u;
    }
#endif
    // Takes the fewer than sixteen characters left over, or the whole text where SSE2 isn't
    // available. It continues from the same `i` and `previousWhite`.
    for (; i < n; ++i) {
        const unsigned white = isSpaceOrNewline(p[i]);
        words += int((white ^ 1u) & previousWhite);
        previousWhite = white;
    }
    return words;
}

// Nothing but tags, "#" and white space.
bool effectivelyEmpty(QStringView text, const QList<TagParser::Match> &matches)
{
    qsizetype pos = 0;
    auto plain = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            const char16_t c = text[i].unicode();
            if (c != u'#' && !isSpaceOrNewline(c))
                return false;
        }
        return true;
    };
    for (const TagParser::Match &m : matches) {
        // `pos` never moves back, so a match that overlaps the one before it leaves an empty gap
        // instead of a range read twice.
        const qsizetype start = qMax(pos, m.range.location);
        if (!plain(pos, start))
            return false;
        pos = qMax(pos, m.range.end());
    }
    return plain(pos, text.size());
}

// Collects what stands between "[[" and the nearer of "|" and "]]", lower-cased: "[[Plan|my
// plan]]" gives "plan". `targets` must already be sorted without duplicates, and stays so, because
// the place to insert is found by binary search.
void collectLinkTargets(QStringView text, QStringList &targets)
{
    const QStringView open = u"[[";
    const QStringView close = u"]]";
    qsizetype rest = 0;
    // -2 means not searched yet, -1 means no "|" is left in the text, and anything else is the
    // position last found. That position stays usable until the scan has passed it.
    qsizetype bar = -2; // not searched yet
    for (;;) {
        const qsizetype start = TextScan::indexOf(text, open, rest);
        if (start < 0)
            return;
        const qsizetype tail = start + 2;
        const qsizetype closing = TextScan::indexOf(text, close, tail);
        // The "|" may lie beyond the "]]"; remember it so that long texts aren't searched again.
        if (bar != -1 && bar < tail)
            bar = TextScan::indexOf(text, u'|', tail);
        qsizetype end = -1;
        if (closing >= 0 && bar >= 0)
            end = qMin(closing, bar);
        else
            end = closing >= 0 ? closing : bar;
        // With neither "]]" nor "|" after this opening, no later opening can be ended either, so
        // the scan stops.
        if (end < 0)
            return;
        QStringView inner = text.mid(tail, end - tail);
        // The innermost opening wins: "[[a [[b]]" has the inner text "a [[b", which is cut to "b".
        const qsizetype nested = inner.lastIndexOf(open);
        if (nested >= 0)
            inner = inner.mid(nested + 2);
        // "[[]]" and "[[|name]]" name no target and are passed over.
        if (!inner.isEmpty()) {
            QString target = TextCase::lower(inner.toString());
            const auto at = std::lower_bound(targets.begin(), targets.end(), target);
            if (at == targets.end() || *at != target)
                targets.insert(at, std::move(target));
        }
        // Scanning resumes at the mark that ended the target, not after the link: in "[[a|b [[c]]"
        // this still finds "c". `end` is never before `tail`, so each round moves forward.
        rest = end;
    }
}

QDateTime parseDate(const QJsonValue &v)
{
    // A value that isn't a string gives the same invalid date as unreadable text, so callers need
    // only test `isValid()`.
    if (!v.isString())
        return {};
    return QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
}

QString writeDate(const QDateTime &date, Qt::DateFormat format)
{
    // The conversion to UTC comes first, so the same moment is written alike whatever zone the
    // date was held in.
    return date.toUTC().toString(format);
}

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> readUuid(const QJsonValue &v)
{
    if (!v.isString())
        return std::nullopt;
    const QUuid id = QUuid::fromString(v.toString());
    // `fromString` answers unreadable text with the null id as well. Only the null id spelled out
    // in this exact form is accepted as meant; any other text that yields it is refused.
    if (id.isNull() && v.toString() != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

// The same moment in the same time representation: what an assignment would leave unchanged.
bool sameDate(const QDateTime &a, const QDateTime &b)
{
    // `==` on dates compares moments only: 12:00 UTC equals 14:00 at +02:00. The representation is
    // compared too, otherwise a setter would drop a change of zone or offset as no change.
    if (a.isValid() != b.isValid())
        return false;
    if (!a.isValid())
        return a.isNull() == b.isNull();
    return a == b && a.timeSpec() == b.timeSpec() && a.offsetFromUtc() == b.offsetFromUtc()
        && (a.timeSpec() != Qt::TimeZone || a.timeZone() == b.timeZone());
}

// Optional flags: missing or null reads as false, anything but a truth value is refused.
bool readFlag(const QJsonObject &object, const QString &key, bool &ok)
{
    const QJsonValue v = object.value(key);
    if (v.isUndefined() || v.isNull())
        return false;
    // `ok` is only ever cleared here, never set, so a caller can read several flags and test it
    // once at the end.
    if (!v.isBool())
        ok = false;
    return v.toBool();
}

} // namespace

QStringList Note::linkTargetSet(QStringList targets)
{
    // `std::unique` removes only neighbouring duplicates, so the sort has to come first.
    targets.sort();
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    return targets;
}

int Note::countWords(QStringView text)
{
    return wordsIn(text);
}

// Empty notes (made for containers, or moved from) share these fields and allocate none.
Note::Note() = default;

const Note::Data &Note::emptyData()
{
    // Made once, at first use, and shared by all threads. It is only handed out as const, because
    // a write to it would show in every note without a block.
    static const Data empty;
    return empty;
}

// Every change to a field must go through here: the explicitly shared pointer doesn't copy by
// itself. After the call the note is the block's only holder, so nested calls return the same
// block. A reference taken from `data()` earlier may still point at the old, shared one.
Note::Data &Note::edit()
{
    if (!m_d) {
        m_d = new Data;
    } else if (m_d->ref.loadAcquire() != 1) {
        // Shared: the other holders keep the fields as they are, on whatever thread reads them.
        m_d.detach();
    }
    return *m_d;
}

Note::Note(const QUuid &id, const QString &text, const QDateTime &created, const std::optional<QDateTime> &modified,
           const std::optional<QString> &fileURL)
    : m_d(new Data)
    , m_id(id)
{
    Data &d = *m_d;
    d.m_body = text;
    d.m_contentStamp = ContentStamp(text);
    d.m_created = created;
    // A note made without a modification date counts as last modified when it was created.
    d.m_modified = modified.value_or(created);
    d.m_fileURL = fileURL;
    deriveFields(text);
}

// Nothing is parsed: the derived fields are taken as the snapshot has them. Section headings stay
// unset, and the pinned, archived and trashed flags keep their defaults, since a snapshot carries
// none of these. The loader must not be null, as `text()` and `loadText()` call it without a test.
Note::Note(const Snapshot &snapshot, std::shared_ptr<BodyLoader> loader) : m_d(new Data), m_id(snapshot.id)
{
    Data &d = *m_d;
    d.m_body = std::move(loader);
    d.m_contentStamp = snapshot.stamp;
    d.m_created = snapshot.created;
    d.m_modified = snapshot.modified;
    // An empty path leaves the file unset, so `fileURL()` answers "none" and not an empty name.
    if (!snapshot.path.isEmpty())
        d.m_fileURL = snapshot.path;
    d.m_folderPath = snapshot.folderPath;
    d.m_tags = snapshot.tags;
    d.m_todoDone = snapshot.todoDone;
    // A snapshot stores no total; the number of its tasks is the total.
    d.m_todoTotal = int(snapshot.tasks.size());
    d.m_tasks = snapshot.tasks;
    d.m_isLocked = snapshot.isLocked;
    d.m_wordCount = snapshot.wordCount;
    d.m_isEffectivelyEmpty = snapshot.isEffectivelyEmpty;
    d.m_linkTargets = snapshot.linkTargets;
    d.m_head = PackedHead(snapshot.head);
    applyHead();
}

// A value set again as it is leaves the fields shared.
void Note::setCreated(const QDateTime &created)
{
    if (!sameDate(data().m_created, created))
        edit().m_created = created;
}

void Note::setModified(const QDateTime &modified)
{
    if (!sameDate(data().m_modified, modified))
        edit().m_modified = modified;
}

void Note::setPinned(bool pinned)
{
    if (data().m_pinned != pinned)
        edit().m_pinned = pinned;
}

void Note::setArchived(bool archived)
{
    if (data().m_archived != archived)
        edit().m_archived = archived;
}

void Note::setTrashed(bool trashed)
{
    if (data().m_trashed != trashed)
        edit().m_trashed = trashed;
}

void Note::setFolderPath(const QString &folderPath)
{
    // `QString` treats a null and an empty string as equal, so the null state is compared
    // separately to let a change between the two through.
    if (data().m_folderPath != folderPath || data().m_folderPath.isNull() != folderPath.isNull())
        edit().m_folderPath = folderPath;
}

// Returns the derived fields to those of an empty text. `m_isLocked` isn't touched, so each branch
// of `deriveFields` sets it itself.
void Note::resetDerived()
{
    Data &d = edit();
    d.m_head = PackedHead();
    d.m_tags.clear();
    d.m_tasks.clear();
    d.m_sections.reset();
    d.m_todoDone = 0;
    d.m_todoTotal = 0;
    d.m_wordCount = 0;
    d.m_isEffectivelyEmpty = true;
    d.m_linkTargets.clear();
}

// Rebuilds the derived fields in one of three ways: placeholder, locked or ordinary text. Body and
// stamp aren't written here, so the caller has to set them. `d` stays valid across
// `resetDerived()` because the first `edit()` has already made the block this note's own.
void Note::deriveFields(const QString &text)
{
    Data &d = edit();
    resetDerived();
    if (d.m_placeholder) {
        d.m_isLocked = false;
        applyHead();
        return;
    }
    if (LockManager::isLocked(text)) {
        d.m_isLocked = true;
        Head head;
        head.lockedTitle = LockManager::lockedTitle(text);
        d.m_head = PackedHead(head);
        // Tags, tasks and word count stay at their reset values for a locked text, yet the note
        // must not pass for an empty one.
        d.m_isEffectivelyEmpty = false;
        applyHead();
        return;
    }
    d.m_isLocked = false;

    QList<TagParser::Match> matches;
    // The search for "#" spares notes without one the tag parser; `matches` then stays empty,
    // which `effectivelyEmpty` handles below.
    if (text.contains(u'#')) {
        matches = TagParser::matches(text);
        // Canonically equivalent spellings are one tag: the first one written is kept. Most notes
        // hold few tags, where a list is searched faster than a set is built.
        const bool few = matches.size() <= 32;
        QVarLengthArray<QString, 32> seenList;
        QSet<QString> seenSet;
        for (const TagParser::Match &m : matches) {
            const bool ascii = std::all_of(m.name.cbegin(), m.name.cend(), [](QChar c) { return c.unicode() < 0x80; });
            // "é" written as one character or as "e" with a combining accent gives the same key.
            // ASCII text is already in this form, so it skips the normalization.
            const QString key = ascii ? m.name : m.name.normalized(QString::NormalizationForm_C);
            if (few ? seenList.contains(key) : seenSet.contains(key))
                continue;
            if (few)
                seenList.append(key);
            else
                seenSet.insert(key);
            // The name goes in as written, not as its key, so the tags keep the order and spelling
            // of their first appearance.
            d.m_tags.append(m.name);
        }
        if (!d.m_tags.isEmpty())
            d.m_tags = sharedTags(std::move(d.m_tags));
    }
    // Takes all matches, repeated tags included: an occurrence left out would read as ordinary
    // text and make the note seem not empty.
    d.m_isEffectivelyEmpty = effectivelyEmpty(text, matches);
    d.m_wordCount = wordsIn(text);
    if (TextScan::contains(text, u"[["))
        collectLinkTargets(text, d.m_linkTargets);

    d.m_head = PackedHead(Head::of(text));

    if (text.contains(u'[')) {
        // The to-do lines first, so that the list of tasks is allocated once.
        struct Todo
        {
            int line;
            // Indentation in columns, which decides the nesting.
            int width;
            // Indentation in characters, which gives the position of the box in its line. A tab
            // makes the two differ: one tab is a width of 4 and a lead of 1.
            qsizetype lead;
            // A view into `text`, as the section titles are; both are used up before this function
            // returns.
            QStringView rest;
            bool done;
            bool outlineBreak; // a line at the left margin that is no to-do came before it
        };
        QVarLengthArray<Todo, 64> todos;
        bool outlineBreak = false;
        // The section headings in the same pass, as NoteHeadings::sectionsBelowTitle reads them:
        // kept only when the note has to-dos.
        struct Section
        {
            int line;
            int level;
            QStringView title;
        };
        QVarLengthArray<Section, 16> sections;
        bool fenced = false;
        bool blanksAbove = true; // every line so far holds only blanks
        bool titleOpens = false; // the first heading names the note
        const QStringView all(text);
        qsizetype start = 0;
        for (int line = 0; start <= all.size(); ++line) {
            qsizetype end = TextScan::indexOf(all, u'\n', start);
            if (end < 0)
                end = all.size();
            const QStringView content = all.mid(start, end - start);
            // Moved on before the body of the loop, since the `continue` statements below would
            // otherwise repeat the same line.
            start = end + 1;

            // A fence line toggles the state, and headings are looked for only outside fences.
            if (MarkdownGrammar::isSectionFence(content)) {
                fenced = !fenced;
            } else if (const std::optional<int> level
                       = fenced ? std::nullopt : MarkdownGrammar::sectionHeadingLevel(content)) {
                // Only the first heading can be the title, and only at level 1 with nothing but
                // blank lines above it. `blanksAbove` is updated further down, so here it still
                // speaks of the lines before this one.
                if (sections.isEmpty())
                    titleOpens = *level == 1 && blanksAbove;
                // Skips the marks and the one character after them: "## Plan" has level 2, and its
                // title starts at index 3.
                sections.append({line, *level, content.mid(*level + 1)});
            }

            int width = 0;
            qsizetype lead = 0;
            for (; lead < content.size(); ++lead) {
                if (content[lead] == u' ')
                    width += 1;
                else if (content[lead] == u'\t')
                    width += 4;
                else
                    break;
            }
            const QStringView rest = content.mid(lead);
            if (rest.isEmpty())
                continue; // blank lines keep the nesting
            blanksAbove = false;
            const std::optional<QChar> mark = MarkdownGrammar::todoBoxAt(rest);
            if (!mark) {
                // Indented text under a to-do leaves the nesting alone; only a line starting at
                // the margin ends it.
                if (width == 0)
                    outlineBreak = true;
                continue;
            }
            todos.append({line, width, lead, rest, *mark != MarkdownGrammar::openMark, outlineBreak});
            // The break belongs to the first to-do after it. Left set, it would cut the following
            // ones off from their parents too.
            outlineBreak = false;
        }

        // An open ancestor of the next to-do. Widths rise strictly from the bottom of the stack to
        // its top.
        struct Level
        {
            int width;
            // The position in `m_tasks`, not a pointer, so it holds even if the list moves its
            // storage.
            qsizetype index;
        };
        QVarLengthArray<Level, 16> stack;
        int ticked = 0;
        d.m_tasks.reserve(todos.size());
        for (const Todo &todo : todos) {
            if (todo.outlineBreak)
                stack.clear();
            if (todo.done)
                ++ticked;
            NoteTask task(todo.line, trimmedSpacesAndNewlines(todo.rest.mid(MarkdownGrammar::todoBoxLength)), todo.done,
                          int(todo.lead));
            // To-dos as wide as this one or wider can't be its parent. With widths 0, 2, 2, 4, 0
            // the second and third belong to the first, the fourth to the third, and the fifth has
            // no parent.
            while (!stack.isEmpty() && stack.last().width >= todo.width)
                stack.removeLast();
            if (!stack.isEmpty()) {
                const NoteTask &parent = d.m_tasks.at(stack.last().index);
                task.parentLine = parent.line;
                task.depth = parent.depth + 1;
            }
            // Pushed before the task is appended, so that the current size is the index the task
            // is about to get.
            stack.append({todo.width, d.m_tasks.size()});
            d.m_tasks.append(std::move(task));
        }
        d.m_todoDone = ticked;
        d.m_todoTotal = int(d.m_tasks.size());
        // A note without to-dos leaves `m_sections` null, while one with to-dos but no headings
        // gets an empty list. Readers of `sectionHeadings()` must expect both.
        if (!d.m_tasks.isEmpty()) {
            // Most notes have no heading below their title: they share one empty list.
            static const auto none = std::make_shared<const NoteHeadings::Packed>();
            // Skips the heading that names the note, so that only those below it are kept.
            const qsizetype from = titleOpens ? 1 : 0;
            if (sections.size() > from) {
                auto kept = std::make_shared<NoteHeadings::Packed>();
                for (qsizetype i = from; i < sections.size(); ++i)
                    kept->append(sections[i].line, sections[i].level, sections[i].title);
                kept->squeeze();
                d.m_sections = std::move(kept);
            } else {
                d.m_sections = none;
            }
        }
    }
    applyHead();
}

// A text the loader can't read comes back empty, just like an empty note. Code that must tell the
// two apart uses `loadText()`, as `toJson` does.
QString Note::text() const
{
    const Data &d = data();
    if (const auto *held = std::get_if<QString>(&d.m_body))
        return *held;
    if (const auto *loader = std::get_if<std::shared_ptr<BodyLoader>>(&d.m_body))
        return (*loader)->text(m_id, d.m_fileURL, true).value_or(QString());
    return {};
}

void Note::setText(const QString &text)
{
    // The same text held already has the same stamp: spare hashing it.
    if (const auto *held = std::get_if<QString>(&data().m_body); held && *held == text) {
        // The held text may be a typed one still waiting for its stamp, so equal text alone
        // doesn't mean the fields are up to date.
        settle();
        return;
    }
    Data &d = edit();
    d.m_body = text;
    // The stamp kept by a typed text is its earlier text's, which is what this one is compared with.
    d.m_unsettled = false;
    const ContentStamp stamp(text);
    // The body has been replaced even so: a note whose text lay with the loader now holds it, with
    // its derived fields untouched.
    if (stamp == d.m_contentStamp)
        return;
    d.m_contentStamp = stamp;
    deriveFields(text);
}

void Note::holdTypedText(const QString &text)
{
    Data &d = edit();
    d.m_body = text;
    d.m_unsettled = true;
}

void Note::exchangeHeldText(QString &text)
{
    // Stamp and fields go on describing the text handed out, so the caller has to swap it back
    // before anyone relies on them together with the body.
    if (!holdsText())
        return;
    // Copied first when shared, so that the text handed back stays held by the other copies: a
    // buffer anyone else holds is never written in place.
    std::get<QString>(edit().m_body).swap(text);
}

// The unsettled mark is set only by `holdTypedText` and copied only along with the body, so an
// unsettled note holds its text itself and `text()` needs no loader here.
void Note::settle()
{
    if (!data().m_unsettled)
        return;
    Data &d = edit();
    d.m_unsettled = false;
    const QString held = text();
    const ContentStamp stamp(held);
    // Typing that ends where it began, such as a letter added and deleted again, costs the stamp
    // but no new derivation.
    if (stamp == d.m_contentStamp)
        return;
    d.m_contentStamp = stamp;
    deriveFields(held);
}

std::optional<QString> Note::loadText(bool cache) const
{
    const Data &d = data();
    if (const auto *held = std::get_if<QString>(&d.m_body))
        return *held;
    if (const auto *loader = std::get_if<std::shared_ptr<BodyLoader>>(&d.m_body))
        return (*loader)->text(m_id, d.m_fileURL, cache);
    return std::nullopt;
}

// Without `cache` the held text is simply dropped, so the loader must be able to find it again by
// the note's id and file.
void Note::releaseText(const std::shared_ptr<BodyLoader> &loader, bool cache)
{
    // A null loader is refused because `text()` would later call it without a test.
    if (!loader)
        return;
    if (!holdsText())
        return;
    // The fields kept are the text's own.
    settle();
    Data &d = edit();
    // `settle()` doesn't change which kind of body is held, so the string checked for above is
    // still there. It must be stored before the next assignment destroys it.
    if (cache)
        loader->put(m_id, std::get<QString>(d.m_body));
    d.m_body = loader;
}

void Note::adoptContent(const Note &other)
{
    Data &d = edit();
    // Read after the copy above: `other` may be this note.
    const Data &o = other.data();
    d.m_body = o.m_body;
    d.m_contentStamp = o.m_contentStamp;
    // These two flags describe the body and have to travel with it: an unsettled text copied
    // without its mark would never be stamped by `settle()`.
    d.m_placeholder = o.m_placeholder;
    d.m_unsettled = o.m_unsettled;
    d.m_tags = o.m_tags;
    d.m_tasks = o.m_tasks;
    d.m_sections = o.m_sections;
    d.m_todoDone = o.m_todoDone;
    d.m_todoTotal = o.m_todoTotal;
    d.m_isLocked = o.m_isLocked;
    d.m_wordCount = o.m_wordCount;
    d.m_isEffectivelyEmpty = o.m_isEffectivelyEmpty;
    d.m_linkTargets = o.m_linkTargets;
    d.m_head = o.m_head;
    // Title, snippet and preview choices aren't copied but made again, since they depend on this
    // note's own file as well as on the head.
    applyHead();
}

void Note::setFileURL(const std::optional<QString> &fileURL)
{
    if (fileURL == data().m_fileURL)
        return;
    edit().m_fileURL = fileURL;
    applyHead();
}

void Note::setPlaceholder(bool placeholder)
{
    if (placeholder == data().m_placeholder)
        return;
    // Settles while the text is still there: afterwards it may be dropped, and a mark left behind
    // would make `settle()` stamp an empty text.
    settle();
    Data &d = edit();
    d.m_placeholder = placeholder;
    if (placeholder)
        d.m_body = std::monostate{};
    // Runs after the flag is set, because `deriveFields` reads it to choose the placeholder
    // branch.
    deriveFields(text());
}

std::optional<QString> Note::fileName() const
{
    const Data &d = data();
    if (!d.m_fileURL)
        return std::nullopt;
    return QFileInfo(*d.m_fileURL).fileName();
}

std::optional<QString> Note::fileStem() const
{
    const Data &d = data();
    if (!d.m_fileURL)
        return std::nullopt;
    // Only the last extension goes: "Plan.v2.md" is "Plan.v2".
    const QString name = QFileInfo(*d.m_fileURL).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot in first place starts a name and not an extension, so ".plan" stays whole, as does a
    // name without a dot.
    return dot > 0 ? name.left(dot) : name;
}

bool operator==(const Note &a, const Note &b)
{
    // The id lies outside the shared block, so two notes with the same block can still differ in
    // it. It is compared before the shortcut below.
    if (a.m_id != b.m_id)
        return false;
    if (a.m_d == b.m_d)
        return true;
    const Note::Data &x = a.data();
    const Note::Data &y = b.data();
    // Derived fields are left out, as they follow from the text. A typed text counts only once it
    // is settled, because until then the stamp is the earlier one's.
    return x.m_contentStamp == y.m_contentStamp && x.m_modified == y.m_modified && x.m_created == y.m_created
        && x.m_pinned == y.m_pinned && x.m_archived == y.m_archived && x.m_trashed == y.m_trashed
        && x.m_placeholder == y.m_placeholder && x.m_fileURL == y.m_fileURL && x.m_folderPath == y.m_folderPath;
}

size_t qHash(const Note &note, size_t seed) noexcept
{
    // Uses only values that `operator==` compares too, so equal notes have equal hashes. A field
    // that equality ignores must not be added.
    return qHashMulti(seed, note.id(), note.contentStamp().length, note.contentStamp().hash, note.modified());
}

Result<QJsonObject> Note::toJson(Qt::DateFormat dates) const
{
    const Data &d = data();
    // Uses `loadText` so that a failed read becomes an error and not a record with an empty text.
    const std::optional<QString> text = loadText(true);
    if (!text)
        return Result<QJsonObject>::failure(QStringLiteral("The note's text couldn't be read."));
    return QJsonObject{{QStringLiteral("id"), uuidText(m_id)},
                       {QStringLiteral("text"), *text},
                       {QStringLiteral("created"), writeDate(d.m_created, dates)},
                       {QStringLiteral("modified"), writeDate(d.m_modified, dates)},
                       {QStringLiteral("pinned"), d.m_pinned},
                       {QStringLiteral("archived"), d.m_archived},
                       {QStringLiteral("trashed"), d.m_trashed}};
}

// Id, text and both dates are required, while the three flags may be missing. The first problem
// found ends the reading, and no partly filled note is returned.
Result<Note> Note::fromJson(const QJsonObject &object)
{
    const auto id = readUuid(object.value(QStringLiteral("id")));
    if (!id)
        return Result<Note>::failure(QStringLiteral("The note has no valid \"id\"."));
    const QJsonValue text = object.value(QStringLiteral("text"));
    if (!text.isString())
        return Result<Note>::failure(QStringLiteral("The note has no \"text\"."));
    const QDateTime created = parseDate(object.value(QStringLiteral("created")));
    if (!created.isValid())
        return Result<Note>::failure(QStringLiteral("The note has no valid \"created\" date."));
    const QDateTime modified = parseDate(object.value(QStringLiteral("modified")));
    if (!modified.isValid())
        return Result<Note>::failure(QStringLiteral("The note has no valid \"modified\" date."));
    bool ok = true;
    const bool pinned = readFlag(object, QStringLiteral("pinned"), ok);
    const bool archived = readFlag(object, QStringLiteral("archived"), ok);
    const bool trashed = readFlag(object, QStringLiteral("trashed"), ok);
    if (!ok)
        return Result<Note>::failure(QStringLiteral("The note holds a flag that isn't true or false."));

    Note note;
    // The note is the only holder of its new block, so `d` stays valid through `deriveFields`
    // below.
    Note::Data &d = note.edit();
    note.m_id = *id;
    d.m_body = text.toString();
    d.m_contentStamp = ContentStamp(text.toString());
    d.m_created = created;
    d.m_modified = modified;
    d.m_pinned = pinned;
    d.m_archived = archived;
    d.m_trashed = trashed;
    note.deriveFields(text.toString());
    return note;
}

std::optional<Note::Snapshot> Note::snapshot() const
{
    const Data &d = data();
    // A placeholder is left out because its derived fields are reset and say nothing about its
    // file.
    if (!d.m_fileURL || d.m_placeholder)
        return std::nullopt;
    return snapshotAt(*d.m_fileURL);
}

Note::Snapshot Note::snapshotWithoutFile() const
{
    return snapshotAt(QString());
}

// Copies stamp and derived fields without settling first. For an unsettled note both are the
// earlier text's, so they still agree with each other.
Note::Snapshot Note::snapshotAt(const QString &path) const
{
    const Data &d = data();
    Snapshot s;
    s.id = m_id;
    s.path = path;
    s.folderPath = d.m_folderPath;
    s.created = d.m_created;
    s.modified = d.m_modified;
    s.stamp = d.m_contentStamp;
    s.tags = d.m_tags;
    s.tasks = d.m_tasks;
    s.todoDone = d.m_todoDone;
    s.wordCount = d.m_wordCount;
    s.isLocked = d.m_isLocked;
    s.isEffectivelyEmpty = d.m_isEffectivelyEmpty;
    s.linkTargets = d.m_linkTargets;
    s.head = d.m_head.unpacked();
    return s;
}

// The total of to-dos isn't written, as reading a snapshot back takes it from the number of tasks.
QJsonObject Note::Snapshot::toJson(Qt::DateFormat dates) const
{
    QJsonArray taskArray;
    for (const NoteTask &t : tasks)
        taskArray.append(t.toJson());
    return QJsonObject{{QStringLiteral("id"), uuidText(id)},
                       {QStringLiteral("path"), path},
                       {QStringLiteral("folderPath"), folderPath},
                       {QStringLiteral("created"), writeDate(created, dates)},
                       {QStringLiteral("modified"), writeDate(modified, dates)},
                       {QStringLiteral("stamp"), stamp.toJson()},
                       {QStringLiteral("tags"), QJsonArray::fromStringList(tags)},
                       {QStringLiteral("tasks"), taskArray},
                       {QStringLiteral("todoDone"), todoDone},
                       {QStringLiteral("wordCount"), wordCount},
                       {QStringLiteral("isLocked"), isLocked},
                       {QStringLiteral("isEffectivelyEmpty"), isEffectivelyEmpty},
                       {QStringLiteral("linkTargets"), QJsonArray::fromStringList(linkTargets)},
                       {QStringLiteral("head"), head.toJson()}};
}

// Every key is required, and the first one missing or of the wrong type is named in the error.
// Stamp, tasks and head pass on the errors of their own readers.
Result<Note::Snapshot> Note::Snapshot::fromJson(const QJsonObject &o)
{
    auto fail = [](const char *key) {
        return Result<Snapshot>::failure(
            QStringLiteral("The note snapshot has no valid \"%1\".").arg(QLatin1String(key)));
    };
    // Items are appended as they are read, so after a failure `out` may hold part of the list; the
    // caller then gives up the whole snapshot.
    auto stringList = [](const QJsonValue &v, QStringList &out) {
        if (!v.isArray())
            return false;
        for (const QJsonValue &item : v.toArray()) {
            if (!item.isString())
                return false;
            out.append(item.toString());
        }
        return true;
    };
    auto wholeNumber = [](const QJsonValue &v, int &out) {
        // `toInt()` gives 0 for a number that isn't whole or doesn't fit an int, and the
        // comparison then fails: 2.5 is refused because 2.5 != 0, while 3 passes.
        if (!v.isDouble() || v.toDouble() != double(v.toInt()))
            return false;
        out = v.toInt();
        return true;
    };

    Snapshot s;
    const auto id = readUuid(o.value(QStringLiteral("id")));
    if (!id)
        return fail("id");
    s.id = *id;
    const QJsonValue path = o.value(QStringLiteral("path"));
    // An empty string is accepted: it stands for a note without a file.
    if (!path.isString())
        return fail("path");
    s.path = path.toString();
    const QJsonValue folderPath = o.value(QStringLiteral("folderPath"));
    if (!folderPath.isString())
        return fail("folderPath");
    s.folderPath = folderPath.toString();
    s.created = parseDate(o.value(QStringLiteral("created")));
    if (!s.created.isValid())
        return fail("created");
    s.modified = parseDate(o.value(QStringLiteral("modified")));
    if (!s.modified.isValid())
        return fail("modified");
    const QJsonValue stamp = o.value(QStringLiteral("stamp"));
    if (!stamp.isObject())
        return fail("stamp");
    const auto decodedStamp = ContentStamp::fromJson(stamp.toObject());
    if (!decodedStamp)
        return Result<Snapshot>::failure(decodedStamp.error());
    s.stamp = *decodedStamp;
    if (!stringList(o.value(QStringLiteral("tags")), s.tags))
        return fail("tags");
    const QJsonValue tasks = o.value(QStringLiteral("tasks"));
    if (!tasks.isArray())
        return fail("tasks");
    for (const QJsonValue &t : tasks.toArray()) {
        if (!t.isObject())
            return fail("tasks");
        auto task = NoteTask::fromJson(t.toObject());
        if (!task)
            return Result<Snapshot>::failure(task.error());
        s.tasks.append(std::move(task).value());
    }
    if (!wholeNumber(o.value(QStringLiteral("todoDone")), s.todoDone))
        return fail("todoDone");
    if (!wholeNumber(o.value(QStringLiteral("wordCount")), s.wordCount))
        return fail("wordCount");
    const QJsonValue locked = o.value(QStringLiteral("isLocked"));
    if (!locked.isBool())
        return fail("isLocked");
    s.isLocked = locked.toBool();
    const QJsonValue empty = o.value(QStringLiteral("isEffectivelyEmpty"));
    if (!empty.isBool())
        return fail("isEffectivelyEmpty");
    s.isEffectivelyEmpty = empty.toBool();
    QStringList targets;
    if (!stringList(o.value(QStringLiteral("linkTargets")), targets))
        return fail("linkTargets");
    // Order and uniqueness are restored here and not expected of the JSON, since `linkTargets`
    // promises a sorted list with each name once.
    s.linkTargets = linkTargetSet(std::move(targets));
    const QJsonValue head = o.value(QStringLiteral("head"));
    if (!head.isObject())
        return fail("head");
    auto decodedHead = Head::fromJson(head.toObject());
    if (!decodedHead)
        return Result<Snapshot>::failure(decodedHead.error());
    s.head = std::move(decodedHead).value();
    return s;
}

bool Note::isConflictCopy() const
{
    static const QString marker = QStringLiteral("(conflict,");
    // The comparison is case-sensitive. The file name is looked at only when the title lacks the
    // marker, and a note without a file is judged by its title alone.
    if (title().contains(marker))
        return true;
    const std::optional<QString> name = fileName();
    return name && name->contains(marker);
}
