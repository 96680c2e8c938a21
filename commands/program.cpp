#include "commands/program.h"

#include "store/dbf/dbf_store.h"

namespace qtc {

TimeClockStore& storeOf(Program& p) {
    if (p.store != nullptr) return *p.store;
    if (p.folderStore == nullptr) p.folderStore = std::make_unique<DbfStore>(p.engine);
    return *p.folderStore;
}

}  // namespace qtc
