/*
 * Keeps one wrapper map per thread; clearing it runs each holder's detach function.
 */
#include "TempObjects.h"

std::map<CTempObjects::CKey, std::unique_ptr<CTempObjects::CHolderBase>>& CTempObjects::Objects()
{
    thread_local std::map<CKey, std::unique_ptr<CHolderBase>> s_objects;
    return s_objects;
}

void CTempObjects::DeleteAll()
{
    Objects().clear();
}
