// Editor operations that draw in the window, save files or run the batch
// list. Their bodies belong with the user-interface, saving and batch code;
// until that code is in place each does nothing and answers false or empty,
// so the engine links and runs without a window.
#include <imgui.h>

#include "engine/photo_creator.h"
#include "engine/photo_engine.h"

bool PhotoEngine::DisableTranslate() { return false; }

