#include "phone/curl_library.h"

#include <atomic>
#include <deque>
#include <dlfcn.h>
#include <mutex>

namespace gavelink {

namespace {

template <typename Function>
void resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    if (!function) throw CurlLibraryUnavailable(std::string("libcurl has no ") + name);
}

// The soname of libcurl 7.16 and every later release; the headers we compile against are 7.x/8.x.
constexpr const char* kSoname = "libcurl.so.4";

CurlLibrary load(const std::string& path) {
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = ::dlerror();
        throw CurlLibraryUnavailable(std::string("cannot load libcurl: ") + (why ? why : "unknown error"));
    }
    CurlLibrary f{};
    resolve(library, "curl_global_init", f.globalInit);
    resolve(library, "curl_easy_strerror", f.easyStrerror);
    resolve(library, "curl_easy_init", f.easyInit);
    resolve(library, "curl_easy_setopt", f.easySetopt);
    resolve(library, "curl_easy_perform", f.easyPerform);
    resolve(library, "curl_easy_getinfo", f.easyGetinfo);
    resolve(library, "curl_easy_cleanup", f.easyCleanup);
    resolve(library, "curl_slist_append", f.slistAppend);
    resolve(library, "curl_slist_free_all", f.slistFreeAll);
    resolve(library, "curl_url", f.url);
    resolve(library, "curl_url_cleanup", f.urlCleanup);
    resolve(library, "curl_url_set", f.urlSet);
    resolve(library, "curl_url_get", f.urlGet);
    resolve(library, "curl_url_strerror", f.urlStrerror);
    resolve(library, "curl_free", f.free);
    // Never unloaded: handles and the global state live until the process ends.
    return f;
}

std::mutex loading;
std::string libraryPath = kSoname;
// Every library loaded, kept for the life of the process: callers hold references into it.
std::deque<CurlLibrary> loadedLibraries;
std::atomic<const CurlLibrary*> current{nullptr};

}  // namespace

const CurlLibrary& curlLibrary() {
    if (const CurlLibrary* library = current.load(std::memory_order_acquire)) return *library;
    std::lock_guard lock(loading);
    if (const CurlLibrary* library = current.load(std::memory_order_acquire)) return *library;
    // A failed load is not remembered: the next caller tries again (and reports the same reason).
    const CurlLibrary& library = loadedLibraries.emplace_back(load(libraryPath));
    current.store(&library, std::memory_order_release);
    return library;
}

void curl_library_testing::setLibraryPath(std::string path) {
    std::lock_guard lock(loading);
    libraryPath = path.empty() ? kSoname : std::move(path);
    current.store(nullptr, std::memory_order_release);
}

}  // namespace gavelink
