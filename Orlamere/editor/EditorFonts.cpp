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

void hold(QFont font)
{
    auto &fonts = kept();
    const QString key = font.key();
    if (fonts.contains(key))
        return;
    if (fonts.size() >= maxKept)
        fonts.clear();
    // Loading the engine for the common script is what the layout of Latin text asks for; holding
    // the font keeps that engine referenced, so the cache never frees it.
    QFontMetricsF(font).height();
    fonts.insert(key, font);
}

} // namespace

namespace EditorFonts {

void keep(const QTextDocument *document)
{
    if (!document)
        return;
    QPaintDevice *device = document->documentLayout() ? document->documentLayout()->paintDevice() : nullptr;
    const auto resolved = [device](const QFont &font) {
        return device ? QFont(font, device) : font;
    };
    hold(resolved(document->defaultFont()));
    for (const QTextFormat &format : document->allFormats())
        if (format.isCharFormat())
            hold(resolved(format.toCharFormat().font()));
}

int keptCount()
{
    return int(kept().size());
}

} // namespace EditorFonts
