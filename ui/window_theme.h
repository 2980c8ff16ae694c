#pragma once
// The fixed look that the draw window and the fix tool share (they read no theme file): their colours,
// and the toolkit's plain built-in style that all three windows use.

class QStyle;

namespace quarlen {

struct PanelTheme {
    const char* window_bg;  // the window's own background
    const char* pane_bg;    // the centre pane under the picture or canvas
    const char* panel_bg;   // side panels, group boxes, labels, status label, slider troughs
    const char* panel_fg;   // group titles, labels, status text
    const char* banner_bg;  // banner strip
    const char* banner_fg;  // the banner's fallback text
    const char* highlight;  // slider handles
};
inline constexpr PanelTheme PANEL_THEME{"#222222", "#111111", "#333333", "white", "black", "gold", "#1E90FF"};

// The colour of the ring around the control that has the keyboard focus, in the three windows: a
// bright orange that stands out on the dark panels, the light buttons and the blue slider handles alike.
inline constexpr const char* FOCUS_COLOUR = "#FFB000";
inline constexpr int FOCUS_RING_WIDTH = 2;

// Sets the toolkit's plain built-in style ("Fusion") for the whole application, once; every window calls
// it when it is made. Without that style the platform's look stays. On top of it the control with the
// focus is ringed in FOCUS_COLOUR (buttons, check boxes, sliders and lists), where the plain style marks
// it only faintly.
void use_plain_style();

// The built-in style under the focus rings ("fusion" once use_plain_style has run).
QStyle* plain_style();

}  // namespace quarlen
