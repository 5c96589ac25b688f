/*
 * Keeps one process-wide set of note ids, never destroyed, and signals only when a note's choice
 * really changes.
 */
#include "shoppinglist/ShoppingListMode.h"

ShoppingListMode &ShoppingListMode::shared()
{
    static ShoppingListMode *mode = new ShoppingListMode;
    return *mode;
}

void ShoppingListMode::setAsText(const QUuid &id, bool asText)
{
    if (this->asText(id) == asText)
        return;
    if (asText)
        m_asText.insert(id);
    else
        m_asText.remove(id);
    emit changed(id);
}
