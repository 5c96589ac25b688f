#pragma once

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include "ui/WindowTheme.h"

class QFrame;
class QLabel;
class QLineEdit;
class QScrollArea;
class FolderPickerRows;

// Where notes move to: over a dimmed window, a card with a search field, the library's top level
// and its folders (narrowed by any part of their paths as typed), and a line of key hints. The
// picker moves nothing itself: it names the folder chosen, or says it was closed.
class FolderPicker : public QWidget
{
    Q_OBJECT
public:
    static constexpr int cardWidth = 520;
    static constexpr int cardTop = 90;
    static constexpr int rowHeight = 30;
    static constexpr int unfilteredLimit = 200;
    static constexpr int filteredLimit = 50;

    explicit FolderPicker(QWidget *parent);

    // `folders` are paths relative to the library, the top level ("") first; the top level is
    // shown as `rootName`. `current` are the folders the moving notes are in now.
    void present(const QStringList &folders, const QString &rootName, const QSet<QString> &current, int count);
    void dismiss();
    void setTheme(const WindowTheme &theme);
    // Covers the window again after it changed size.
    void place();

    QLineEdit *filterField() const { return m_filter; }
    // The paths listed now, in order.
    QStringList shown() const { return m_rows; }
    int index() const { return m_index; }
    // The name a row shows and is found by: the library's name for the top level, else the path.
    QString label(const QString &path) const;
    // The current folder only closes the picker; any other is picked.
    void choose(const QString &path);
    bool isCurrent(const QString &path) const;
    QString rootName() const { return m_rootName; }

signals:
    void picked(const QString &path);
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void refilter();
    void setIndex(int index);

    QFrame *m_card;
    QLabel *m_icon;
    QLineEdit *m_filter;
    QScrollArea *m_scroll;
    FolderPickerRows *m_list;
    QLabel *m_hint;
    QFrame *m_divider;
    WindowTheme m_theme;
    QStringList m_folders;
    QStringList m_rows;
    QString m_rootName;
    QSet<QString> m_current;
    int m_index = 0;
    // Where the keyboard was before the picker took it, and goes back to when it closes.
    QPointer<QWidget> m_returnFocus;
    friend class FolderPickerRows;
};
