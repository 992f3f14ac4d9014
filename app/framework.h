// What the viewer's code builds on: the application framework with its
// common dialogs, and the resource ids.
#pragma once

#include "app/resource.h"
#include "platform/framework/afxdlgs.h"
#include "platform/framework/afxwin.h"
