#include "viewpages/ShownPage.h"

ShownPage &ShownPage::shared()
{
    static ShownPage *instance = new ShownPage;
    return *instance;
}

void ShownPage::setPage(const std::optional<PluginUI::PageRef> &page)
{
    if (page == m_page)
        return;
    m_page = page;
    emit pageChanged();
}

PluginUI::PageRef ShownPage::view(const QString &id)
{
    return {PluginUI::PageRef::viewsPlugin, id, QString()};
}

bool ShownPage::navigates(const QString &command)
{
    // Commands that show notes, lists or places take the window back from the page; formatting,
    // sync and window commands leave it.
    static const QStringList prefixes{QStringLiteral("section:"), QStringLiteral("favorite"), QStringLiteral("tag:"),
                                      QStringLiteral("folder:"),  QStringLiteral("openNote"), QStringLiteral("search")};
    static const QStringList exact{
        QStringLiteral("new"),        QStringLiteral("focusEditor"),     QStringLiteral("next"),
        QStringLiteral("prev"),       QStringLiteral("newShoppingList"), QStringLiteral("newRecipe"),
        QStringLiteral("focusList"),  QStringLiteral("goBack"),          QStringLiteral("goForward"),
        QStringLiteral("showTodos"),  QStringLiteral("showNotes"),       QStringLiteral("today"),
        QStringLiteral("clearScope"), QStringLiteral("quickOpen")};
    if (exact.contains(command))
        return true;
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const QString &p) { return command.startsWith(p); });
}

PluginPages &PluginPages::shared()
{
    static PluginPages pages;
    return pages;
}
