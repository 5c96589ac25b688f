/*
 * Shows a centred column of symbol, title, flat button and shortcut hint, and passes a click on
 * the button on as newNoteRequested without making a note itself. The constructor builds the
 * children once; setTheme does nothing but recolour them, so it can be called again for each
 * theme.
 */
#include "editor/EmptyEditor.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "keys/ShortcutTable.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"

EmptyEditor::EmptyEditor(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyEditor"));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->addStretch(1);
    m_symbol = new QLabel(this);
    m_title = new QLabel(QStringLiteral("Nothing selected"), this);
    m_title->setFont(uiFont(15, QFont::Medium));
    m_new = new QPushButton(QStringLiteral("New Note"), this);
    m_new->setFlat(true);
    m_new->setCursor(Qt::PointingHandCursor);
    m_new->setFont(uiFont(13, QFont::DemiBold));
    m_shortcut = new QLabel(ShortcutTable::keys(QStringLiteral("new")), this);
    m_shortcut->setFont(uiFont(11));
    // The casts give the braced list one element type; a mix of QLabel and QPushButton pointers
    // would not deduce to one.
    for (QWidget *w : {static_cast<QWidget *>(m_symbol), static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_new),
                       static_cast<QWidget *>(m_shortcut)})
        layout->addWidget(w, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    connect(m_new, &QPushButton::clicked, this, &EmptyEditor::newNoteRequested);
    setAutoFillBackground(true);
    // Comes last because setTheme writes to the labels and the button made above.
    setTheme(WindowTheme::current());
}

void EmptyEditor::setTheme(const WindowTheme &theme)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme.editorBG);
    setPalette(pal);
    // The colour and the pixel ratio are baked into the pixmap, so a new theme needs a new one.
    m_symbol->setPixmap(Icons::pixmap(QStringLiteral("pencil.and.scribble"), theme.secondary, 40, devicePixelRatioF()));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(WindowTheme::faded(theme.text, 0.6).name(QColor::HexArgb)));
    m_new->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; }")
                             .arg(theme.accent.name(QColor::HexArgb)));
    m_shortcut->setStyleSheet(QStringLiteral("color: %1;").arg(theme.secondary.name(QColor::HexArgb)));
}
