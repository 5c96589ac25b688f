#include "editor/EditorSpelling.h"

#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <vector>

#include "editor/MarkdownTextView.h"
#include "editor/SpellChecker.h"
#include "platform/Mnemonics.h"

namespace {

bool within(TextRange word, TextRange area)
{
    return word.location < area.end() && area.location < word.end();
}

bool hidden(const MarkdownTextView &view, qsizetype position)
{
    return MarkdownHighlighter::isHiddenFont(view.formatAt(position).font());
}

// The checker's misspelt words of each line of one document, by block number, kept until the
// line's text changes or the checker's verdicts may have: a paint then asks the checker only for
// the lines an edit touched, not for every line on screen (each of which it would look up by its
// whole text). Lives with the document and follows its every change.
class LineMemory : public QObject
{
public:
    static LineMemory &of(QTextDocument *document)
    {
        for (QObject *child : document->children())
            if (auto *memory = dynamic_cast<LineMemory *>(child))
                return *memory;
        return *new LineMemory(document);
    }

    const QList<TextRange> &words(SpellChecker &checker, const QTextBlock &block)
    {
        if (&checker != m_checker || checker.generation() != m_generation) {
            m_lines.clear();
            m_checker = &checker;
            m_generation = checker.generation();
        }
        const auto number = size_t(block.blockNumber());
        if (m_lines.size() != size_t(m_document->blockCount()))
            m_lines.assign(size_t(m_document->blockCount()), {});
        Line &line = m_lines[number];
        // The length too, so a change that never announced itself still shows.
        if (!line.known || line.length != block.length()) {
            line.words = checker.misspelledLine(block.text());
            line.length = block.length();
            line.known = true;
        }
        return line.words;
    }

private:
    struct Line
    {
        bool known = false;
        int length = 0;
        QList<TextRange> words;
    };

    explicit LineMemory(QTextDocument *document) : QObject(document), m_document(document)
    {
        connect(document, &QTextDocument::contentsChange, this, &LineMemory::changed);
    }

    void changed(int from, int, int added)
    {
        // Lines added or taken away renumber the ones after them.
        if (m_lines.size() != size_t(m_document->blockCount())) {
            m_lines.clear();
            return;
        }
        // The same number of lines: only those the changed text now lies in are other than before.
        QTextBlock block = m_document->findBlock(from);
        const QTextBlock last = m_document->findBlock(from + added);
        const int end = last.isValid() ? last.blockNumber() : m_document->blockCount() - 1;
        for (; block.isValid() && block.blockNumber() <= end; block = block.next())
            m_lines[size_t(block.blockNumber())].known = false;
    }

    QTextDocument *m_document;
    SpellChecker *m_checker = nullptr;
    quint64 m_generation = 0;
    std::vector<Line> m_lines;
};

QColor underlineColor(const MarkdownTextView &view)
{
    return view.style && view.style->theme.isDark() ? QColor(255, 105, 97) : QColor(235, 59, 48);
}

} // namespace

namespace EditorSpelling {

QList<TextRange> misspelledIn(const MarkdownTextView &view, TextRange visible)
{
    QList<TextRange> words;
    if (!view.style || !view.style->spellcheck)
        return words;
    // Until the dictionary has been read nothing is marked; the view is drawn again once it is.
    SpellChecker *checker = SpellChecker::ifLoaded();
    if (!checker || !checker->isAvailable())
        return words;
    const QTextDocument *doc = view.document();
    const QTextBlock first = doc->findBlock(int(visible.location));
    const QTextBlock last = doc->findBlock(int(visible.end()));
    // The lines whose words are checked: only what touches them can leave one out.
    const TextRange lines{first.position(),
                          (last.isValid() ? last.position() + last.length() : doc->characterCount())
                              - first.position()};
    // What is drawn in place of its text, and what is not prose.
    QList<TextRange> skipped;
    const auto skip = [&](TextRange r) {
        if (within(r, lines))
            skipped.append(r);
    };
    for (const Decoration &d : view.decorations)
        if (d.kind == Decoration::Kind::codeBlock || d.kind == Decoration::Kind::inlineCode
            || d.kind == Decoration::Kind::pill)
            skip(d.range);
    for (const MarkdownTable &t : view.tables)
        if (t.rendered)
            skip(t.range);
    for (const auto &d : view.diagrams)
        skip(d.range);
    const QTextCursor caret = view.textCursor();
    const qsizetype typing = view.hasFocus() && !caret.hasSelection() ? caret.position() : -1;
    LineMemory &memory = LineMemory::of(view.document());
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        if (block.position() > visible.end())
            break;
        for (const TextRange &w : memory.words(*checker, block)) {
            const TextRange word{block.position() + w.location, w.length};
            // The word being typed is judged once the caret leaves it.
            if (word.end() == typing)
                continue;
            if (std::any_of(skipped.cbegin(), skipped.cend(), [&](TextRange r) { return within(word, r); }))
                continue;
            if (hidden(view, word.location))
                continue;
            words.append(word);
        }
    }
    return words;
}

std::optional<TextRange> wordAt(const MarkdownTextView &view, qsizetype position)
{
    for (const TextRange &w : misspelledIn(view, {position, 0}))
        if (w.location <= position && position <= w.end())
            return w;
    return std::nullopt;
}

bool addActions(QMenu *menu, MarkdownTextView *view, qsizetype position)
{
    const auto word = wordAt(*view, position);
    if (!word)
        return false;
    const QString text = view->textIn(*word);
    QAction *top = menu->actions().value(0);
    const auto add = [&](const QString &title) {
        auto *a = new QAction(Mnemonics::literal(title), menu);
        menu->insertAction(top, a);
        return a;
    };
    const QStringList guesses = SpellChecker::shared().suggestions(text);
    for (const QString &guess : guesses) {
        QAction *a = add(guess);
        QObject::connect(a, &QAction::triggered, view, [view, range = *word, text, guess] {
            // Only while the word is still there as it was when the menu opened.
            if (view->textIn(range) == text)
                view->replace(range, guess, {range.location + guess.size(), 0});
        });
    }
    if (guesses.isEmpty())
        add(QStringLiteral("No Guesses Found"))->setEnabled(false);
    auto *sep = new QAction(menu);
    sep->setSeparator(true);
    menu->insertAction(top, sep);
    QObject::connect(add(QStringLiteral("Ignore Spelling")), &QAction::triggered, view, [view, text] {
        SpellChecker::shared().ignore(text);
        view->viewport()->update();
    });
    QObject::connect(add(QStringLiteral("Learn Spelling")), &QAction::triggered, view, [view, text] {
        if (const Result<void> learned = SpellChecker::shared().learn(text); !learned) {
            QMessageBox::warning(view, QStringLiteral("The word couldn\u2019t be learned"), learned.error());
            return;
        }
        view->viewport()->update();
    });
    if (top) {
        auto *after = new QAction(menu);
        after->setSeparator(true);
        menu->insertAction(top, after);
    }
    return true;
}

void draw(QPainter &painter, const MarkdownTextView &view, const QRect &clip, TextRange visible)
{
    const QList<TextRange> words = misspelledIn(view, visible);
    if (words.isEmpty())
        return;
    // A wave of 4-point steps, 1.5 points high, drawn once and laid as tiles: stroking a path per
    // word took more of a keystroke's paint than the text.
    static QPixmap tile;
    static QColor tileColor;
    const QColor color = underlineColor(view);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (tile.isNull() || tileColor != color || !qFuzzyCompare(tile.devicePixelRatioF(), ratio)) {
        tile = QPixmap(QSize(4, 5) * ratio);
        tile.setDevicePixelRatio(ratio);
        tile.fill(Qt::transparent);
        QPainter p(&tile);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(color, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The baseline sits 3 points down the tile; the steps reach past its sides so tiles join.
        QPainterPath wave;
        wave.moveTo(-2, 1.5);
        for (int x = 0; x <= 6; x += 2)
            wave.lineTo(x, x % 4 == 0 ? 3.0 : 1.5);
        p.drawPath(wave);
        tileColor = color;
    }
    for (const TextRange &w : words) {
        for (const MarkdownTextView::Fragment &f : view.fragments(w)) {
            const qreal y = f.baseline + 2.5;
            if (y < clip.top() - 4 || y > clip.bottom() + 4)
                continue;
            const QRectF band(f.rect.left(), y - 3.0, f.rect.width(), 5.0);
            painter.drawTiledPixmap(band, tile);
        }
    }
}

} // namespace EditorSpelling
