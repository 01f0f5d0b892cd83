#include "common/curl_loader/curl_loader.hpp"

// The functions below are libcurl's own; the header's type-checking macros would rename them.
#define CURL_DISABLE_TYPECHECK
// Kept out of the program's exported symbols (it is linked with --export-dynamic): libcurl, once
// open, must bind its own internal calls to itself, never to these forwarders.
#pragma GCC visibility push(hidden)
#include <curl/curl.h>
#pragma GCC visibility pop

#include "common/shared_library.hpp"

#include <atomic>
#include <cstdarg>

namespace {

constexpr const char* kLibraryName = "libcurl.so.4";

struct CurlFunctions {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_pause) easy_pause = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_reset) easy_reset = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_multi_init) multi_init = nullptr;
  decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&curl_multi_perform) multi_perform = nullptr;
  decltype(&curl_multi_poll) multi_poll = nullptr;
  decltype(&curl_multi_info_read) multi_info_read = nullptr;
  decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&curl_share_init) share_init = nullptr;
  decltype(&curl_share_setopt) share_setopt = nullptr;
  decltype(&curl_share_cleanup) share_cleanup = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_url) url = nullptr;
  decltype(&curl_url_set) url_set = nullptr;
  decltype(&curl_url_get) url_get = nullptr;
  decltype(&curl_url_cleanup) url_cleanup = nullptr;
  decltype(&curl_free) free = nullptr;
};

// Set once, by the first call that opens the library; read by any thread after that.
std::atomic<bool> g_loaded{false};

CurlFunctions open_library() {
  CurlFunctions table;
  auto library = kavro::common::SharedLibrary::open(kLibraryName);
  if (!library) return table;
  const auto bind = [&](auto& slot, const char* name) { library->bind(slot, name); };
  bind(table.global_init, "curl_global_init");
  bind(table.easy_init, "curl_easy_init");
  bind(table.easy_setopt, "curl_easy_setopt");
  bind(table.easy_getinfo, "curl_easy_getinfo");
  bind(table.easy_pause, "curl_easy_pause");
  bind(table.easy_cleanup, "curl_easy_cleanup");
  bind(table.easy_reset, "curl_easy_reset");
  bind(table.easy_strerror, "curl_easy_strerror");
  bind(table.multi_init, "curl_multi_init");
  bind(table.multi_add_handle, "curl_multi_add_handle");
  bind(table.multi_remove_handle, "curl_multi_remove_handle");
  bind(table.multi_perform, "curl_multi_perform");
  bind(table.multi_poll, "curl_multi_poll");
  bind(table.multi_info_read, "curl_multi_info_read");
  bind(table.multi_cleanup, "curl_multi_cleanup");
  bind(table.share_init, "curl_share_init");
  bind(table.share_setopt, "curl_share_setopt");
  bind(table.share_cleanup, "curl_share_cleanup");
  bind(table.slist_append, "curl_slist_append");
  bind(table.slist_free_all, "curl_slist_free_all");
  bind(table.url, "curl_url");
  bind(table.url_set, "curl_url_set");
  bind(table.url_get, "curl_url_get");
  bind(table.url_cleanup, "curl_url_cleanup");
  bind(table.free, "curl_free");
  if (!library->complete()) {
    // A libcurl without one of these functions is too old for the client: none of it is used.
    library->close();
    return CurlFunctions{};
  }
  g_loaded.store(true, std::memory_order_release);
  return table;
}

// The real functions, opened on first use (null members when libcurl could not be opened). The
// table never changes once built; the first call that builds it blocks the others meanwhile.
const CurlFunctions& curl() {
  static const CurlFunctions table = open_library();
  return table;
}

}  // namespace

namespace kavro::common::curl_loader {

bool curl_loaded() { return g_loaded.load(std::memory_order_acquire); }

}  // namespace kavro::common::curl_loader

// A handle or list exists only when the library was opened, so the functions taking one call
// through without checking; those that can come first check the table.
extern "C" {

CURLcode curl_global_init(long flags) {
  return curl().global_init ? curl().global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) { return curl().easy_init ? curl().easy_init() : nullptr; }

// The one argument after the option is a long, a pointer, a function pointer or a curl_off_t,
// told by the option's number as libcurl itself tells it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  if (curl().easy_setopt == nullptr) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = curl().easy_setopt(handle, option, va_arg(arguments, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    result = curl().easy_setopt(handle, option, va_arg(arguments, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    result = curl().easy_setopt(handle, option, va_arg(arguments, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = curl().easy_setopt(handle, option, va_arg(arguments, curl_off_t));
  } else {
    result = curl().easy_setopt(handle, option, va_arg(arguments, void*));
  }
  va_end(arguments);
  return result;
}

// Every information item is written through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  if (curl().easy_getinfo == nullptr) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, info);
  const CURLcode result = curl().easy_getinfo(handle, info, va_arg(arguments, void*));
  va_end(arguments);
  return result;
}

CURLcode curl_easy_pause(CURL* handle, int bitmask) { return curl().easy_pause(handle, bitmask); }

void curl_easy_cleanup(CURL* handle) {
  if (curl().easy_cleanup != nullptr) curl().easy_cleanup(handle);
}

void curl_easy_reset(CURL* handle) { curl().easy_reset(handle); }

const char* curl_easy_strerror(CURLcode code) {
  return curl().easy_strerror ? curl().easy_strerror(code) : "libcurl could not be loaded";
}

CURLM* curl_multi_init(void) { return curl().multi_init ? curl().multi_init() : nullptr; }

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) { return curl().multi_add_handle(multi, handle); }

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) { return curl().multi_remove_handle(multi, handle); }

CURLMcode curl_multi_perform(CURLM* multi, int* running) { return curl().multi_perform(multi, running); }

CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra_fds[], unsigned int extra_count, int timeout_ms,
                          int* ready) {
  return curl().multi_poll(multi, extra_fds, extra_count, timeout_ms, ready);
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) { return curl().multi_info_read(multi, left); }

CURLMcode curl_multi_cleanup(CURLM* multi) {
  return curl().multi_cleanup ? curl().multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

CURLSH* curl_share_init(void) { return curl().share_init ? curl().share_init() : nullptr; }

// The lock data choices are ints; the lock functions are function pointers; the user data is a
// pointer.
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  if (curl().share_setopt == nullptr) return CURLSHE_NOT_BUILT_IN;
  va_list arguments;
  va_start(arguments, option);
  CURLSHcode result;
  switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
      result = curl().share_setopt(share, option, va_arg(arguments, int));
      break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC:
      result = curl().share_setopt(share, option, va_arg(arguments, void (*)()));
      break;
    default:
      result = curl().share_setopt(share, option, va_arg(arguments, void*));
      break;
  }
  va_end(arguments);
  return result;
}

CURLSHcode curl_share_cleanup(CURLSH* share) {
  return curl().share_cleanup ? curl().share_cleanup(share) : CURLSHE_INVALID;
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* data) {
  return curl().slist_append ? curl().slist_append(list, data) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list) {
  if (curl().slist_free_all != nullptr) curl().slist_free_all(list);
}

CURLU* curl_url(void) { return curl().url ? curl().url() : nullptr; }

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
  return curl().url_set(url, part, text, flags);
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
  return curl().url_get(url, part, text, flags);
}

void curl_url_cleanup(CURLU* url) {
  if (curl().url_cleanup != nullptr) curl().url_cleanup(url);
}

void curl_free(void* pointer) {
  if (curl().free != nullptr) curl().free(pointer);
}

}  // extern "C"
