#pragma once

class QFont;
class QTextDocument;

// Keeps the fonts of the editor's text loaded for the life of the process. Qt frees a font engine
// about a second after no text uses it, so every note opened after a pause loaded its faces again;
// and the tiny size that hides markup loads in no installed face, so each time Qt tried every one
// of them before settling on an empty fallback (hundreds of milliseconds).
namespace EditorFonts {
// Holds on to every character font `document` uses, each loaded once.
void keep(const QTextDocument *document);
// Whether `font` (as a document of the editor resolves it) is held.
bool holds(const QFont &font);
} // namespace EditorFonts
