/*
 * Builds a scrollable page of credits: an introduction, one group box per entry of
 * Acknowledgements::forThisApp(), then a box for the colour themes. itemSection() assembles an
 * entry and label() its plain texts. Everything is created in the constructor; afterwards only the
 * licence toggles change what is visible.
 */
#include "theme/views/AcknowledgementsView.h"

#include "theme/Acknowledgements.h"

#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
QLabel *label(const QString &text, QWidget *parent, qreal scale, bool dimmed)
{
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    l->setFont(f);
    if (dimmed)
        l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

constexpr qreal kFootnote = 0.85;
constexpr qreal kCaption = 0.8;

QWidget *itemSection(const Acknowledgements::Item &item, QWidget *parent)
{
    auto *box = new QGroupBox(item.name, parent);
    box->setObjectName(item.name);
    auto *rows = new QVBoxLayout(box);
    rows->setSpacing(6);
    rows->setContentsMargins(rows->contentsMargins().left(), 2, rows->contentsMargins().right(), 2);
    rows->addWidget(label(item.use, box, 1.0, true));
    rows->addWidget(label(item.copyright, box, kFootnote, false));

    const QUrl url(item.url, QUrl::StrictMode);
    // An entry whose address does not parse strictly, or lacks a scheme or host, simply gets no
    // link row.
    if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty()) {
        auto *link = new QLabel(box);
        link->setObjectName(QStringLiteral("link"));
        link->setTextFormat(Qt::RichText);
        // The two-argument arg() replaces both markers in one pass, so percent sequences in the
        // encoded address are not taken for markers. Escaping is needed because this label is rich
        // text.
        link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                          .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), item.url.toHtmlEscaped()));
        // With this off, the label emits linkActivated and the lambda opens the parsed address.
        link->setOpenExternalLinks(false);
        QObject::connect(link, &QLabel::linkActivated, link, [url] { QDesktopServices::openUrl(url); });
        QFont f = link->font();
        f.setPointSizeF(f.pointSizeF() * kFootnote);
        link->setFont(f);
        rows->addWidget(link);
    }

    auto *toggle = new QToolButton(box);
    toggle->setObjectName(QStringLiteral("license"));
    toggle->setText(Acknowledgements::rawValue(item.license));
    toggle->setCheckable(true);
    toggle->setChecked(false);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setAutoRaise(true);
    QFont tf = toggle->font();
    tf.setPointSizeF(tf.pointSizeF() * kFootnote);
    toggle->setFont(tf);
    auto *text = label(Acknowledgements::text(item.license), box, kCaption, true);
    text->setObjectName(QStringLiteral("licenseText"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setVisible(false);
    // The licence text is the context object, so the connection ends with it. The arrow follows
    // the same flag as the visibility, which keeps both in step.
    QObject::connect(toggle, &QToolButton::toggled, text, [toggle, text](bool open) {
        text->setVisible(open);
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    rows->addWidget(toggle, 0, Qt::AlignLeft);
    rows->addWidget(text);
    return box;
}
} // namespace

AcknowledgementsView::AcknowledgementsView(QWidget *parent) : QScrollArea(parent)
{
    setWindowTitle(tr("Acknowledgements"));
    // Lets the content follow the viewport's width, which the word-wrapped labels need.
    setWidgetResizable(true);
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->addWidget(label(tr("Tobu is built with these open-source projects. Thank you to everyone who made them."),
                            content, 1.0, true));
    for (const Acknowledgements::Item &item : Acknowledgements::forThisApp())
        column->addWidget(itemSection(item, content));
    auto *themes = new QGroupBox(tr("Colour Themes"), content);
    themes->setObjectName(QStringLiteral("Colour Themes"));
    auto *themeRows = new QVBoxLayout(themes);
    themeRows->addWidget(label(Acknowledgements::themes(), themes, kFootnote, true));
    column->addWidget(themes);
    // Takes up spare height, so short content stays at the top.
    column->addStretch(1);
    setWidget(content);
}
