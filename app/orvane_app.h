// The Orvane application: its start-up runs the main dialog modally, then
// the program ends.
#pragma once

#include "app/framework.h"

class COrvaneApp : public CWinApp {
   public:
    COrvaneApp();

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};
