#include "editor/EditorShortcuts.h"

#include <QKeyEvent>
#include <QKeySequence>

#include "editor/MarkdownTextView.h"

namespace {
constexpr Qt::KeyboardModifiers relevant = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;
}

const QList<EditorShortcuts::Binding> &EditorShortcuts::bindings()
{
    static const QList<Binding> table = [] {
        const auto ctrl = Qt::ControlModifier;
        const auto shift = Qt::ControlModifier | Qt::ShiftModifier;
        const auto alt = Qt::ControlModifier | Qt::AltModifier;
        const auto meta = Qt::ControlModifier | Qt::MetaModifier;
        QList<Binding> list = {
            {QKeyCombination(ctrl, Qt::Key_B), QStringLiteral("qBold:")},
            {QKeyCombination(ctrl, Qt::Key_I), QStringLiteral("qItalic:")},
            {QKeyCombination(shift, Qt::Key_X), QStringLiteral("qStrike:")},
            {QKeyCombination(shift, Qt::Key_H), QStringLiteral("qHighlight:")},
            {QKeyCombination(shift, Qt::Key_K), QStringLiteral("qCode:")},
            {QKeyCombination(alt, Qt::Key_L), QStringLiteral("qLink:")},
            {QKeyCombination(alt, Qt::Key_0), QStringLiteral("qBody:")},
            {QKeyCombination(ctrl, Qt::Key_Apostrophe), QStringLiteral("qQuote:")},
            {QKeyCombination(ctrl, Qt::Key_L), QStringLiteral("qBullets:")},
            {QKeyCombination(shift, Qt::Key_L), QStringLiteral("qNumbered:")},
            {QKeyCombination(ctrl, Qt::Key_T), QStringLiteral("qTodo:")},
            {QKeyCombination(ctrl, Qt::Key_Return), QStringLiteral("qToggleDone:")},
            {QKeyCombination(alt, Qt::Key_K), QStringLiteral("qCodeBlock:")},
            {QKeyCombination(alt, Qt::Key_Minus), QStringLiteral("qRule:")},
            {QKeyCombination(shift, Qt::Key_D), QStringLiteral("qDate:")},
            {QKeyCombination(ctrl, Qt::Key_BracketRight), QStringLiteral("qIndent:")},
            {QKeyCombination(ctrl, Qt::Key_BracketLeft), QStringLiteral("qOutdent:")},
            {QKeyCombination(meta, Qt::Key_Up), QStringLiteral("qMoveUp:")},
            {QKeyCombination(meta, Qt::Key_Down), QStringLiteral("qMoveDown:")},
        };
        for (int level = 1; level <= 6; ++level)
            list.append({QKeyCombination(ctrl, Qt::Key(Qt::Key_0 + level)), QStringLiteral("qHeading%1:").arg(level)});
        return list;
    }();
    return table;
}

std::optional<QString> EditorShortcuts::selectorFor(const QKeyEvent *event)
{
    int key = event->key();
    if (key == Qt::Key_Enter)
        key = Qt::Key_Return;
    const QKeyCombination pressed(event->modifiers() & relevant, Qt::Key(key));
    for (const Binding &binding : bindings())
        if (binding.keys == pressed)
            return binding.selector;
    return std::nullopt;
}

QString EditorShortcuts::keysFor(const QString &selector)
{
    for (const Binding &binding : bindings())
        if (binding.selector == selector)
            return QKeySequence(binding.keys).toString(QKeySequence::NativeText);
    return {};
}

void EditorShortcuts::install(MarkdownTextView *view)
{
    view->installEventFilter(new EditorShortcuts(view));
}

EditorShortcuts::EditorShortcuts(MarkdownTextView *view) : QObject(view), m_view(view) { }

bool EditorShortcuts::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view || (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const auto selector = selectorFor(key);
    if (!selector)
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting keeps the window's shortcuts from taking the key; it then arrives as a key press.
        event->accept();
        return true;
    }
    m_view->perform(*selector);
    m_view->ensureCursorVisible();
    return true;
}
