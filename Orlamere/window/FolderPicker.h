#pragma once

#include <QFrame>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include "ui/WindowTheme.h"

class QLabel;
class QLineEdit;
class QListWidget;

// Chooses the folder notes move to: the library's folders, narrowed by what is typed, over the
// middle of the window. Return takes the highlighted folder, Escape closes it.
class FolderPicker : public QFrame
{
    Q_OBJECT
public:
    explicit FolderPicker(QWidget *parent);

    // `folders` are paths relative to the library ("" is the library folder itself, shown as
    // `rootName`); `current` are the folders the moving notes are in now.
    void present(const QStringList &folders, const QString &rootName, const QSet<QString> &current, int count);
    void dismiss();
    void setTheme(const WindowTheme &theme);
    void place();

    QLineEdit *filterField() const { return m_filter; }
    QListWidget *list() const { return m_list; }
    // The paths listed now, in order.
    QStringList shown() const;

signals:
    void picked(const QString &path);
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refilter();
    void pickCurrent();

    QLabel *m_title;
    QLineEdit *m_filter;
    QListWidget *m_list;
    QStringList m_folders;
    QString m_rootName;
    QSet<QString> m_current;
    // Where the keyboard was before the picker took it, and goes back to when it closes.
    QPointer<QWidget> m_returnFocus;
};
