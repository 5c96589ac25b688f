#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRectF>
#include <functional>
#include <optional>

class QColor;
class QPainter;
class QRect;
class QString;

// The one colour every pixel of `rect` (in the painter's coordinates) has, when the device is an
// image of whole 32-bit pixels drawn on without scaling; otherwise nothing.
std::optional<quint32> plainColourUnder(QPainter &painter, const QRect &rect);

// Small antialiased shapes the text view draws at every paint (tags' and code's backgrounds, tick
// boxes, bullets, heading levels, a small table's frame), kept as images of themselves drawn over the
// paper they stand on. Where every pixel under a shape is one plain colour, it is copied from the
// image drawn over that colour at the same fraction of a pixel; otherwise, and for large shapes, it
// is drawn as it comes. The copy holds the same pixels
// as drawing would: the same drawing over the same pixels, moved by whole pixels.
class PaintStamps
{
public:
    // What a stamp is drawn from: everything that decides its pixels besides where it stands.
    class Key
    {
    public:
        explicit Key(char kind) { m_bytes.append(kind); }
        Key &operator<<(qreal value);
        Key &operator<<(const QColor &color);
        Key &operator<<(const QSizeF &size);
        Key &operator<<(const QString &text);
        const QByteArray &bytes() const { return m_bytes; }

    private:
        QByteArray m_bytes;
    };

    static PaintStamps &shared();

    // Draws what `draw` paints with the painter's origin moved to `origin`, inside `size` (and a
    // pixel around it, for the antialiased edges); `draw` paints the same for the same `key`.
    void draw(QPainter &painter, QPointF origin, QSizeF size, const Key &key,
              const std::function<void(QPainter &)> &draw);

    // Tests compare the copies with the shapes drawn as they come.
    class Disabled
    {
    public:
        Disabled();
        ~Disabled();
        Disabled(const Disabled &) = delete;
        Disabled &operator=(const Disabled &) = delete;
    };
    qint64 copies() const { return m_copies; }

private:
    struct Stamp
    {
        QImage image;
        qint64 used = 0;
    };
    void trim();

    QHash<QByteArray, Stamp> m_stamps;
    qint64 m_clock = 0;
    qint64 m_copies = 0;
    qsizetype m_bytes = 0;
    int m_disabled = 0;
};
