#include "commands/program.h"

#include "commands/table_handle.h"
#include "store/dbf/dbf_store.h"

namespace qtc {

TimeClockStore& storeOf(Program& p) {
    if (p.store != nullptr) return *p.store;
    if (p.folderStore == nullptr) p.folderStore = std::make_unique<DbfStore>(p.engine);
    return *p.folderStore;
}

bool holdShiftTable(Program& p) {
    if (p.store != nullptr) return true;
    return static_cast<bool>(TableHandle::open(p, "shiftrecord.dbf", TableHandle::AtEnd::KeepOpen));
}

}  // namespace qtc
