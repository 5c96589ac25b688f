#pragma once

class QTextDocument;

// Keeps the fonts of the editor's text loaded for the life of the process. Qt frees a font engine
// about a second after no text uses it, so every note opened after a pause loaded its faces again;
// and the tiny size that hides markup loads in no installed face, so each time Qt tried every one
// of them before settling on an empty fallback (hundreds of milliseconds).
namespace EditorFonts {
// Holds on to every character font `document` uses, each loaded once.
void keep(const QTextDocument *document);
// How many fonts are held (for tests).
int keptCount();
} // namespace EditorFonts
