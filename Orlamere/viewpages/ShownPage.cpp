/*
 * Builds the page reference that names an agent view by its id.
 */
#include "viewpages/ShownPage.h"

PluginUI::PageRef ShownPage::view(const QString &id)
{
    return {PluginUI::PageRef::viewsPlugin, id, QString()};
}
