#include <gtest/gtest.h>

#include "TestSupport.h"
#include "markdown/MarkdownHighlighter.h"
#include "markdown/StyledText.h"

// An image's size arrives after the first pass; a later pass for a caret move elsewhere in the note
// must place it, not keep the earlier styling of its line.
TEST(WaitingPictures, ARestyleAfterTheSizeArrivesPlacesTheImage)
{
    MarkdownHighlighter highlighter(EditorStyle::fromPreferences(ColorScheme::light));
    std::optional<QSizeF> size;
    highlighter.imageSize = [&](const QUrl &) {
        return size;
    };
    const QString text = "first line\n\n![x](https://example.com/a.png)\n\nlast line";
    StyledText storage(text);
    highlighter.highlight(storage, {0, 11});
    EXPECT_TRUE(highlighter.images().isEmpty());
    EXPECT_FALSE(highlighter.imagesAreCurrent());

    size = QSizeF(40, 20);
    // The caret moves from the first line to the last: only those lines would be restyled.
    EXPECT_FALSE(highlighter.highlightEdit(text, -1, QString(), 0, {text.size() - 9, 9}).has_value());
    StyledText again(text);
    highlighter.highlight(again, {text.size() - 9, 9});
    ASSERT_EQ(highlighter.images().size(), 1);
    EXPECT_TRUE(highlighter.imagesAreCurrent());
    EXPECT_TRUE(highlighter.highlightEdit(text, -1, QString(), 0, {0, 11}).has_value())
        << "with every size known the edited lines alone are restyled again";
}
