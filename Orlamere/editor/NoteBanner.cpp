/*
 * Shows one row with a message and a button, both switched by a single kind. kindFor reduces a
 * note's flags to that kind, setKind stores and shows it, and a click sends the stored kind out
 * through actionTriggered. Nothing here changes the note itself.
 */
#include "editor/NoteBanner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "ui/UiFont.h"

NoteBanner::NoteBanner(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("noteBanner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 9, 16, 9);
    m_message = new QLabel(this);
    m_button = new QPushButton(this);
    m_button->setCursor(Qt::PointingHandCursor);
    for (QWidget *w : {static_cast<QWidget *>(m_message), static_cast<QWidget *>(m_button)})
        w->setFont(uiFont(12.5));
    row->addWidget(m_message);
    row->addStretch(1);
    row->addWidget(m_button);
    // The kind is read at the click, not when connecting, so the signal carries what setKind
    // stored last.
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_kind != Kind::none)
            emit actionTriggered(m_kind);
    });
    // Without this the Window colour that setTheme puts in the palette would not be painted behind
    // the row.
    setAutoFillBackground(true);
    setTheme(WindowTheme::current());
    setKind(Kind::none);
}

NoteBanner::Kind NoteBanner::kindFor(bool trashed, bool archived, bool readOnly)
{
    if (trashed)
        return Kind::trash;
    if (archived)
        return Kind::archive;
    return readOnly ? Kind::readOnly : Kind::none;
}

void NoteBanner::setKind(Kind kind)
{
    m_kind = kind;
    switch (kind) {
    case Kind::trash:
        m_message->setText(QStringLiteral("This note is in the Trash."));
        m_button->setText(QStringLiteral("Restore"));
        break;
    case Kind::archive:
        m_message->setText(QStringLiteral("This note is archived."));
        m_button->setText(QStringLiteral("Unarchive"));
        break;
    case Kind::readOnly:
        m_message->setText(QStringLiteral("This note is a link to a file outside the library. It can be read here "
                                          "but not changed."));
        break;
    case Kind::none: break;
    }
    // Read-only sets no caption, so hiding the button also hides one left from an earlier kind.
    m_button->setVisible(kind != Kind::readOnly);
    setVisible(kind != Kind::none);
}

QString NoteBanner::message() const
{
    // The label keeps its last text after a change to none, so the kind decides first.
    return m_kind == Kind::none ? QString() : m_message->text();
}

void NoteBanner::setTheme(const WindowTheme &theme)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme.codeBG);
    setPalette(pal);
    m_message->setStyleSheet(QStringLiteral("color: %1;").arg(theme.secondary.name(QColor::HexArgb)));
}
