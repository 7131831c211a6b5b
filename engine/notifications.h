// Notifications are drawn by the user-interface library (ui/); the engine
// posts them through SetToast.
#pragma once

#include "ui/notifications.h"
