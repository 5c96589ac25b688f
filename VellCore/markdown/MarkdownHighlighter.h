#pragma once

#include "markdown/Decoration.h"
#include "markdown/MarkdownTable.h"
#include "markdown/StyledText.h"
#include "theme/EditorStyle.h"

#include <QFont>
#include <QHash>
#include <QSet>
#include <QSizeF>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

// Gives a note's Markdown its look: fonts, colours, paragraph styles, hidden markup and the
// decorations, tables, images and diagrams the text view draws. The tokenizer finds what needs a
// look; this styles each token by the look of its kind. Every call restyles the whole text from the
// text alone; nothing of an earlier call's matches is reused.
class MarkdownHighlighter
{
public:
    // An image line shown as a picture.
    struct InlineImage
    {
        TextRange range;
        QUrl url;
        QSizeF size;
        // False: the line's markup is hidden and the picture replaces it; true: the picture sits below it.
        bool revealed = false;
        qreal after = 0;
        bool operator==(const InlineImage &) const = default;
    };

    // A diagram code block shown as a picture.
    struct Diagram
    {
        TextRange range;
        QString source;
        QSizeF size;
        bool operator==(const Diagram &) const = default;
    };

    // Character-format properties the platform has no name for.
    enum Property {
        StrikeColorProperty = QTextFormat::UserProperty + 1,
        LinkProperty, // a link target (QUrl as text); also set as the anchor
    };

    // Hidden markup is set in a font too small to draw: the layout and the view tell it by this.
    static bool isHiddenFont(const QFont &font) { return font.pointSizeF() > 0 && font.pointSizeF() < 1; }

    static constexpr qreal diagramPadding = 14;
    static constexpr qreal maxImageHeight = 560;

    explicit MarkdownHighlighter(const EditorStyle &style);

    EditorStyle style;
    qreal tableWidth = 640;
    QSet<QString> noteTitles; // lower-cased
    std::function<std::optional<QSizeF>(const QString &)> diagramSize;
    std::optional<QString> noteFile;
    std::function<std::optional<QSizeF>(const QUrl &)> imageSize;

    // `active` is where markup stays visible: the cursor's paragraph, or an empty range at
    // Ranges::notFound when everything is hidden.
    QList<Decoration> highlight(StyledText &storage, TextRange active);

    // A stretch of whole lines restyled on its own: `styled` holds just those lines.
    struct Window
    {
        TextRange lines;
        StyledText styled;
    };
    // After one edit of the last highlighted text (`removed` replaced by `added` characters at
    // `position`; a negative position for none, as when only the cursor moved), restyles just the
    // edited lines and the old and new cursor paragraphs, when nothing outside them can change.
    // The result then equals a full highlight(); nothing when the whole text must be restyled.
    std::optional<QList<Window>> highlightEdit(const QString &text, qsizetype position, const QString &removed,
                                               qsizetype added, TextRange active);

    // Styles just `lines` (whole lines, ending in a line feed) of `text`, when nothing outside them
    // can change how they look: no code fence or table reaches across their ends. The result equals
    // those lines of a full highlight(). The decorations, tables and pictures of the last call are
    // then those of the lines alone, and the next highlightEdit() answers none: the whole text must
    // be highlighted before edits can be restyled by their lines.
    // `fenceFree` spares a search of the text before it for code fences: no fence starts before it,
    // or it is a line start at or before the lines where no code block is open.
    std::optional<StyledText> highlightLines(const QString &text, TextRange lines, TextRange active,
                                             qsizetype fenceFree = 0);
    // The same for lines that hold the one edit since the last call (`removed` characters replaced
    // by `added` at `position`), keeping what that call found outside them, moved with the edit:
    // after highlightLines() over a stretch, an edit in it restyles its own lines, and the last
    // call's finds are then those of the whole stretch styled again. Without `ownFinds` (lines
    // outside that stretch), the lines' finds are left out: the last call's stay the stretch's.
    // Nothing when the lines can't be styled alone or the last call's finds can't be kept (other
    // inputs, pictures waiting).
    std::optional<StyledText> highlightEditedLines(const QString &text, TextRange lines, TextRange active,
                                                   qsizetype fenceFree, qsizetype position, qsizetype removed,
                                                   qsizetype added, bool ownFinds);

    // A long text highlighted stretch by stretch, so no step holds more than one stretch's tokens and
    // styles. beginSlices() starts over; each highlightSlice() styles the whole lines from `from` (0,
    // or where the last slice ended) to the first line feed at least `length` characters on where no
    // code block or table crosses, and keeps what they hold beside what the earlier slices found.
    // Once a slice reaches the end of the text, finishSlices() makes it all the last highlight: the
    // same as a highlight() of the whole text with the `active` every slice was given.
    void beginSlices();
    Window highlightSlice(const QString &text, qsizetype from, qsizetype length, TextRange active);
    // Forgets the slices that reach `position` or end just before it; answers where the next starts.
    qsizetype rewindSlices(qsizetype position);
    // Whether the slices so far ran with the inputs and style the highlighter has now.
    bool slicesAreCurrent() const;
    // The caret's paragraph as the last highlight was given it.
    TextRange lastActive() const { return m_lastActive; }
    // After one edit inside what the slices styled (`removed` characters replaced by `added` at
    // `position`; the slices reached `slicedTo` before it), with the lines holding it just styled
    // alone: their finds replace what the slices found there, and the slices after them move with
    // the text, so the slices go on where they were instead of styling the rest again. False when
    // the lines reach past the slice that held them or pictures wait for their sizes: the slices
    // must then be rewound.
    bool editSlices(qsizetype position, qsizetype removed, qsizetype added, qsizetype slicedTo);
    // Makes what the slices found so far the last highlight's decorations, tables and pictures, for
    // the view to show before the last slice is done.
    void keepSlices(TextRange active);
    void finishSlices(TextRange active);

    // The decorations of the last call of either kind.
    const QList<Decoration> &decorations() const { return m_decorations; }
    const QList<MarkdownTable> &tables() const { return m_tables; }
    const QList<Diagram> &diagrams() const { return m_diagrams; }
    const QList<InlineImage> &images() const { return m_images; }
    bool imagesAreCurrent() const { return m_waitingImageLines.isEmpty(); }
    bool diagramSizeIsCurrent(const QString &text) const;

    StyledText::Attributes typingAttributes() const;
    QFont baseFont() const;
    QTextBlockFormat paragraphStyle(qreal indent) const;
    qreal tabInterval() const;

    static std::optional<QUrl> imageURL(const QString &target, const std::optional<QString> &noteFile);
    // The formats a pass makes, kept for the next one (defined with the passes).
    struct FormatMemo;
    static qreal prefixWidth(const QString &text, const QFont &font, qreal size);

private:
    std::shared_ptr<FormatMemo> m_formats;
    // Laid-out tables of the last call by their source text: layout is a pure function of the text,
    // the width and the style, and measuring cells is by far the dearest step.
    QHash<QString, MarkdownTable> m_layouts;
    std::optional<EditorStyle> m_layoutStyle;
    qreal m_layoutWidth = -1;

    QList<MarkdownTable> m_tables;
    QList<Diagram> m_diagrams;
    int m_waitingDiagrams = 0;
    QList<InlineImage> m_images;
    QList<qsizetype> m_waitingImageLines;

    // What an edit's restyle builds on: the last call's code blocks, decorations with the kind of
    // token that made each one, the active range and the inputs it ran with.
    struct Results
    {
        QList<Decoration> decorations;
        QList<int> passes;
        QList<MarkdownTable> tables;
        QHash<QString, MarkdownTable> layouts;
        QList<Diagram> diagrams;
        int waitingDiagrams = 0;
        QList<InlineImage> images;
        QList<qsizetype> waitingImages;
        QList<TextRange> fenced;
    };
    struct Inputs
    {
        qreal tableWidth = 0;
        QSet<QString> noteTitles;
        std::optional<QString> noteFile;
        bool diagrams = false, images = false;
        bool operator==(const Inputs &) const = default;
    };
    Inputs inputs() const { return {tableWidth, noteTitles, noteFile, bool(diagramSize), bool(imageSize)}; }
    Results compute(StyledText &storage, TextRange active) const;
    // Whether an edit can be restyled by its lines: the last call styled the whole text with these
    // inputs and style, and no picture waits for its size.
    bool editsRestyleByLines() const;
    void keep(const Results &r, TextRange active, bool whole);

    // What the slices found so far. Each slice's finds come after the earlier ones', so the lists
    // stay in text order (decorations per kind of token) and a rewind cuts them at recorded sizes.
    // Each slice's finds are placed from the slice's start: an edit moves the slices after it by
    // their marks alone.
    struct Sliced
    {
        QList<QList<Decoration>> decorations; // by kind of token
        Results found;
        struct Mark
        {
            qsizetype start = 0;
            int waitingDiagrams = 0;
            qsizetype tables = 0, diagrams = 0, images = 0, waitingImages = 0, fenced = 0;
            QList<qsizetype> decorations;
        };
        QList<Mark> marks; // the sizes before each slice
        Inputs inputs;
        std::optional<EditorStyle> style;
        // The finds at their places in the text.
        Results placed() const;
    };
    Sliced m_sliced;
    // What the last highlightLines() found in its lines alone, and the lines.
    Results m_linesFound;
    TextRange m_linesOf{Ranges::notFound, 0};

    QList<TextRange> m_fenced;
    QList<Decoration> m_decorations;
    QList<int> m_passes;
    // The lists an edit's restyle replaced, kept to be written over by the next one.
    QList<Decoration> m_spareDecorations;
    QList<int> m_sparePasses;
    TextRange m_lastActive{Ranges::notFound, 0};
    Inputs m_lastInputs;
    std::optional<EditorStyle> m_lastStyle;
    bool m_hasLast = false;
};
