/*
 * Chooses the store commands work on and shows its refusals and finished interrupted work as
 * warnings.
 */
#include "commands/program.h"

#include "store/dbf/dbf_store.h"
#include "store/messages.h"

namespace qtc {

// The folder store is built on first need and kept in `p`, so later calls share it.
TimeClockStore& storeOf(Program& p) {
    if (p.store != nullptr) return *p.store;
    if (p.folderStore == nullptr) p.folderStore = std::make_unique<DbfStore>(p.engine);
    return *p.folderStore;
}

void showRefusal(ui::Toolkit& ui, const Refusal& refusal) {
    if (refusal.kind != RefusalKind::Declined) ui.showWarning(refusal.message);
}

// A failed outcome also returns "", with no warning shown.
std::string tellOfInterruptedWork(Program& p) {
    const Outcome<std::string> found = storeOf(p).finishInterruptedWork();
    if (!found || found.value().empty()) return {};
    std::string told = interruptedWorkMessage(found.value());
    p.ui.showWarning(told);
    return told;
}

}  // namespace qtc
