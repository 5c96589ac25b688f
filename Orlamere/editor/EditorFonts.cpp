#include "editor/EditorFonts.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QHash>
#include <QTextDocument>
#include <QTextFormat>

namespace {

// A style has a few dozen fonts; a limit keeps many style changes in one session from piling up.
constexpr qsizetype maxKept = 512;

QHash<QString, QFont> &kept()
{
    // Main thread only, as Qt's font cache is per thread.
    static QHash<QString, QFont> fonts;
    return fonts;
}

void hold(const QFont &font, QPaintDevice *device)
{
    auto &fonts = kept();
    const QString key = font.key();
    if (fonts.contains(key))
        return;
    if (fonts.size() >= maxKept)
        fonts.clear();
    // As the layout resolves it. Loading the engine for the common script is what the layout of
    // Latin text asks for; holding the font keeps that engine referenced, so the cache never frees it.
    const QFont resolved = device ? QFont(font, device) : font;
    QFontMetricsF(resolved).height();
    fonts.insert(key, resolved);
}

} // namespace

namespace EditorFonts {

void keep(const QTextDocument *document)
{
    if (!document)
        return;
    QPaintDevice *device = document->documentLayout() ? document->documentLayout()->paintDevice() : nullptr;
    hold(document->defaultFont(), device);
    for (const QTextFormat &format : document->allFormats())
        if (format.isCharFormat())
            hold(format.toCharFormat().font(), device);
}

bool holds(const QFont &font)
{
    return kept().contains(font.key());
}

} // namespace EditorFonts
