/*
 * Shows a fixed list of shortcuts, with the application's current keys filled in where the key
 * table knows them. sections() holds the texts, keysText() resolves the key parts of a row, and
 * the constructor turns each row into a pair of labels. This happens once, while the view is
 * built, so a key table installed or changed later doesn't reach a view that already exists.
 * shownRows() reads the rows back from the labels, so it gives the texts on display and not those
 * of the table.
 */
#include "settings/ShortcutsView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "settings/KeyTable.h"
#include "ui/UiFont.h"

// Made on the first call and shared from then on; sections and rows appear in the order written
// here. Each braced part is looked up by itself, so an id may stand in several places: back and
// forward are in both Notes and Folders, and their written keys have to be changed in both. A
// range such as Heading 1 – 6 looks up its two ends only. Text outside braces, such as Esc or
// Ctrl+Tab, is fixed and doesn't follow the key table.
const QList<ShortcutsView::Section> &ShortcutsView::sections()
{
    // Keys are written the Linux way; a "{id|keys}" part follows the key table once it has the id.
    static const QList<Section> table = {
        {QStringLiteral("Moving around"),
         {
             {QStringLiteral("Next / previous pane (sidebar · list · editor)"),
              QStringLiteral("{focusNext|Ctrl+Shift+]}  {focusPrev|Ctrl+Shift+[}  (or Ctrl+Tab  Ctrl+Shift+Tab)")},
             {QStringLiteral("List → editor"), QStringLiteral("→ or Enter")},
             {QStringLiteral("Editor → list"), QStringLiteral("Esc")},
             {QStringLiteral("List → sidebar"), QStringLiteral("← at the top level")},
             {QStringLiteral("Sidebar: move / open / collapse"), QStringLiteral("↑↓  Enter or →  ←")},
         }},
        {QStringLiteral("Notes"),
         {
             {QStringLiteral("New note"), QStringLiteral("{new|Ctrl+N}")},
             {QStringLiteral("Command bar: notes and commands"), QStringLiteral("{quickOpen|Ctrl+K}")},
             {QStringLiteral("A note's actions in the command bar"),
              QStringLiteral(
                  "{quickOpen|Ctrl+K} or Tab on it  ({quickOpen|Ctrl+K} {quickOpen|Ctrl+K}: the open note's)")},
             {QStringLiteral("Open in new window / Show as post-it"),
              QStringLiteral("{openWindow|Ctrl+Shift+O}  {postItSelected|Ctrl+Alt+P}")},
             {QStringLiteral("Copy link / Add tag"),
              QStringLiteral("{copyLink|Ctrl+Shift+C}  {addTagSelected|Ctrl+Shift+T}")},
             {QStringLiteral("Add to favorites / Move to…"),
              QStringLiteral("{favoriteSelected|Ctrl+Shift+S}  {moveSelected|Meta+Ctrl+M}")},
             {QStringLiteral("Next / previous note"), QStringLiteral("{next|Ctrl+Alt+↓}  {prev|Ctrl+Alt+↑}")},
             {QStringLiteral("Back / forward (notes and folders)"), QStringLiteral("{back|Ctrl+[}  {forward|Ctrl+]}")},
             {QStringLiteral("Open note from list"), QStringLiteral("Enter")},
             {QStringLiteral("Back to the list"), QStringLiteral("Esc")},
             {QStringLiteral("Pin"), QStringLiteral("{pin|Ctrl+Shift+P}")},
             {QStringLiteral("Duplicate"), QStringLiteral("{duplicate|Ctrl+D}")},
             {QStringLiteral("Archive"), QStringLiteral("{archive|Meta+Ctrl+A}")},
             {QStringLiteral("Move to Trash"), QStringLiteral("{trash|Ctrl+Alt+Backspace}  (Backspace in list)")},
             {QStringLiteral("Note info"), QStringLiteral("{info|Ctrl+Alt+I}")},
             {QStringLiteral("Show in Files"), QStringLiteral("{reveal|Ctrl+Alt+R}")},
             {QStringLiteral("Export note"), QStringLiteral("{export|Ctrl+Shift+E}")},
             {QStringLiteral("Show the note in its folders"), QStringLiteral("right Ctrl three times")},
         }},
        {QStringLiteral("To-Dos"),
         {
             {QStringLiteral("Tick / untick selected to-do"), QStringLiteral("Space")},
             {QStringLiteral("Open its note"), QStringLiteral("Enter or double-click")},
             {QStringLiteral("Show in Today"), QStringLiteral("add @today")},
             {QStringLiteral("Due date (Upcoming)"), QStringLiteral("add @due(2026-12-01)")},
             {QStringLiteral("Schedule a to-do"), QStringLiteral("type @ — today, fri 9:30, due dec 3, every week…")},
             {QStringLiteral("Repeat"), QStringLiteral("add @every(week), @every(weekday), @every(2 months)…")},
             {QStringLiteral("Limit to a folder"), QStringLiteral("browse the folder, then pick To-Dos")},
         }},
        {QStringLiteral("Folders"),
         {
             {QStringLiteral("New folder"), QStringLiteral("{newFolder|Ctrl+Shift+N}")},
             {QStringLiteral("Open folder in list / go up"), QStringLiteral("→  ←  ({upFolder|Ctrl+↑})")},
             {QStringLiteral("Expand folder in place"), QStringLiteral("→ or click the arrow")},
             {QStringLiteral("Back / forward"), QStringLiteral("{back|Ctrl+[}  {forward|Ctrl+]}")},
             {QStringLiteral("Favorites 1 – 9"), QStringLiteral("{favoriteIndex:1|Meta+1} – {favoriteIndex:9|Meta+9}")},
             {QStringLiteral("Move a note"), QStringLiteral("drag it onto a folder")},
             {QStringLiteral("Tag a note"), QStringLiteral("drag it onto a tag")},
         }},
        {QStringLiteral("Library"),
         {
             {QStringLiteral("Open folder"), QStringLiteral("{openFolder|Ctrl+O}")},
             {QStringLiteral("Export all"), QStringLiteral("{exportAll|Ctrl+Alt+E}")},
             {QStringLiteral("Notes, Untagged, Todo, Today…"),
              QStringLiteral("{section:1|Meta+Ctrl+1} – {section:6|Meta+Ctrl+6}")},
             {QStringLiteral("Show all panes / list + editor / editor only"),
              QStringLiteral("{layout1|Ctrl+Alt+1}  {layout2|Ctrl+Alt+2}  {layout3|Ctrl+Alt+3}")},
         }},
        {QStringLiteral("Formatting"),
         {
             {QStringLiteral("Bold / Italic"), QStringLiteral("{qBold:|Ctrl+B}  {qItalic:|Ctrl+I}")},
             {QStringLiteral("Strikethrough"), QStringLiteral("{qStrike:|Ctrl+Shift+X}")},
             {QStringLiteral("Highlight"), QStringLiteral("{qHighlight:|Ctrl+Shift+H}")},
             {QStringLiteral("Inline code / Code block"),
              QStringLiteral("{qCode:|Ctrl+Shift+K}  {qCodeBlock:|Ctrl+Alt+K}")},
             {QStringLiteral("Link"), QStringLiteral("{qLink:|Ctrl+Alt+L}")},
             {QStringLiteral("Insert table / move between cells"),
              QStringLiteral("{qInsertTable:|Ctrl+Alt+T}  ·  Tab Shift+Tab")},
             {QStringLiteral("Link to note (search files)"),
              QStringLiteral("{qLinkToNote:|Meta+Ctrl+L}, or type [[ or ](")},
             {QStringLiteral("Selected words (or the line) → new linked note"),
              QStringLiteral("{qNewNoteFromSelection:|Ctrl+Alt+N}, or type [[ over them")},
             {QStringLiteral("Heading 1 – 6"), QStringLiteral("{qHeading1:|Ctrl+1} – {qHeading6:|Ctrl+6}")},
             {QStringLiteral("Body text"), QStringLiteral("{qBody:|Ctrl+Alt+0}")},
             {QStringLiteral("Quote"), QStringLiteral("{qQuote:|Ctrl+'}")},
             {QStringLiteral("Divider"), QStringLiteral("{qRule:|Ctrl+Alt+-}")},
             {QStringLiteral("Insert date"), QStringLiteral("{qDate:|Ctrl+Shift+D}")},
         }},
        {QStringLiteral("Lists"),
         {
             {QStringLiteral("Bulleted / Numbered list"),
              QStringLiteral("{qBullets:|Ctrl+L}  {qNumbered:|Ctrl+Shift+L}")},
             {QStringLiteral("To-Do"), QStringLiteral("{qTodo:|Ctrl+T}")},
             {QStringLiteral("Complete / reopen to-do"), QStringLiteral("{qToggleDone:|Ctrl+Enter}")},
             {QStringLiteral("Indent / Outdent"),
              QStringLiteral("Tab Shift+Tab  or  {qIndent:|Ctrl+Alt+]} {qOutdent:|Ctrl+Alt+[}")},
             {QStringLiteral("Move lines up / down"),
              QStringLiteral("{qMoveUp:|Meta+Ctrl+↑}  {qMoveDown:|Meta+Ctrl+↓}")},
             {QStringLiteral("Wrap selection"), QStringLiteral("type * _ ` ~ = ( [ \"")},
             {QStringLiteral("Paste URL on selection"), QStringLiteral("makes a link")},
         }},
        {QStringLiteral("View"),
         {
             {QStringLiteral("Hide / show panes"), QStringLiteral("two-finger swipe ← →")},
             {QStringLiteral("Text size"),
              QStringLiteral("{textBigger|Ctrl++}  {textSmaller|Ctrl+-}  {textReset|Ctrl+0}")},
             {QStringLiteral("Hide Markdown"), QStringLiteral("{toggleMarkup|Ctrl+Shift+M}")},
             {QStringLiteral("Settings"), QStringLiteral("{settings|Ctrl+,}")},
             {QStringLiteral("This list"), QStringLiteral("{showShortcuts|Ctrl+/}")},
         }},
    };
    return table;
}

// Copies the text and replaces each braced part by its keys. For "→  ←  ({upFolder|Ctrl+↑})" the
// part starts at 7 and ends at 24: the seven characters before it are copied, then the table's key
// for upFolder or else Ctrl+↑, and the closing parenthesis from 24 on is added at the end. A text
// without braces comes back unchanged.
QString ShortcutsView::keysText(const QString &keys)
{
    // The first group is the id, which can't be empty or hold a bar or a closing brace; colons are
    // fine, as in qBold: or favoriteIndex:1. The second is the written keys, which may hold
    // anything but a closing brace, so Ctrl+] works.
    static const QRegularExpression part(QStringLiteral("\\{([^|}]+)\\|([^}]*)\\}"));
    QString text;
    qsizetype at = 0;
    for (auto it = part.globalMatch(keys); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        text += keys.mid(at, match.capturedStart() - at);
        // The list is empty both when no key table is installed and when it has no keys for this
        // id, and the written keys stand in for either case. Of several keys only the first is
        // shown.
        const QStringList fromTable = KeyTable::keys(match.captured(1));
        text += fromTable.isEmpty() ? match.captured(2) : fromTable.first();
        // The next copy starts behind the closing brace, so neither the braces nor the id reach
        // the result.
        at = match.capturedEnd();
    }
    return text + keys.mid(at);
}

ShortcutsView::ShortcutsView(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("shortcutsView"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // Inside the settings window fitTab() replaces this minimum, with a fixed size on the shown
    // tab and with 0 on the others, so it counts only where the view is used elsewhere.
    setMinimumSize(minimumViewSize);
    // With the bar always there, the width left for the rows doesn't depend on whether they fit
    // the height.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto *content = new QWidget(this);
    auto *blocks = new QVBoxLayout(content);
    blocks->setContentsMargins(24, 24, 24, 24);
    blocks->setSpacing(18);
    const QString secondary = QStringLiteral("color: palette(placeholder-text);");
    // Dividers at half strength: a translucent colour, which costs nothing to draw.
    QColor dividerColor = palette().color(QPalette::Mid);
    dividerColor.setAlphaF(0.5);
    for (const Section &section : sections()) {
        auto *block = new QVBoxLayout;
        block->setSpacing(6);
        // The upper case is in the label's text itself, so shownRows() reports MOVING AROUND for
        // the section titled Moving around.
        auto *title = new QLabel(section.title.toUpper(), content);
        title->setObjectName(QStringLiteral("sectionTitle"));
        QFont titleFont = uiFont(10.5, QFont::DemiBold);
        titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        title->setFont(titleFont);
        title->setStyleSheet(secondary);
        block->addWidget(title);
        for (const Row &row : section.rows) {
            auto *line = new QHBoxLayout;
            auto *what = new QLabel(row.what, content);
            what->setObjectName(QStringLiteral("what"));
            what->setFont(uiFont(13));
            what->setTextFormat(Qt::PlainText);
            // Made directly after its description label, and with the same parent. shownRows()
            // pairs the two by that order, so a label created between them would be taken for the
            // keys.
            auto *keys = new QLabel(keysText(row.keys), content);
            keys->setObjectName(QStringLiteral("keys"));
            keys->setFont(uiFont(12, QFont::Medium));
            keys->setTextFormat(Qt::PlainText);
            keys->setStyleSheet(secondary);
            // A long description wraps rather than running into its keys.
            what->setWordWrap(true);
            line->setSpacing(16);
            // The description takes all the spare width, which pushes the keys to the trailing
            // edge, where those of all rows line up.
            line->addWidget(what, 1);
            line->addWidget(keys, 0, Qt::AlignRight | Qt::AlignVCenter);
            block->addLayout(line);
            auto *divider = new QFrame(content);
            divider->setFixedHeight(1);
            // A child widget doesn't paint its palette's Window colour by itself; without this the
            // one-pixel line would stay invisible.
            divider->setAutoFillBackground(true);
            QPalette pal = divider->palette();
            pal.setColor(QPalette::Window, dividerColor);
            divider->setPalette(pal);
            block->addWidget(divider);
        }
        blocks->addLayout(block);
    }
    // When the view is taller than the list, the spare height gathers below the last section and
    // doesn't spread the rows apart.
    blocks->addStretch(1);
    // QScrollArea wants the layout in place before it is given the widget. From here on the view
    // owns the content, and shownRows() reaches it through widget().
    setWidget(content);
}

// Gives one list of three texts for each row: section title, description, keys. With the written
// keys in use, the first row of Folders is FOLDERS, New folder, Ctrl+Shift+N.
QList<QStringList> ShortcutsView::shownRows() const
{
    QList<QStringList> rows;
    QString section;
    // The labels are all direct children of the content widget and are found in the order the
    // constructor made them: a title, then description and keys in turn. The dividers are plain
    // frames, so the search for QLabel passes over them.
    const QList<QLabel *> labels = widget()->findChildren<QLabel *>();
    for (qsizetype i = 0; i < labels.size(); ++i) {
        QLabel *label = labels[i];
        // A title is remembered for the rows that follow it. A description takes the label after
        // it as its keys, and the bounds check keeps that step inside the list. The keys label
        // itself matches neither name and is passed over on its own turn.
        if (label->objectName() == QStringLiteral("sectionTitle"))
            section = label->text();
        else if (label->objectName() == QStringLiteral("what") && i + 1 < labels.size())
            rows.append({section, label->text(), labels[i + 1]->text()});
    }
    return rows;
}
