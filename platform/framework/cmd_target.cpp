// Message-map lookup, shared by every command target.

#include "platform/framework/afxwin.h"

// Finds the handler for a message by walking a chain of maps, each linked to its base class's map
// by pfnGetBaseMap; the root map here has a null link and ends the search. OnCmdMsg searches for
// commands, while other messages enter DispatchToMap directly. The first match wins, so a map
// shadows those of its bases.
const AFX_MSGMAP* PASCAL CCmdTarget::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

BOOL CCmdTarget::DispatchToMap(UINT message, UINT code, UINT id, WPARAM wParam, LPARAM lParam,
                               LRESULT* result)
{
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn != nullptr; ++entry) {
            if (entry->nMessage != message) {
                continue;
            }
            // Only commands compare the notification code and the inclusive ID range: with nID 100
            // and nLastID 105, ID 103 matches and 106 does not.
            if (message == WM_COMMAND && (entry->nCode != code || id < entry->nID || id > entry->nLastID)) {
                continue;
            }
            const LRESULT value = entry->pfn(this, wParam, lParam);
            if (result != nullptr) {
                *result = value;
            }
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode)
{
    return DispatchToMap(WM_COMMAND, static_cast<UINT>(nCode), nID, 0, 0, nullptr);
}
