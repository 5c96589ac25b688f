// The one-time warm-up of the editor's text system, kept apart from the editor's live paths.

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include "editor/EditorFonts.h"
#include "editor/EditorView.h"
#include "editor/MarkdownTextView.h"
#include "markdown/MarkdownDocument.h"
#include "markdown/MarkdownLayout.h"
#include "platform/TimingFile.h"

namespace {

bool &warmedUpFlag()
{
    static bool done = false;
    return done;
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

} // namespace

bool EditorView::warmedUp()
{
    return warmedUpFlag();
}

void EditorView::warmUp(const EditorStyle &style)
{
    // The first note a user opens would otherwise pay for loading fonts, shaping and the
    // highlighter's patterns; a throw-away view pays for them off any user action.
    if (std::exchange(warmedUpFlag(), true))
        return;
    QElapsedTimer timer;
    timer.start();
    {
        MarkdownHighlighter highlighter(style);
        MarkdownTextView view;
        view.resize(640, 480);
        view.style = style;
        MarkdownDocument document(view.document(), &highlighter);
        view.document()->setDefaultFont(highlighter.baseFont());
        document.load(sampleNote(), {Ranges::notFound, 0});
        view.decorations = document.decorations();
        view.tables = highlighter.tables();
        view.updateInset();
        view.textLayout()->layoutAll();
        // The view goes; its fonts stay loaded for the notes opened later.
        EditorFonts::keep(view.document());
        QImage bitmap(view.size(), QImage::Format_ARGB32_Premultiplied);
        if (!bitmap.isNull()) {
            bitmap.fill(Qt::transparent);
            QPainter painter(&bitmap);
            view.render(&painter);
        }
    }
    if (TimingFile::isEnabled())
        TimingFile::append(QStringLiteral("  editor warm-up: %1 ms").arg(timer.nsecsElapsed() / 1e6, 0, 'f', 1));
}
