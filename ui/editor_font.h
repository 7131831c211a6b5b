// The editor's font, added to Dear ImGui's font atlas from file bytes.
#pragma once

#include <vector>

// Adds the TrueType font in `ttf` at 22 points as the atlas's first (and so
// default) font, rasterised for `framebufferScale` pixels per point, builds
// the atlas and then drops the atlas's copy of the sources: the built glyphs
// stay, and the caller may free `ttf` afterwards. Does nothing and answers
// false for empty bytes or a file the atlas cannot read.
bool AddEditorFont(const std::vector<unsigned char>& ttf, float framebufferScale);
