/*
 * Lists folder paths, narrows them by the text in the filter field and reports the one chosen.
 * present() fills the list, takes the keyboard and remembers who had it; dismiss() hides the
 * picker and gives the keyboard back. The field keeps the focus throughout, so the event filter on
 * it also drives the list. A choice ends in picked and Escape in closed, while a direct call to
 * dismiss() emits neither.
 */
#include "window/FolderPicker.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include "keys/FastShortcuts.h"
#include "ui/UiFont.h"

FolderPicker::FolderPicker(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("folderPicker"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    m_title = new QLabel(this);
    m_title->setFont(uiFont(13, QFont::DemiBold));
    m_filter = new QLineEdit(this);
    m_filter->setPlaceholderText(QStringLiteral("Folder"));
    m_filter->setClearButtonEnabled(true);
    m_list = new QListWidget(this);
    // Keeps the keyboard in the filter field when a row is clicked; the arrow keys reach the list
    // through eventFilter.
    m_list->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_title);
    layout->addWidget(m_filter);
    layout->addWidget(m_list, 1);
    connect(m_filter, &QLineEdit::textChanged, this, &FolderPicker::refilter);
    connect(m_list, &QListWidget::itemActivated, this, [this] { pickCurrent(); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { pickCurrent(); });
    m_filter->installEventFilter(this);
    resize(360, 320);
    hide();
}

void FolderPicker::setTheme(const WindowTheme &theme)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme.listBG);
    pal.setColor(QPalette::WindowText, theme.listText);
    setPalette(pal);
}

void FolderPicker::place()
{
    // A third of the spare height goes above: a host 920 high and a picker 320 high give a top of
    // 200. In a host shorter than the picker the top stays at 0.
    if (QWidget *host = parentWidget())
        move((host->width() - width()) / 2, qMax(0, (host->height() - height()) / 3));
}

void FolderPicker::present(const QStringList &folders, const QString &rootName, const QSet<QString> &current, int count)
{
    m_folders = folders;
    m_rootName = rootName;
    m_current = current;
    m_title->setText(count == 1 ? QStringLiteral("Move to…") : QStringLiteral("Move %1 Notes to…").arg(count));
    m_filter->clear();
    // Clearing a field that is already empty sends no textChanged, so the new folders have to be
    // listed explicitly.
    refilter();
    place();
    // A focus already inside the picker is not recorded, so presenting it again while open keeps
    // the widget remembered first.
    if (QWidget *focused = QApplication::focusWidget(); focused && !isAncestorOf(focused))
        m_returnFocus = focused;
    show();
    raise();
    m_filter->setFocus(Qt::OtherFocusReason);
    FastShortcuts::setPanelOpen(this, true);
}

void FolderPicker::dismiss()
{
    FastShortcuts::setPanelOpen(this, false);
    // Has to be read before hide(), which moves the focus away.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    hide();
    // Hiding would hand the keyboard to the next widget in the chain (the sidebar); it goes back
    // where the user was.
    if (hadFocus && m_returnFocus && m_returnFocus->isVisible())
        m_returnFocus->setFocus(Qt::OtherFocusReason);
    // Forgotten after each closing, so that a later one can't send the keyboard to a widget from
    // an earlier use.
    m_returnFocus.clear();
}

QStringList FolderPicker::shown() const
{
    QStringList paths;
    for (int i = 0; i < m_list->count(); ++i)
        paths << m_list->item(i)->data(Qt::UserRole).toString();
    return paths;
}

void FolderPicker::refilter()
{
    const QString typed = m_filter->text().trimmed();
    m_list->clear();
    for (const QString &path : std::as_const(m_folders)) {
        // The whole path is matched, so "work" also lists "Work/2024".
        const QString title = path.isEmpty() ? m_rootName : path;
        if (!typed.isEmpty() && !title.contains(typed, Qt::CaseInsensitive))
            continue;
        // The tick is part of the visible title only; the path is stored apart as the item's data,
        // and that is what a pick reads.
        auto *item = new QListWidgetItem(m_current.contains(path) ? title + QStringLiteral("  ✓") : title, m_list);
        item->setData(Qt::UserRole, path);
    }
    // Highlighting the first match lets Return take it without an arrow key.
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
}

void FolderPicker::pickCurrent()
{
    QListWidgetItem *item = m_list->currentItem();
    // When nothing matches the filter, Return does nothing and the picker stays open.
    if (!item)
        return;
    // The path is copied and the picker closed before the signal goes out, so receivers act with
    // the keyboard already given back.
    const QString path = item->data(Qt::UserRole).toString();
    dismiss();
    emit picked(path);
}

bool FolderPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_filter || event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Escape:
        dismiss();
        emit closed();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: pickCurrent(); return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // The highlight stops at both ends: with three rows, Down on row 2 gives 3 and is ignored.
        // The key is consumed all the same.
        const int row = m_list->currentRow() + (key->key() == Qt::Key_Down ? 1 : -1);
        if (row >= 0 && row < m_list->count())
            m_list->setCurrentRow(row);
        return true;
    }
    default: return false;
    }
}
