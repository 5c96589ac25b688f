#include "editor/SpellChecker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QLocale>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <atomic>
#include <hunspell/hunspell.hxx>

#include "notes/NoteTask.h"
#include "platform/AppSupport.h"
#include "platform/FileIO.h"
#include "platform/Workers.h"

namespace {

// A dictionary never takes a word longer than this; Hunspell's own limit is near it.
constexpr qsizetype longestWord = 80;
// Lines remembered with their misspelt words; past this the memory starts again.
constexpr qsizetype rememberedLines = 20000;

bool hasLetter(QStringView s)
{
    for (const QChar c : s)
        if (c.isLetter())
            return true;
    return false;
}

// The application's own name, which no dictionary knows.
const QString productName = QStringLiteral("Tobu");

// Addresses, paths, file names and extensions, tags and markers: written for machines, not
// checked. Markup around a word ("_word_", "**word**,") doesn't count.
bool isProse(QStringView chunk)
{
    // ".md", ".txt": an extension, named by itself.
    if (chunk.size() > 1 && chunk[0] == u'.' && chunk[1].isLetter())
        return false;
    while (!chunk.isEmpty() && !chunk.front().isLetterOrNumber() && chunk.front() != u'#' && chunk.front() != u'@')
        chunk = chunk.sliced(1);
    while (!chunk.isEmpty() && !chunk.back().isLetterOrNumber())
        chunk.chop(1);
    if (chunk.startsWith(u'#') || chunk.contains(u'@') || chunk.contains(u'/') || chunk.contains(u'\\')
        || chunk.contains(u"://") || chunk.contains(u'_') || chunk.startsWith(u"www.", Qt::CaseInsensitive))
        return false;
    // "example.com", "notes.md": a full stop with a letter straight after it.
    for (qsizetype i = 0; i + 1 < chunk.size(); ++i)
        if (chunk[i] == u'.' && chunk[i + 1].isLetter())
            return false;
    return true;
}

// A key as shortcuts name it: "Ctrl", "Shift", "Esc", "PgUp", "Backspace".
bool isKeyName(QStringView word)
{
    const QString name = word.toString();
    const QKeySequence key = QKeySequence::fromString(name, QKeySequence::PortableText);
    if (key.count() == 1 && key[0].key() >= Qt::Key_Escape && key[0].key() != Qt::Key_unknown)
        return true;
    // A modifier names no key alone: it is one when it modifies a key.
    const QKeySequence modified = QKeySequence::fromString(name + QStringLiteral("+A"), QKeySequence::PortableText);
    return modified.count() == 1 && modified[0].key() == Qt::Key_A && modified[0].keyboardModifiers() != Qt::NoModifier;
}

// Where the markers of `text` lie ("@due(next monday)"): their words are the grammar's, not prose.
// Each line is searched by itself, as the highlighter does.
QList<TextRange> markerRanges(QStringView text)
{
    QList<TextRange> ranges;
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        const QStringView line = text.sliced(start, end - start);
        if (line.contains(u'@'))
            for (const IcuPattern::Match &m : NoteTask::markerRx().matches(line))
                ranges.append({start + m.range().location, m.range().length});
        start = end + 1;
    }
    return ranges;
}

} // namespace

namespace {

// Set once the shared checker is made, by whichever thread made it; read by paints that must not
// wait for a worker still reading the dictionary.
std::atomic<SpellChecker *> made{nullptr};
std::atomic_flag loading = ATOMIC_FLAG_INIT;

} // namespace

SpellChecker &SpellChecker::shared()
{
    static SpellChecker checker(dictionaryFor(QLocale::system().name()),
                                AppSupport::directory() + QStringLiteral("/Spelling Words.txt"));
    made.store(&checker, std::memory_order_release);
    return checker;
}

SpellCheckerLoad &SpellChecker::load()
{
    static SpellCheckerLoad notice;
    return notice;
}

void SpellChecker::loadAside()
{
    if (loading.test_and_set())
        return;
    (void)load(); // made on this thread, where its signal is heard
    Workers::general().start([] {
        (void)shared();
        Workers::post(&load(), [] { emit load().loaded(); });
    });
}

SpellChecker *SpellChecker::ifLoaded()
{
    if (SpellChecker *checker = made.load(std::memory_order_acquire))
        return checker;
    loadAside();
    return nullptr;
}

QString SpellChecker::dictionaryFor(const QString &locale, const QString &folder)
{
    const QString language = locale.section(QLatin1Char('_'), 0, 0);
    QStringList candidates{locale, QStringLiteral("en_US")};
    // The language's first dictionary when the locale's own region has none ("de" for "de_CH").
    const QStringList same = QDir(folder).entryList(
        {language + QStringLiteral("_*.aff"), language + QStringLiteral(".aff")}, QDir::Files, QDir::Name);
    for (const QString &f : same)
        candidates.insert(1, QFileInfo(f).completeBaseName());
    for (const QString &name : candidates) {
        const QString base = folder + QLatin1Char('/') + name;
        if (QFileInfo::exists(base + QStringLiteral(".aff")) && QFileInfo::exists(base + QStringLiteral(".dic")))
            return base;
    }
    return {};
}

SpellChecker::SpellChecker(const QString &dictionary, const QString &personalWords) : m_personalPath(personalWords)
{
    if (!dictionary.isEmpty() && QFileInfo::exists(dictionary + QStringLiteral(".aff"))) {
        const QByteArray aff = QFile::encodeName(dictionary + QStringLiteral(".aff"));
        const QByteArray dic = QFile::encodeName(dictionary + QStringLiteral(".dic"));
        m_hunspell = std::make_unique<Hunspell>(aff.constData(), dic.constData());
        m_utf8
            = QString::fromLatin1(m_hunspell->get_dict_encoding().c_str()).compare(u"UTF-8", Qt::CaseInsensitive) == 0;
        m_language = QFileInfo(dictionary).fileName();
        m_hunspell->add(encode(productName));
    }
    QFile personal(personalWords);
    if (!personalWords.isEmpty() && personal.open(QIODevice::ReadOnly)) {
        for (const QString &line : QString::fromUtf8(personal.readAll()).split(QLatin1Char('\n')))
            if (const QString word = line.trimmed(); !word.isEmpty()) {
                m_personal.append(word);
                add(word);
            }
    }
}

SpellChecker::~SpellChecker() = default;

std::string SpellChecker::encode(QStringView word) const
{
    // The dictionaries spell the apostrophe straight.
    QString plain = word.toString();
    plain.replace(QChar(0x2019), QLatin1Char('\''));
    if (m_utf8)
        return plain.toStdString();
    return plain.toLatin1().toStdString();
}

QString SpellChecker::decode(const std::string &bytes) const
{
    return m_utf8 ? QString::fromStdString(bytes) : QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

void SpellChecker::add(const QString &word)
{
    m_known.insert(word, true);
    m_lines.clear();
    ++m_generation;
    if (m_hunspell)
        m_hunspell->add(encode(word));
}

bool SpellChecker::isCorrect(QStringView word)
{
    if (!m_hunspell || word.size() > longestWord)
        return true;
    const QString key = word.toString();
    if (const auto it = m_known.constFind(key); it != m_known.cend())
        return *it;
    const bool correct = m_ignored.contains(key) || m_hunspell->spell(encode(word)) || isKeyName(word);
    m_known.insert(key, correct);
    return correct;
}

QStringList SpellChecker::suggestions(QStringView word, int limit)
{
    QStringList list;
    if (!m_hunspell || word.size() > longestWord)
        return list;
    for (const std::string &s : m_hunspell->suggest(encode(word))) {
        if (list.size() >= limit)
            break;
        list.append(decode(s));
    }
    return list;
}

void SpellChecker::ignore(const QString &word)
{
    m_ignored.insert(word);
    m_known.insert(word, true);
    m_lines.clear();
    ++m_generation;
}

const QList<TextRange> &SpellChecker::misspelledLine(const QString &line)
{
    if (const auto it = m_lines.constFind(line); it != m_lines.cend())
        return *it;
    if (m_lines.size() >= rememberedLines)
        m_lines.clear();
    return *m_lines.insert(line, misspelled(line));
}

Result<void> SpellChecker::learn(const QString &word)
{
    if (m_personalPath.isEmpty())
        return Result<void>::failure(QStringLiteral("Words can\u2019t be learned here."));
    QStringList words = m_personal;
    if (!words.contains(word))
        words.append(word);
    if (const Result<void> saved = FileIO::write(words.join(QLatin1Char('\n')) + QLatin1Char('\n'), m_personalPath);
        !saved)
        return saved;
    m_personal = words;
    add(word);
    return Result<void>::success();
}

QList<TextRange> SpellChecker::misspelled(QStringView text)
{
    QList<TextRange> wrong;
    if (!m_hunspell)
        return wrong;
    const QList<TextRange> markers = markerRanges(text);
    const auto inMarker = [&markers](qsizetype at) {
        return std::any_of(markers.cbegin(), markers.cend(),
                           [at](TextRange m) { return m.location <= at && at < m.end(); });
    };
    bool inCode = false;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i].isSpace()) {
            if (text[i] == u'\n')
                inCode = false;
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && !text[end].isSpace())
            ++end;
        QStringView chunk = text.sliced(i, end - i);
        // A link's text is prose, its target after "](" is not.
        if (const qsizetype target = chunk.indexOf(u"]("); target >= 0 && !inCode)
            chunk = chunk.first(target);
        // `code` spans: the stretches between backticks, which may hold blanks.
        qsizetype from = 0;
        while (from < chunk.size()) {
            const qsizetype tick = chunk.indexOf(u'`', from);
            const qsizetype stop = tick < 0 ? chunk.size() : tick;
            if (!inCode && stop > from && isProse(chunk)) {
                const QString piece = chunk.sliced(from, stop - from).toString();
                QTextBoundaryFinder words(QTextBoundaryFinder::Word, piece);
                qsizetype start = 0;
                for (qsizetype next = words.toNextBoundary(); next >= 0; next = words.toNextBoundary()) {
                    QStringView word = QStringView(piece).sliced(start, next - start);
                    // Emphasis marks join a word for the word finder: "_word_".
                    qsizetype lead = 0;
                    while (word.startsWith(u'_')) {
                        word = word.sliced(1);
                        ++lead;
                    }
                    while (word.endsWith(u'_'))
                        word.chop(1);
                    const bool letters = word.size() > 1 && hasLetter(word)
                        && std::none_of(word.begin(), word.end(), [](QChar c) { return c.isDigit(); });
                    const qsizetype at = i + from + start + lead;
                    if (letters && !inMarker(at) && !isCorrect(word))
                        wrong.append({at, word.size()});
                    start = next;
                }
            }
            if (tick < 0)
                break;
            inCode = !inCode;
            from = tick + 1;
        }
        i = end;
    }
    return wrong;
}
