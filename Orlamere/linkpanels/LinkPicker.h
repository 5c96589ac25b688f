#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "notes/Note.h"
#include "theme/Theme.h"
#include "ui/CaretPanel.h"
#include "ui/CaretPickerView.h"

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
class LinkPickerView : public CaretPickerView
{
    Q_OBJECT
public:
    explicit LinkPickerView(LinkPickerModel *model, QWidget *parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool showsEmptyLine() const;
    LinkPickerModel *m_model;
};

class LinkPickerController : public CaretPicker<LinkPickerModel, LinkPickerView>
{
public:
    using CaretPicker::CaretPicker;
};
