/*
 * Stands in for the libzip functions with forwarders of the same names, which call through a table
 * of pointers. The first forwarder to run builds that table by opening the library and binding
 * each name; later calls only read it. The table is either wholly bound or wholly null, so a
 * forwarder needs to test only its own pointer. Forwarders that can run before any handle exists
 * have a fallback for the null table, while the rest depend on a handle that only the opened
 * library can have made.
 */
#include "common/zip_loader/zip_loader.hpp"

// Kept out of the program's exported symbols: libzip, once open, must bind its own internal calls
// to itself, never to these forwarders.
#pragma GCC visibility push(hidden)
#include <zip.h>
#pragma GCC visibility pop

#include "common/shared_library.hpp"

#include <atomic>
#include <cstring>

namespace {

// The number in the name is the library's ABI version, which has to fit the header the pointer
// types come from.
constexpr const char* kLibraryName = "libzip.so.4";

// One pointer for each forwarder below. The types are taken from the header's declarations, so
// they follow its signatures. A new function needs a member here, a bind in open_library and a
// forwarder.
struct ZipFunctions {
  decltype(&zip_error_init) error_init = nullptr;
  decltype(&zip_error_fini) error_fini = nullptr;
  decltype(&zip_source_buffer_create) source_buffer_create = nullptr;
  decltype(&zip_source_buffer) source_buffer = nullptr;
  decltype(&zip_source_free) source_free = nullptr;
  decltype(&zip_source_keep) source_keep = nullptr;
  decltype(&zip_source_open) source_open = nullptr;
  decltype(&zip_source_close) source_close = nullptr;
  decltype(&zip_source_read) source_read = nullptr;
  decltype(&zip_source_stat) source_stat = nullptr;
  decltype(&zip_open_from_source) open_from_source = nullptr;
  decltype(&zip_fdopen) fdopen = nullptr;
  decltype(&zip_get_num_entries) get_num_entries = nullptr;
  decltype(&zip_stat_init) stat_init = nullptr;
  decltype(&zip_stat_index) stat_index = nullptr;
  decltype(&zip_fopen_index) fopen_index = nullptr;
  decltype(&zip_fread) fread = nullptr;
  decltype(&zip_fclose) fclose = nullptr;
  decltype(&zip_discard) discard = nullptr;
  decltype(&zip_close) close = nullptr;
  decltype(&zip_name_locate) name_locate = nullptr;
  decltype(&zip_get_name) get_name = nullptr;
  decltype(&zip_set_file_compression) set_file_compression = nullptr;
  decltype(&zip_file_set_external_attributes) file_set_external_attributes = nullptr;
  decltype(&zip_file_set_dostime) file_set_dostime = nullptr;
  decltype(&zip_file_add) file_add = nullptr;
};

// Set once, by the first call that opens the library; read by any thread after that.
std::atomic<bool> g_loaded{false};

// Gives a full table or an all-null one, never a mixture. It runs once, from the static in
// functions(), so a failed opening is not tried again in this process.
ZipFunctions open_library() {
  ZipFunctions table;
  auto library = kavro::common::SharedLibrary::open(kLibraryName);
  if (!library) return table;
  // The lambda is generic because each slot has its own pointer type. The results are not looked
  // at one by one; complete() is asked once, after the last bind.
  const auto bind = [&](auto& slot, const char* name) { library->bind(slot, name); };
  bind(table.error_init, "zip_error_init");
  bind(table.error_fini, "zip_error_fini");
  bind(table.source_buffer_create, "zip_source_buffer_create");
  bind(table.source_buffer, "zip_source_buffer");
  bind(table.source_free, "zip_source_free");
  bind(table.source_keep, "zip_source_keep");
  bind(table.source_open, "zip_source_open");
  bind(table.source_close, "zip_source_close");
  bind(table.source_read, "zip_source_read");
  bind(table.source_stat, "zip_source_stat");
  bind(table.open_from_source, "zip_open_from_source");
  bind(table.fdopen, "zip_fdopen");
  bind(table.get_num_entries, "zip_get_num_entries");
  bind(table.stat_init, "zip_stat_init");
  bind(table.stat_index, "zip_stat_index");
  bind(table.fopen_index, "zip_fopen_index");
  bind(table.fread, "zip_fread");
  bind(table.fclose, "zip_fclose");
  bind(table.discard, "zip_discard");
  bind(table.close, "zip_close");
  bind(table.name_locate, "zip_name_locate");
  bind(table.get_name, "zip_get_name");
  bind(table.set_file_compression, "zip_set_file_compression");
  bind(table.file_set_external_attributes, "zip_file_set_external_attributes");
  bind(table.file_set_dostime, "zip_file_set_dostime");
  bind(table.file_add, "zip_file_add");
  if (!library->complete()) {
    // A libzip without one of these functions is older than the readers need: none of it is used.
    library->close();
    // A fresh table is returned rather than the bound one, whose pointers would lead into the
    // library just closed.
    return ZipFunctions{};
  }
  // Set only after all names are bound, so zip_loaded() stays false for a library that was opened
  // and then rejected.
  g_loaded.store(true, std::memory_order_release);
  return table;
}

// The real functions, opened on first use (null members when libzip could not be opened). The
// table never changes once built; the first call that builds it blocks the others meanwhile.
const ZipFunctions& functions() {
  // The language runs this initialiser once, even when several threads arrive together.
  static const ZipFunctions table = open_library();
  return table;
}

// Reports a library that could not be opened as an internal error without a system error number.
// Callers may pass null when they want no details; the text member is left as it was.
void set_internal_error(zip_error_t* error) {
  if (error == nullptr) return;
  error->zip_err = ZIP_ER_INTERNAL;
  error->sys_err = 0;
}

}  // namespace

namespace kavro::common::zip_loader {

// Reads the flag without going through functions(), so asking does not itself open the library.
bool zip_loaded() { return g_loaded.load(std::memory_order_acquire); }

}  // namespace kavro::common::zip_loader

// An archive, a source or an open entry exists only when the library was opened, so the functions
// taking one call through without checking; those that can come first check the table.
extern "C" {

// Callers usually set up an error object before anything else, so this may well be the call that
// opens the library. The fallback fills the three members by hand, leaving the object fit to
// receive an error code and to be passed to zip_error_fini.
void zip_error_init(zip_error_t* error) {
  if (functions().error_init != nullptr) {
    functions().error_init(error);
  } else {
    error->zip_err = ZIP_ER_OK;
    error->sys_err = 0;
    error->str = nullptr;
  }
}

// An error initialised without the library holds no text to free.
void zip_error_fini(zip_error_t* error) {
  if (functions().error_fini != nullptr) functions().error_fini(error);
}

// An opening function: without the library it returns null and fills in `error`, so the caller
// sees an ordinary failure. `data` is then neither kept nor freed, even when `free_data` is set.
zip_source_t* zip_source_buffer_create(const void* data, zip_uint64_t length, int free_data, zip_error_t* error) {
  if (functions().source_buffer_create == nullptr) {
    set_internal_error(error);
    return nullptr;
  }
  return functions().source_buffer_create(data, length, free_data, error);
}

// Unlike zip_source_buffer_create this takes an archive, which proves that the table is bound.
zip_source_t* zip_source_buffer(zip_t* archive, const void* data, zip_uint64_t length, int free_data) {
  return functions().source_buffer(archive, data, length, free_data);
}

// Checked, so that clean-up after a failed creation does not call through a null pointer.
void zip_source_free(zip_source_t* source) {
  if (functions().source_free != nullptr) functions().source_free(source);
}

// Adds a reference to the source; each one has to be given back with zip_source_free.
void zip_source_keep(zip_source_t* source) { functions().source_keep(source); }

int zip_source_open(zip_source_t* source) { return functions().source_open(source); }

int zip_source_close(zip_source_t* source) { return functions().source_close(source); }

zip_int64_t zip_source_read(zip_source_t* source, void* data, zip_uint64_t length) {
  return functions().source_read(source, data, length);
}

int zip_source_stat(zip_source_t* source, zip_stat_t* stat) { return functions().source_stat(source, stat); }

// On failure the source is still the caller's to free; on success the archive takes it over.
zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error) {
  if (functions().open_from_source == nullptr) {
    set_internal_error(error);
    return nullptr;
  }
  return functions().open_from_source(source, flags, error);
}

// On failure the descriptor stays the caller's, as with libzip itself.
zip_t* zip_fdopen(int descriptor, int flags, int* error) {
  if (functions().fdopen == nullptr) {
    // This function reports through a plain int and not a zip_error_t, so the code is stored
    // directly.
    if (error != nullptr) *error = ZIP_ER_INTERNAL;
    return nullptr;
  }
  return functions().fdopen(descriptor, flags, error);
}

zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags) { return functions().get_num_entries(archive, flags); }

// What libzip's own initialiser sets: nothing valid yet.
void zip_stat_init(zip_stat_t* stat) {
  if (functions().stat_init != nullptr) {
    functions().stat_init(stat);
    return;
  }
  // Clearing the whole structure also clears `valid`, the mask that says which members hold data.
  // The four members set after it are those whose unset value is not simply left to the zero fill.
  std::memset(stat, 0, sizeof(*stat));
  stat->index = ZIP_UINT64_MAX;
  stat->mtime = static_cast<time_t>(-1);
  stat->comp_method = ZIP_CM_STORE;
  stat->encryption_method = ZIP_EM_NONE;
}

int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat) {
  return functions().stat_index(archive, index, flags, stat);
}

zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
  return functions().fopen_index(archive, index, flags);
}

zip_int64_t zip_fread(zip_file_t* file, void* data, zip_uint64_t length) { return functions().fread(file, data, length); }

int zip_fclose(zip_file_t* file) { return functions().fclose(file); }

// Drops the archive and its pending changes without writing; it is also the way to release an
// archive whose zip_close failed.
void zip_discard(zip_t* archive) { functions().discard(archive); }

// Writes the pending changes and frees the archive only on success. After a failure the handle is
// still live and has to be discarded.
int zip_close(zip_t* archive) { return functions().close(archive); }

zip_int64_t zip_name_locate(zip_t* archive, const char* name, zip_flags_t flags) {
  return functions().name_locate(archive, name, flags);
}

const char* zip_get_name(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
  return functions().get_name(archive, index, flags);
}

int zip_set_file_compression(zip_t* archive, zip_uint64_t index, zip_int32_t method, zip_uint32_t level) {
  return functions().set_file_compression(archive, index, method, level);
}

int zip_file_set_external_attributes(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_uint8_t system,
                                     zip_uint32_t attributes) {
  return functions().file_set_external_attributes(archive, index, flags, system, attributes);
}

int zip_file_set_dostime(zip_t* archive, zip_uint64_t index, zip_uint16_t time, zip_uint16_t date,
                         zip_flags_t flags) {
  return functions().file_set_dostime(archive, index, time, date, flags);
}

// The archive owns the source only when this succeeds; on a negative result the caller still has
// to free it.
zip_int64_t zip_file_add(zip_t* archive, const char* name, zip_source_t* source, zip_flags_t flags) {
  return functions().file_add(archive, name, source, flags);
}

}  // extern "C"
