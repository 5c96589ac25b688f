#pragma once

#include <QCollator>
#include <QLocale>

// The file browser's order of names: case-blind, runs of digits compared as numbers ("Item 2"
// before "Item 10"). Main thread only (one shared collator).
inline const QCollator &fileManagerOrder()
{
    static const QCollator collator = [] {
        // The C locale would compare by code point; this order wants a real collation.
        QCollator c(QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale());
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}
