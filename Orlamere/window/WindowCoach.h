#pragma once

class ContentView;
class CoachOverlay;
class Coach;

// Puts the coach over a main window: its overlay on the root view, with the editor and the
// sidebar's rows marked as places the lessons point at, the window's theme, and what the window
// tells the coach (commands and how they were chosen).
namespace WindowCoach {
CoachOverlay *attach(ContentView *view, Coach &coach);
}
