#pragma once

#include <QTimer>
#include <QWidget>
#include <optional>

#include "ui/WindowTheme.h"

class QLabel;

// One line beside a to-do entry field: the schedule the typed to-do will get, marked when the
// language model read it, or a note that the model is reading it. After a pause in typing it asks
// the reader to read the entry.
class WhenPreview : public QWidget
{
    Q_OBJECT
public:
    static constexpr int pauseMs = 450;

    struct Line
    {
        QString text;
        bool reminder = false;
        friend bool operator==(const Line &, const Line &) = default;
    };
    // The line for a text that is already the effective input; nothing when it has no schedule.
    static std::optional<Line> line(const QString &text);

    explicit WhenPreview(QWidget *parent = nullptr);
    void setDraft(const QString &draft);
    void setTheme(const WindowTheme &theme);

    // What shows: the schedule text, "Reading the date…", or nothing.
    QString shownText() const;

private:
    void refresh();

    QString m_draft;
    WindowTheme m_theme;
    QTimer m_pause;
    QLabel *m_symbol;
    QLabel *m_text;
    QLabel *m_mark;
};
