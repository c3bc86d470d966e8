// Compiled into every program that links Ticksheet::Data: names the
// storage of QSqlTableModel's rows, which the library adds to the model
// dataset as it loads, so that the linker keeps the library (with
// --as-needed too, and from the static library) where no code of the
// program names any of it.
namespace Ticksheet {

extern const bool SqlTableStorageAdded;

namespace {
[[gnu::used]] const bool* const StorageLinked = &SqlTableStorageAdded;
} // namespace

} // namespace Ticksheet
