#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "notes/Note.h"
#include "theme/Theme.h"

// What the inline link picker shows for the query after "[[" or "](": the notes found, then a row
// that makes a note with the typed title, and which row is highlighted.
class LinkPickerModel : public QObject
{
    Q_OBJECT
public:
    QList<Note> results;
    int index = 0;
    QString query;
    std::optional<QString> createTitle;
    Theme theme = Theme::paper();
    std::function<void(const Note &)> onPick = [](const Note &) {
    };
    std::function<void(const QString &)> onCreate = [](const QString &) {
    };

    int rowCount() const { return int(results.size()) + (createTitle ? 1 : 0); }
    void touch() { emit changed(); }

signals:
    void changed();
};

// The list drawn in the picker's panel. A click on a row picks it as it is.
class LinkPickerView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int panelWidth = 420;
    static constexpr int rowHeight = 28;

    explicit LinkPickerView(LinkPickerModel *model, QWidget *parent);
    QSize sizeHint() const override;
    QRect rowRect(int row) const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    qreal emptyLineHeight() const;
    bool showsEmptyLine() const;
    LinkPickerModel *m_model;
};

// The picker of one text view: a panel laid over the window under the caret. It never takes the
// keyboard; the text view hands it the keys it answers.
class LinkPickerController : public QObject
{
    Q_OBJECT
public:
    static constexpr int caretGap = 6;
    static constexpr int caretIndent = 14;

    explicit LinkPickerController(QObject *parent);

    LinkPickerModel *model() const { return m_model; }
    LinkPickerView *panel() const { return m_panel; }
    bool isVisible() const { return m_panel && m_panel->isVisible(); }

    // Opens the panel 6 points under the caret, or above the caret's line when the window ends first.
    void show(QWidget *window, const QRect &caretRect);
    // Keeps the panel's left and top edges and fits it to the rows.
    void resizeInPlace();
    void hide();
    // Wraps from the last row to the first and back.
    void move(int step);

private:
    LinkPickerModel *m_model;
    QPointer<LinkPickerView> m_panel;
};
