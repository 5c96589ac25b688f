/*
 * Lays out a settings page as one column of sections inside a vertically scrolling area. A page
 * calls addSection() for each group, puts its controls into the returned rows layout, directly or
 * through addLabelledRow(), and ends with addStretch().
 */
#include "settings/SettingsForm.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/UiFont.h"

SettingsForm::SettingsForm(QWidget *parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("settingsFormContent"));
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(20, 16, 20, 16);
    m_column->setSpacing(6);
    setWidget(m_content);
}

QLabel *SettingsForm::caption(const QString &text, QWidget *parent, qreal points)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("caption"));
    label->setWordWrap(true);
    // Text from elsewhere, such as a plug-in's description, shows as written and is not read as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(uiFont(points));
    label->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
    return label;
}

SettingsForm::Section SettingsForm::addSection(const QString &header, const QString &footer)
{
    Section section;
    // The extra gap goes between sections only: the first one finds the column empty and starts at
    // its top margin.
    if (m_column->count() > 0)
        m_column->addSpacing(12);
    if (!header.isEmpty()) {
        section.header = new QLabel(header, m_content);
        section.header->setObjectName(QStringLiteral("sectionHeader"));
        section.header->setFont(uiFont(13, QFont::DemiBold));
        m_column->addWidget(section.header);
    }
    auto *box = new QFrame(m_content);
    box->setObjectName(QStringLiteral("sectionBox"));
    // The selector limits the border and background to this frame; without it the controls inside
    // would inherit them.
    box->setStyleSheet(QStringLiteral("#sectionBox { background: palette(base); border: 1px solid palette(midlight);"
                                      " border-radius: 8px; }"));
    section.rows = new QVBoxLayout(box);
    section.rows->setContentsMargins(12, 10, 12, 10);
    section.rows->setSpacing(8);
    m_column->addWidget(box);
    // Always made, so a footer that depends on the content (the palette credits) can come and go.
    section.footer = caption(footer, m_content);
    section.footer->setVisible(!footer.isEmpty());
    m_column->addWidget(section.footer);
    return section;
}

namespace {
// Row labels share one width, so the controls of a section start in one column.
QLabel *rowLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setMinimumWidth(96);
    return label;
}
} // namespace

// The label gets the control's own parent, and the stretch of 1 gives the control the width the
// label leaves.
void SettingsForm::addLabelledRow(QVBoxLayout *rows, const QString &label, QWidget *control)
{
    auto *line = new QHBoxLayout;
    line->addWidget(rowLabel(label, control->parentWidget()));
    line->addWidget(control, 1);
    rows->addLayout(line);
}

// A layout not yet added anywhere has no parent widget, so the label takes the widget that rows
// lies on, which is the section's box.
void SettingsForm::addLabelledRow(QVBoxLayout *rows, const QString &label, QLayout *controls)
{
    auto *line = new QHBoxLayout;
    line->addWidget(rowLabel(label, rows->parentWidget()));
    line->addLayout(controls, 1);
    rows->addLayout(line);
}

void SettingsForm::addStretch()
{
    // Takes the spare height below the sections. A section added after this call would land under
    // the stretch, at the bottom of the page.
    m_column->addStretch(1);
}
