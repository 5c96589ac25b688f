/*
 * Shows a note's title with a lock and a button, and asks for the unlocking by emitting
 * unlockRequested with the id from setNote; it does no unlocking itself. Mouse and keyboard both
 * end in the button's click, so the check for a null id stands in one place.
 */
#include "editor/LockedNoteView.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Icons.h"
#include "ui/UiFont.h"

LockedNoteView::LockedNoteView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("lockedNote"));
    // A plain QWidget takes no focus by default, and without focus keyPressEvent would not see
    // Return.
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->addStretch(1);
    m_symbol = new QLabel(this);
    m_title = new QLabel(this);
    m_title->setFont(uiFont(17, QFont::DemiBold));
    m_message = new QLabel(QStringLiteral("This note is locked."), this);
    m_message->setFont(uiFont(13));
    m_unlock = new QPushButton(QStringLiteral("Unlock with Password"), this);
    m_unlock->setDefault(true);
    m_unlock->setAutoDefault(true);
    m_unlock->setMinimumHeight(32);
    for (QWidget *w : {static_cast<QWidget *>(m_symbol), static_cast<QWidget *>(m_title),
                       static_cast<QWidget *>(m_message), static_cast<QWidget *>(m_unlock)})
        layout->addWidget(w, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    connect(m_unlock, &QPushButton::clicked, this, [this] {
        // Until setNote has given an id there is nothing to unlock, and the click does nothing.
        if (!m_id.isNull())
            emit unlockRequested(m_id);
    });
    setAutoFillBackground(true);
    setTheme(WindowTheme::current());
}

void LockedNoteView::setNote(const QUuid &id, const QString &title)
{
    m_id = id;
    m_title->setText(title);
}

void LockedNoteView::setTheme(const WindowTheme &theme)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme.editorBG);
    setPalette(pal);
    // The symbol's colour is part of the pixmap, so it is made again for each theme.
    m_symbol->setPixmap(Icons::pixmap(QStringLiteral("lock.fill"), theme.accent, 34, devicePixelRatioF()));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(theme.text.name(QColor::HexArgb)));
    m_message->setStyleSheet(QStringLiteral("color: %1;").arg(theme.secondary.name(QColor::HexArgb)));
}

void LockedNoteView::keyPressEvent(QKeyEvent *event)
{
    // Return starts the unlock, as the button's click does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Goes through the button, so a disabled button also stops the key.
        m_unlock->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
