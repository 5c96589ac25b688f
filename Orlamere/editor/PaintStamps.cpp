#include "editor/PaintStamps.h"

#include <QColor>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
// Enough for every shape of a few screens of notes; the oldest go first past it.
constexpr qsizetype budgetBytes = 4 * 1024 * 1024;
// The antialiased edge of a shape reaches into the pixel around it.
constexpr int margin = 1;
// Past this many pixels, checking the paper and copying cost more than filling a shape: a code
// block's card or a long table is drawn as it comes.
constexpr qint64 largestStamp = 16 * 1024;

template<typename T>
void appendRaw(QByteArray &bytes, const T &value)
{
    bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
}
} // namespace

std::optional<quint32> plainColourUnder(QPainter &painter, const QRect &rect)
{
    QPaintEngine *engine = painter.paintEngine();
    QPaintDevice *device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return std::nullopt;
    const auto *image = static_cast<const QImage *>(device);
    const QTransform t = painter.deviceTransform();
    if (image->depth() != 32 || t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx())
        || t.dy() != std::floor(t.dy()))
        return std::nullopt;
    const QRect at = rect.translated(int(t.dx()), int(t.dy()));
    if (at.isEmpty() || !image->rect().contains(at))
        return std::nullopt;
    const quint32 first = reinterpret_cast<const quint32 *>(image->constScanLine(at.top()))[at.left()];
    for (int y = at.top(); y <= at.bottom(); ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(image->constScanLine(y));
        // A whole row at a time, without a branch per pixel: most rows asked about are plain.
        quint32 differs = 0;
        for (int x = at.left(); x <= at.right(); ++x)
            differs |= line[x] ^ first;
        if (differs)
            return std::nullopt;
    }
    return first;
}

PaintStamps::Key &PaintStamps::Key::operator<<(qreal value)
{
    appendRaw(m_bytes, value);
    return *this;
}

PaintStamps::Key &PaintStamps::Key::operator<<(const QColor &color)
{
    appendRaw(m_bytes, quint64(color.rgba64()));
    return *this;
}

PaintStamps::Key &PaintStamps::Key::operator<<(const QSizeF &size)
{
    return *this << size.width() << size.height();
}

PaintStamps::Key &PaintStamps::Key::operator<<(const QString &text)
{
    appendRaw(m_bytes, text.size());
    m_bytes.append(reinterpret_cast<const char *>(text.constData()), text.size() * qsizetype(sizeof(QChar)));
    return *this;
}

PaintStamps &PaintStamps::shared()
{
    static PaintStamps stamps;
    return stamps;
}

PaintStamps::Disabled::Disabled()
{
    ++shared().m_disabled;
}

PaintStamps::Disabled::~Disabled()
{
    --shared().m_disabled;
}

void PaintStamps::draw(QPainter &painter, QPointF origin, QSizeF size, const Key &key,
                       const std::function<void(QPainter &)> &draw)
{
    const auto direct = [&] {
        painter.save();
        painter.translate(origin);
        draw(painter);
        painter.restore();
    };
    // A clip path of the painter's own would mask the copy otherwise than the drawing.
    if (m_disabled > 0 || painter.hasClipping() || size.isEmpty()) {
        direct();
        return;
    }
    const QTransform t = painter.deviceTransform();
    const QPointF at = t.map(origin);
    const QPointF whole(std::floor(at.x()), std::floor(at.y()));
    const QPointF fraction = at - whole;
    // The stamp's pixels in the painter's logical coordinates; plainColourUnder checks that the
    // device maps them on whole pixels.
    const QRect pixels(int(whole.x() - t.dx()) - margin, int(whole.y() - t.dy()) - margin,
                       int(std::ceil(fraction.x() + size.width())) + 2 * margin,
                       int(std::ceil(fraction.y() + size.height())) + 2 * margin);
    if (qint64(pixels.width()) * pixels.height() > largestStamp) {
        direct();
        return;
    }
    const std::optional<quint32> under = plainColourUnder(painter, pixels);
    if (!under) {
        direct();
        return;
    }
    const auto *device = static_cast<const QImage *>(painter.paintEngine()->paintDevice());
    QByteArray name = key.bytes();
    appendRaw(name, fraction.x());
    appendRaw(name, fraction.y());
    appendRaw(name, pixels.width());
    appendRaw(name, pixels.height());
    appendRaw(name, *under);
    appendRaw(name, int(device->format()));
    appendRaw(name, int(painter.renderHints()));
    auto it = m_stamps.find(name);
    if (it == m_stamps.end()) {
        QImage image(pixels.size(), device->format());
        image.fill(*under);
        QPainter p(&image);
        p.setRenderHints(painter.renderHints());
        p.translate(fraction + QPointF(margin, margin));
        draw(p);
        p.end();
        m_bytes += image.sizeInBytes();
        it = m_stamps.insert(name, {std::move(image), 0});
    }
    it->used = ++m_clock;
    ++m_copies;
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(pixels.topLeft(), it->image);
    painter.restore();
    if (m_bytes > budgetBytes)
        trim();
}

void PaintStamps::trim()
{
    QList<qint64> uses;
    uses.reserve(m_stamps.size());
    for (const Stamp &s : std::as_const(m_stamps))
        uses.append(s.used);
    std::sort(uses.begin(), uses.end());
    // The older half goes.
    const qint64 keepFrom = uses.at(uses.size() / 2);
    for (auto it = m_stamps.begin(); it != m_stamps.end();) {
        if (it->used < keepFrom) {
            m_bytes -= it->image.sizeInBytes();
            it = m_stamps.erase(it);
        } else {
            ++it;
        }
    }
}
