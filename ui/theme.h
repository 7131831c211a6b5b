// The editor's colour theme, laid over Dear ImGui's dark style.
#pragma once

// One colour of the theme, without alpha (each use sets its own).
struct ThemeRgb {
  float r, g, b;
};

// Sets the roundings (4 points for windows, children, popups, frames,
// scroll bars and grabs) and the style colours from five theme colours:
// `text` for text, check marks, slider grabs and plots, `head` for buttons,
// headers and scroll bar grabs, `area` for frames, `body` for window
// backgrounds and borders. `pops` is accepted for the family's other themes
// and not used. Colours not derived from these keep their current value.
void imgui_easy_theming(ThemeRgb text, ThemeRgb head, ThemeRgb area, ThemeRgb body, ThemeRgb pops);

// The editor's theme: light grey text on dark greys.
void SetupThemes();
