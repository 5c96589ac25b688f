/*
 * Displays Markdown as a read-only page in a centred column, or a short message in its place.
 * Clicked links go to the desktop when opensOutside() accepts their scheme, and pictures are
 * looked up through loadResource() under the folder in m_root. With m_root empty no picture is
 * loaded, so it has to be set before the Markdown is shown.
 */
#include "windows/ReaderPage.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include "desktop/OutsidePath.h"
#include "ui/UiFont.h"

ReaderPage::ReaderPage(QWidget *parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("readerPage"));
    // Keeps the browser from following links itself. The click still arrives as anchorClicked,
    // where a relative link or a "#part" anchor has no accepted scheme and does nothing.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    document()->setDocumentMargin(36);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
        if (opensOutside(url))
            QDesktopServices::openUrl(url);
    });
}

bool ReaderPage::opensOutside(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QStringLiteral("http") || scheme == QStringLiteral("https") || scheme == QStringLiteral("mailto");
}

void ReaderPage::showMarkdown(const QString &markdown)
{
    m_message = false;
    // Read before setMarkdown() replaces the document and its scroll range. If the new text is
    // shorter, the scroll bar limits the restored value to its own end.
    const int scroll = verticalScrollBar()->value();
    setMarkdown(markdown);
    // Reading wants air between paragraphs and lines a little apart.
    QTextCursor cursor(document());
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        format.setLineHeight(140, QTextBlockFormat::ProportionalHeight);
        // Only raises the margin: a paragraph with 0 gets 12, a list item with 0 gets 4, and a
        // block that already has 20 keeps it.
        format.setBottomMargin(qMax<qreal>(format.bottomMargin(), block.textList() ? 4 : 12));
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
    // A reload after a change keeps the reader where it was.
    verticalScrollBar()->setValue(scroll);
}

void ReaderPage::resizeEvent(QResizeEvent *event)
{
    // One readable column, centred, however wide the window is.
    const int side = qMax(0, (width() - columnWidth) / 2);
    // Worked out from the whole widget's width, not the viewport's, which these margins change;
    // otherwise each pass would start from its own earlier result. A page 200 wider than
    // columnWidth gets 100 on each side, and a narrower one gets 0.
    setViewportMargins(side, 0, side, 0);
    QTextBrowser::resizeEvent(event);
}

void ReaderPage::showMessage(const QString &message)
{
    m_message = true;
    setPlainText(message);
    QTextCursor cursor(document());
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignCenter);
    centred.setTopMargin(60);
    cursor.setBlockFormat(centred);
}

void ReaderPage::setTheme(const WindowTheme &theme)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Base, theme.editorBG);
    pal.setColor(QPalette::Text, theme.text);
    pal.setColor(QPalette::Link, theme.accent);
    // Visited links look like the others.
    pal.setColor(QPalette::LinkVisited, theme.accent);
    setPalette(pal);
    setFont(uiFont(15));
}

// An empty result means the picture is refused or not found. The name passes through type, scheme,
// location and file kind in turn, and only then is it read.
QVariant ReaderPage::loadResource(int type, const QUrl &name)
{
    // Only pictures beside the file; a page never reaches the network or the rest of the disk.
    if (type != QTextDocument::ImageResource || m_root.isEmpty())
        return {};
    // A relative name such as "img/a.png" has no scheme and goes on, while "https" stops here.
    if (!name.scheme().isEmpty() && !name.isLocalFile())
        return {};
    const QString asked = name.isLocalFile() ? name.toLocalFile() : name.path();
    if (asked.isEmpty())
        return {};
    const QDir root(m_root);
    // An absolute name replaces the root here instead of being joined to it, so the comparison
    // below has to judge it too.
    const QString path = QDir::cleanPath(root.absoluteFilePath(asked));
    const QString canonicalRoot = QFileInfo(m_root).canonicalFilePath();
    // Resolves symbolic links and "..", so a link beside the file that leads elsewhere is compared
    // by its target. A path that doesn't exist comes back empty.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // The added slash stops a sibling with the same beginning: for the root "/a/notes",
    // "/a/notes2/x.png" doesn't match.
    if (canonical.isEmpty() || canonicalRoot.isEmpty() || !canonical.startsWith(canonicalRoot + QLatin1Char('/')))
        return {};
    if (OutsidePath::kind(canonical) != OutsidePath::Kind::file)
        return {};
    return QTextBrowser::loadResource(type, QUrl::fromLocalFile(canonical));
}

void ReaderPage::keyPressEvent(QKeyEvent *event)
{
    // Escape with a modifier, or without an onClose callback, is handled by the text browser as
    // usual.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && onClose) {
        onClose();
        return;
    }
    QTextBrowser::keyPressEvent(event);
}
