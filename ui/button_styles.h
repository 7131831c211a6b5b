// The two recurring button styles, pushed around a single button.
#pragma once

// A call to action (" Start Processing ", " Resume Batching "): blue.
void PushAccentButtonStyle();
void PopAccentButtonStyle();

// A button showing a state that lasts while it is held ("Original",
// "Preview"): dimmed text, blue while pressed.
void PushHeldButtonStyle();
void PopHeldButtonStyle();

// A button in the accent style; true when pressed.
bool AccentButton(const char* label);
