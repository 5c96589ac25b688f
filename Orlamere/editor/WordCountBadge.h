#pragma once

#include <QFont>
#include <QImage>

class QPainter;
#include <QWidget>
#include <array>
#include <optional>

#include "ui/WindowTheme.h"

// The note's word count on a small capsule in the editor's bottom trailing corner.
class WordCountBadge : public QWidget
{
    Q_OBJECT
public:
    explicit WordCountBadge(QWidget *parent = nullptr);

    // "1 word", "0 words", "12 words".
    static QString label(qint64 count);

    void setCount(qint64 count);
    void setTheme(const WindowTheme &theme);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    // Places the badge at its distance from the bottom and trailing edges of `area`.
    void place(const QRect &area);
    // Draws the capsule and its label into `rect`: the text view under the badge draws it over its
    // own text in the same paint (see EditorPane::updateBadge).
    void paint(QPainter &painter, const QRectF &rect) const;
    // The same as paint() into a whole-pixel `rect`; where all under it is one plain colour, from
    // an image of the badge drawn over that colour before: the text view repaints under the badge
    // at every key near it, and the capsule's antialiased outline cost more than the text.
    void paintOver(QPainter &painter, const QRect &rect) const;

    static constexpr int edgeDistance = 14;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The label's measures in the font they were taken with: the badge repaints under the text
    // being typed, and measuring anew each time would shape the same strings every keystroke.
    struct Measures
    {
        QFont font;
        QString text;
        qreal cell = 0;
        std::array<qreal, 10> digits{};
        qreal width = 0;
    };
    const Measures &measures() const;

    // The badge as drawn over one colour, with what it was drawn from.
    struct Over
    {
        QImage image;
        quint32 under = 0;
        QString text;
        QFont font;
        QColor background, label;
    };

    QString m_text;
    WindowTheme m_theme;
    mutable std::optional<Measures> m_measures;
    mutable Over m_over;
};
