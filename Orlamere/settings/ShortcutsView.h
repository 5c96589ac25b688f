#pragma once

#include <QList>
#include <QScrollArea>
#include <QString>

// The keyboard reference shown both as the settings window's "Shortcuts" tab and as the "Keyboard
// Shortcuts" window: what each key or gesture does, in eight sections.
class ShortcutsView : public QScrollArea
{
    Q_OBJECT
public:
    struct Row
    {
        QString what;
        // The keys as shown. A part "{id|written}" is the key table's keys for `id` when the table
        // has them, else the written keys.
        QString keys;
    };
    struct Section
    {
        QString title;
        QList<Row> rows;
    };

    explicit ShortcutsView(QWidget *parent = nullptr);

    static const QList<Section> &sections();
    // A row's keys with the key table's keys filled in.
    static QString keysText(const QString &keys);
    // The rows as drawn, section by section: (section title, what, keys).
    QList<QStringList> shownRows() const;

    static constexpr QSize minimumViewSize{460, 480};
};
