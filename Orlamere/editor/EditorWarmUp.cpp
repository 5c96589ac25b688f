// The one-time warm-up of the editor's text system, kept apart from the editor's live paths.

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTextBlock>
#include <QTextFormat>
#include <QTimer>

#include "editor/EditorFonts.h"
#include "editor/EditorView.h"
#include "editor/MarkdownTextView.h"
#include "markdown/MarkdownDocument.h"
#include "markdown/MarkdownLayout.h"
#include "platform/TimingFile.h"

namespace {

enum class Progress { none, running, done };

Progress &progress()
{
    static Progress state = Progress::none;
    return state;
}

// Something of every kind the highlighter and the drawing passes handle on a first note.
const QString &sampleNote()
{
    static const QString text = QStringLiteral("# Caf\u00e9 r\u00e9sum\u00e9\n"
                                               "Some **bold**, *italic*, `code`, a [link](https://example.com) and "
                                               "#tag.\n"
                                               "- A list item\n"
                                               "- [ ] Call the bakery @today\n"
                                               "> A quoted line\n"
                                               "## Next steps\n"
                                               "1. The first numbered item\n"
                                               "Done.");
    return text;
}

// A throw-away view taken through a first note's work one short step at a time, each step a pass of
// the event loop of its own: a click in the meantime waits for one step at most, never for the
// whole warm-up.
class WarmUp : public QObject
{
public:
    explicit WarmUp(const EditorStyle &style) : m_style(style)
    {
        // Quitting part-way drops the view while the application is still there to take it down.
        connect(qApp, &QCoreApplication::aboutToQuit, this, &QObject::deleteLater);
        // A timer, not a posted call: posted calls go before a repaint, which Qt posts at a lower
        // priority, so a chain of them would hold back the paint of a click until its end.
        m_next.setSingleShot(true);
        m_next.setInterval(0);
        connect(&m_next, &QTimer::timeout, this, &WarmUp::step);
        m_next.start();
    }

private:
    void step()
    {
        QElapsedTimer timer;
        timer.start();
        const bool more = work();
        const qint64 spent = timer.nsecsElapsed();
        m_spent += spent;
        m_longest = qMax(m_longest, spent);
        ++m_steps;
        if (more) {
            m_next.start();
            return;
        }
        progress() = Progress::done;
        if (TimingFile::isEnabled())
            TimingFile::append(QStringLiteral("  editor warm-up: %1 ms in %2 steps, longest %3 ms")
                                   .arg(m_spent / 1e6, 0, 'f', 1)
                                   .arg(m_steps)
                                   .arg(m_longest / 1e6, 0, 'f', 1));
        deleteLater();
    }

    // One step; false when there is nothing left to do.
    bool work()
    {
        if (!m_highlighter) {
            // The fonts a first note uses, read off a styled copy of the sample that is never laid
            // out (its layout would load them all at once on its first idle turn).
            m_highlighter.emplace(m_style);
            QTextDocument probe;
            probe.setDocumentLayout(new MarkdownLayout(&probe));
            MarkdownDocument(&probe, &*m_highlighter).load(sampleNote(), {Ranges::notFound, 0});
            QSet<QString> listed;
            const auto list = [&](const QFont &font) {
                if (!listed.contains(font.key())) {
                    listed.insert(font.key());
                    m_fonts.append(font);
                }
            };
            list(m_highlighter->baseFont());
            for (const QTextFormat &format : probe.allFormats())
                if (format.isCharFormat())
                    list(format.toCharFormat().font().resolve(m_highlighter->baseFont()));
            return true;
        }
        // Loading a face is most of a first note's cost: one font a step. Each stays held until
        // the view's fonts are kept for good, or the font cache would let it go again.
        if (!m_fonts.isEmpty()) {
            const QFont font = m_fonts.takeFirst();
            QFontMetricsF(font).height();
            m_held.append(font);
            return true;
        }
        if (!m_view) {
            m_view = std::make_unique<MarkdownTextView>();
            m_view->resize(640, 480);
            m_view->style = m_style;
            m_document = std::make_unique<MarkdownDocument>(m_view->document(), &*m_highlighter);
            m_view->document()->setDefaultFont(m_highlighter->baseFont());
            m_document->load(sampleNote(), {Ranges::notFound, 0});
            m_view->decorations = m_document->decorations();
            m_view->tables = m_highlighter->tables();
            m_view->updateInset();
            m_block = m_view->document()->begin();
            return true;
        }
        // Shaping, a block a step.
        if (m_block.isValid()) {
            m_view->document()->documentLayout()->blockBoundingRect(m_block);
            m_block = m_block.next();
            return true;
        }
        if (!m_laidOut) {
            m_view->textLayout()->layoutAll();
            // The view goes; its fonts stay loaded for the notes opened later.
            EditorFonts::keep(m_view->document());
            m_laidOut = true;
            return true;
        }
        // Drawing, glyphs rasterised for the first time included.
        QImage bitmap(m_view->size(), QImage::Format_ARGB32_Premultiplied);
        if (!bitmap.isNull()) {
            bitmap.fill(Qt::transparent);
            QPainter painter(&bitmap);
            m_view->render(&painter);
        }
        return false;
    }

    const EditorStyle m_style;
    QTimer m_next;
    std::optional<MarkdownHighlighter> m_highlighter;
    std::unique_ptr<MarkdownTextView> m_view;
    std::unique_ptr<MarkdownDocument> m_document;
    QList<QFont> m_fonts; // still to load
    QList<QFont> m_held;
    QTextBlock m_block;
    bool m_laidOut = false;
    qint64 m_spent = 0;
    qint64 m_longest = 0;
    int m_steps = 0;
};

} // namespace

bool EditorView::warmedUp()
{
    return progress() == Progress::done;
}

void EditorView::warmUp(const EditorStyle &style)
{
    // The first note a user opens would otherwise pay for loading fonts, shaping and the
    // highlighter's patterns; a throw-away view pays for them off any user action.
    if (progress() != Progress::none)
        return;
    progress() = Progress::running;
    new WarmUp(style);
}
