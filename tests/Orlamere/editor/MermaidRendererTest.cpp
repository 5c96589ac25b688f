/*
 * Checks how diagram sources in Markdown become pictures: the configuration and page built for the
 * diagram library, the renderer's queue, its failures, and the card the editor draws. A request
 * returns an empty optional until its picture is ready, so the tests poll with the same source
 * until a picture or a failure appears. Some tests make a renderer of their own, while the
 * editor's tests go through the shared one. Tests that depend on what the whole process has
 * loaded, or that change process-wide settings, first ask to be rerun alone. Where the web engine
 * can't run, the tests that need a real picture are skipped, not failed.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

#include "TestSupport.h"
#include "diagrams/MermaidRenderer.h"
#include "editor/EditorView.h"
#include "editor/MarkdownTextView.h"
#include "markdown/MarkdownHighlighter.h"

namespace {

// Processes of the web engine started by this test process.
int webEngineChildren()
{
    int count = 0;
    const QString me = QString::number(::getpid());
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + pid + "/stat");
        // A process can end between the listing and this open, and some directories in /proc
        // aren't processes; whatever has no readable stat file is passed over.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromLatin1(stat.readAll());
        // "pid (comm) state ppid …"
        const qsizetype close = line.lastIndexOf(')');
        // The name in parentheses may itself hold spaces or parentheses, so fields are split only
        // after the last one. For "812 (a b) S 77 …" the text from close + 2 is "S 77 …", which
        // puts the state at rest[0] and the parent's pid at rest[1].
        const QStringList rest = line.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest[1] == me && line.contains("QtWebEngine"))
            ++count;
    }
    return count;
}

// Whether the web engine's library is in this process.
bool webEngineLoaded()
{
    // The kernel lists the path of each mapped file here, so a library loaded at run time shows up
    // just like a linked one.
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

const QString flowchart = "graph TD\n  A[Start] --> B[Done]\n";

// A busy test machine starts the web engine slowly; the product's own limits are for a desktop.
void patient(MermaidRenderer &renderer)
{
    renderer.loadTimeout = std::chrono::seconds(90);
    renderer.renderTimeout = std::chrono::seconds(90);
}

// Waits for the renderer to settle on a source: a picture, a failure, or a page that can't run.
std::optional<QImage> waitForPicture(MermaidRenderer &renderer, const QString &source, const EditorStyle &style)
{
    // Stays empty both when the source fails and when the wait runs out; callers tell these apart
    // through isFailed() and pageProblem().
    std::optional<QImage> picture;
    VellTest::waitFor(
        [&] {
            // Polling repeats the request, which is harmless because a source already waiting
            // isn't queued again.
            picture = renderer.render(source, style);
            return picture || renderer.isFailed(source);
        },
        std::chrono::seconds(200));
    return picture;
}

} // namespace

TEST(Diagrams, ConfigurationKeepsTheLibrarySafeAndTakesTheThemesColours)
{
    const EditorStyle light = EditorStyle::fromPreferences(ColorScheme::light);
    const EditorStyle dark = EditorStyle::fromPreferences(ColorScheme::dark);
    const QString config = MermaidRenderer::themeVariables(light);
    const QJsonObject o = QJsonDocument::fromJson(config.toUtf8()).object();
    EXPECT_EQ(o["securityLevel"].toString(), "strict");
    // Compared as whole values: toBool() would also give false for a missing key, and the test
    // would pass without the setting.
    EXPECT_EQ(o["htmlLabels"], QJsonValue(false));
    EXPECT_EQ(o["flowchart"].toObject()["htmlLabels"], QJsonValue(false));
    EXPECT_EQ(o["startOnLoad"], QJsonValue(false));
    const QJsonObject vars = o["themeVariables"].toObject();
    EXPECT_EQ(vars["textColor"].toString(), MermaidRenderer::hexColor(light.theme.text()));
    EXPECT_EQ(vars["darkMode"], QJsonValue(false));
    EXPECT_TRUE(config.startsWith("{\"flowchart\":{")) << "compact, keys sorted";
    EXPECT_NE(MermaidRenderer::themeVariables(dark), config);

    // 0.999 × 255 is 254.7, which truncates to 254 (fe); rounding would give 255 (ff).
    EXPECT_EQ(MermaidRenderer::hexColor(QColor::fromRgbF(0.999f, 0, 1)), "#fe00ff") << "truncated, not rounded";
    // An invalid colour still has to give a usable value, here a middle grey.
    EXPECT_EQ(MermaidRenderer::hexColor(QColor()), "#888888");
    const QString id = MermaidRenderer::elementID(flowchart);
    EXPECT_TRUE(id.startsWith('d'));
    bool digits = false;
    // The conversion succeeds only if all that follows the "d" is one number that fits 64 bits, so
    // an empty or mixed remainder fails too.
    id.mid(1).toULongLong(&digits);
    EXPECT_TRUE(digits) << qPrintable(id);
    EXPECT_NE(MermaidRenderer::elementID("graph LR\nA-->B"), id);

    const QString page = MermaidRenderer::pageHTML(config, "mermaid.min.js");
    EXPECT_TRUE(page.contains("<script src=\"mermaid.min.js\"></script>"));
    EXPECT_TRUE(page.contains("mermaid.initialize(" + config + ");"));
    EXPECT_TRUE(page.contains("async function renderDiagram(src, id)"));
    EXPECT_FALSE(page.contains("file:"));
}

TEST(Diagrams, NoWebEngineUntilTheFirstDiagram)
{
    // The checks below look at the shared renderer, child processes and loaded libraries, all of
    // which an earlier test in this process could have changed.
    if (VellTest::rerunAlone())
        return;
    ASSERT_TRUE(MermaidRenderer::scriptPath()) << "the diagram library is built into the resources";
    EditorView view(EditorStyle::fromPreferences(ColorScheme::light));
    view.resize(700, 500);
    view.show();
    // The fenced block is there on purpose: a code block in another language must not start the
    // engine either.
    view.update(QUuid::createUuid(), "# Plain\nNo diagrams here.\n```js\ncode\n```\n");
    QApplication::processEvents();
    EXPECT_FALSE(MermaidRenderer::shared().hasPage());
    EXPECT_EQ(webEngineChildren(), 0);
    EXPECT_FALSE(webEngineLoaded()) << "the web engine comes with the first diagram, in its module";
}

TEST(Diagrams, RendersQueuesOnceFailsBadSourcesAndFollowsTheTheme)
{
    MermaidRenderer renderer;
    patient(renderer);
    const EditorStyle light = EditorStyle::fromPreferences(ColorScheme::light);
    // Attached before the first request, so that no signal can be missed in the counts below.
    QSignalSpy rendered(&renderer, &MermaidRenderer::diagramsRendered);
    EXPECT_FALSE(renderer.render(flowchart, light));
    EXPECT_FALSE(renderer.render(flowchart, light)) << "asked twice, queued once";
    EXPECT_TRUE(renderer.hasPage()) << qPrintable(renderer.pageProblem());
    EXPECT_TRUE(webEngineLoaded());
    const auto picture = waitForPicture(renderer, flowchart, light);
    if (!picture && !renderer.pageProblem().isEmpty())
        GTEST_SKIP() << "the web engine can't run here: " << qPrintable(renderer.pageProblem());
    ASSERT_TRUE(picture);
    // The many polls of the wait led to one drawing and one signal.
    EXPECT_EQ(rendered.size(), 1);
    EXPECT_GT(picture->deviceIndependentSize().width(), 20);
    EXPECT_GT(picture->deviceIndependentSize().height(), 20);

    // A source that doesn't parse fails once and for all, without more work.
    const QString broken = "graph TD\n  A -->\n  ((( nonsense";
    EXPECT_FALSE(waitForPicture(renderer, broken, light));
    // An empty picture could also mean that the wait ran out; this shows that the source really
    // failed.
    EXPECT_TRUE(renderer.isFailed(broken));
    EXPECT_FALSE(renderer.render(broken, light));
    // The count is still the one from the first picture, as a failure doesn't emit this signal.
    EXPECT_EQ(rendered.size(), 1);

    // Another theme: everything is forgotten and drawn again in its colours.
    const EditorStyle dark = EditorStyle::fromPreferences(ColorScheme::dark);
    EXPECT_FALSE(renderer.render(flowchart, dark));
    // The change of style came with the request for the flowchart, yet it clears the failure of
    // the other source as well.
    EXPECT_FALSE(renderer.isFailed(broken));
    const auto again = waitForPicture(renderer, flowchart, dark);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again == *picture) << "drawn in the dark colours";
}

TEST(Diagrams, APageThatNeverLoadsIsRebuiltOnceThenGivenUp)
{
    MermaidRenderer renderer;
    // Too short for any page to load, and set before the first request so that the first attempt
    // is already bound by it.
    renderer.loadTimeout = std::chrono::milliseconds(1);
    const EditorStyle light = EditorStyle::fromPreferences(ColorScheme::light);
    EXPECT_FALSE(renderer.render(flowchart, light));
    EXPECT_TRUE(VellTest::waitFor([&] { return renderer.isFailed(flowchart); }, std::chrono::seconds(10)));
    EXPECT_FALSE(renderer.pageProblem().isEmpty());
    EXPECT_FALSE(renderer.hasPage());
    // Given up: later sources fail at once instead of starting pages again.
    EXPECT_FALSE(renderer.render("graph LR\nX-->Y", light));
    EXPECT_TRUE(renderer.isFailed("graph LR\nX-->Y"));
    EXPECT_FALSE(renderer.hasPage());
}

TEST(Diagrams, WithoutTheModuleDiagramsStayCodeAndSayWhy)
{
    if (VellTest::rerunAlone())
        return;
    // An install that lacks the module, or holds a file that isn't one.
    QTemporaryDir dir;
    QFile bogus(dir.filePath("tobu-diagrams.so"));
    ASSERT_TRUE(bogus.open(QIODevice::WriteOnly));
    bogus.write("not a library");
    // Closing flushes the text to disk, so the renderer finds a file with content that isn't a
    // library.
    bogus.close();
    // Replaces the search list for the whole process, hence the rerun alone, and must come before
    // the first request. The first path doesn't exist and the second can't be loaded; the problem
    // reported has to name the second.
    MermaidRenderer::modulePlaces() = {dir.filePath("missing.so"), bogus.fileName()};
    MermaidRenderer renderer;
    const EditorStyle light = EditorStyle::fromPreferences(ColorScheme::light);
    EXPECT_FALSE(renderer.render(flowchart, light));
    // Checked without a wait or an event loop: the failure is known by the time render() returns.
    EXPECT_TRUE(renderer.isFailed(flowchart)) << "failed at once, nothing waits";
    EXPECT_FALSE(renderer.hasPage());
    EXPECT_TRUE(renderer.pageProblem().contains("tobu-diagrams.so")) << qPrintable(renderer.pageProblem());
    EXPECT_FALSE(renderer.render("graph LR\nX-->Y", light));
    EXPECT_TRUE(renderer.isFailed("graph LR\nX-->Y"));
    EXPECT_FALSE(webEngineLoaded());
}

// The card is drawn in the room between the line above the block and the line below it, as tall
// as the picture and its padding; a find match in the source under it marks nothing.
TEST(Diagrams, TheEditorDrawsTheRenderedPictureBetweenItsNeighbours)
{
    // The editor draws through the shared renderer, so its limits are raised before the view gets
    // a text with a diagram.
    patient(MermaidRenderer::shared());
    EditorView view(EditorStyle::fromPreferences(ColorScheme::light));
    view.resize(700, 600);
    view.show();
    // The flowchart ends with a line break, which puts the closing fence on its own line and is
    // part of the source compared below.
    const QString text = "# D\nabove\n```mermaid\n" + flowchart + "```\nafter\n";
    view.update(QUuid::createUuid(), text);
    MarkdownTextView *tv = view.textView();
    const bool placed = VellTest::waitFor([&] { return !tv->diagrams.isEmpty(); }, std::chrono::seconds(200));
    if (!placed && !MermaidRenderer::shared().pageProblem().isEmpty())
        GTEST_SKIP() << "the web engine can't run here: " << qPrintable(MermaidRenderer::shared().pageProblem());
    ASSERT_TRUE(placed);
    const auto &d = tv->diagrams.first();
    EXPECT_EQ(d.source, flowchart);
    EXPECT_GT(d.size.width(), 20);
    // Asked with the view's own style, since another style would make the renderer drop its
    // pictures.
    ASSERT_TRUE(VellTest::waitFor([&] { return MermaidRenderer::shared().render(d.source, view.style()).has_value(); },
                                  std::chrono::seconds(200)));

    // The card's rows, found in what is drawn down a column inside its left edge.
    const QImage shot = tv->viewport()->grab().toImage();
    const QRectF above = tv->linesRect({text.indexOf("above"), 1});
    const QRectF below = tv->linesRect({text.indexOf("after"), 1});
    ASSERT_FALSE(above.isNull());
    ASSERT_FALSE(below.isNull());
    const int x = int(tv->contentLeft() + 12);
    const QColor card = view.style().theme.codeBG();
    // The rows are kept half-open: a card on rows 80 to 199 gives top 80 and bottom 200, so bottom
    // - top is its height of 120.
    int top = -1, bottom = -1;
    for (int y = int(above.top()); y < int(below.bottom()) && y < shot.height(); ++y) {
        // Names compare as #rrggbb, which leaves out alpha and finer differences in how the two
        // colours are stored. A row of another colour within the card does no harm, as bottom
        // moves on with the next match.
        if (shot.pixelColor(x, y).name() != card.name())
            continue;
        if (top < 0)
            top = y;
        bottom = y + 1;
    }
    ASSERT_GE(top, 0) << "no card drawn";
    // Line edges can be fractional while rows are whole pixels, hence the half pixel of tolerance
    // here and below.
    EXPECT_GE(top, above.bottom() - 0.5) << "the card covers the line above";
    EXPECT_LE(bottom, below.top() + 0.5) << "the card covers the line below";
    EXPECT_NEAR(bottom - top, d.size.height() + 2 * MarkdownHighlighter::diagramPadding, 1.5);

    // Find's marks: one on "after" is drawn; one on the source under the card changes nothing.
    tv->findMatches = {{text.indexOf("Start"), 5}};
    EXPECT_TRUE(tv->viewport()->grab().toImage() == shot) << "a mark of hidden text is drawn";
    tv->findMatches = {{text.indexOf("after"), 5}};
    // The counterpart of the check above: without it, a view that never draws marks would pass.
    EXPECT_FALSE(tv->viewport()->grab().toImage() == shot) << "a mark of shown text is not";
}
