/*
 * Keeps one table that maps message numbers, workers and close steps to the module that claimed
 * them first. Registration fills the maps and then installs the module; the dispatch functions
 * look up a key and forward to its owner, and a key without an owner yields false, null or no
 * action. The table stores plain pointers, so a module must be unregistered before it is
 * destroyed.
 */
#include "shell/Module.h"

#include "compat/Post.h"
#include "foundation/Log.h"

#include <algorithm>
#include <map>

namespace {

struct CRegistration {
    std::vector<CShellModule*> vecModules; // registration order
    std::map<unsigned, CShellModule*> mapMessages; // each number of every range
    std::map<EShellWorker, CShellModule*> mapWorkers;
    std::map<ECloseStep, CShellModule*> mapCloseSteps;
};

CRegistration& Table()
{
    static CRegistration s_table;
    return s_table;
}

template <class Key>
void Claim(std::map<Key, CShellModule*>& map, Key key, CShellModule& module, const char* pszWhat)
{
    // emplace leaves an existing entry alone, so the first claim wins. A module whose own ranges
    // overlap, say 10-12 and 12-14, claims 12 twice without a log entry.
    auto [it, bNew] = map.emplace(key, &module);
    if (!bNew && it->second != &module)
        WriteLog(LOG_TRACE, "RegisterModule(): %s %d of module %s is already taken by module %s", pszWhat,
                 static_cast<int>(key), module.Name(), it->second->Name());
}

template <class Key>
void Release(std::map<Key, CShellModule*>& map, CShellModule& module)
{
    // Matches on the owner, not the key, so numbers this module lost to another stay with that
    // other module.
    std::erase_if(map, [&](const auto& kv) { return kv.second == &module; });
}

} // namespace

void RegisterModule(CShellModule& module)
{
    CRegistration& t = Table();
    if (std::find(t.vecModules.begin(), t.vecModules.end(), &module) != t.vecModules.end())
        return;
    t.vecModules.push_back(&module);
    // If nLast is the largest unsigned value, ++n wraps to 0 and the n >= nFirst test ends the
    // loop for a nonzero nFirst.
    for (const CMessageRange& r : module.Messages())
        for (unsigned n = r.nFirst; n >= r.nFirst && n <= r.nLast; ++n)
            Claim(t.mapMessages, n, module, "message");
    for (EShellWorker e : module.Workers())
        Claim(t.mapWorkers, e, module, "worker");
    for (ECloseStep e : module.CloseSteps())
        Claim(t.mapCloseSteps, e, module, "close step");
    module.Install();
}

void UnregisterModule(CShellModule& module)
{
    CRegistration& t = Table();
    auto it = std::find(t.vecModules.begin(), t.vecModules.end(), &module);
    if (it == t.vecModules.end())
        return;
    // Runs while the module's entries are still in the table; they are released afterwards.
    module.Uninstall();
    t.vecModules.erase(it);
    Release(t.mapMessages, module);
    Release(t.mapWorkers, module);
    Release(t.mapCloseSteps, module);
}

bool DispatchModuleMessage(CPostedEvent& ev)
{
    const auto& map = Table().mapMessages;
    auto it = map.find(ev.Message());
    if (it == map.end())
        return false;
    it->second->OnMessage(ev);
    return true;
}

std::unique_ptr<CThread> CreateModuleWorker(EShellWorker eKind, QWidget* pMainWnd)
{
    const auto& map = Table().mapWorkers;
    auto it = map.find(eKind);
    return it == map.end() ? nullptr : it->second->CreateWorker(eKind, pMainWnd);
}

bool HasModuleWorker(EShellWorker eKind)
{
    return Table().mapWorkers.count(eKind) != 0;
}

void RunModuleCloseStep(ECloseStep eStep, QWidget* pMainWnd)
{
    const auto& map = Table().mapCloseSteps;
    auto it = map.find(eStep);
    if (it != map.end())
        it->second->RunCloseStep(eStep, pMainWnd);
}

void AttachModules(QWidget* pMainWnd)
{
    // Iterates over a copy, so a module that registers or unregisters another while attaching
    // cannot invalidate the loop.
    for (CShellModule* p : std::vector<CShellModule*>(Table().vecModules))
        p->AttachMainWindow(pMainWnd);
}

void DetachModules(QWidget* pMainWnd)
{
    std::vector<CShellModule*> vec = Table().vecModules;
    for (auto it = vec.rbegin(); it != vec.rend(); ++it)
        (*it)->DetachMainWindow(pMainWnd);
}
