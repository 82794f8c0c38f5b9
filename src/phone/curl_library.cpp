#include "phone/curl_library.h"

#include <dlfcn.h>
#include <stdexcept>
#include <string>

namespace gavelink {

namespace {

template <typename Function>
void resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    if (!function) throw std::runtime_error(std::string("libcurl has no ") + name);
}

CurlLibrary load() {
    // The soname of libcurl 7.16 and every later release; the headers we compile against are 7.x/8.x.
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = ::dlerror();
        throw std::runtime_error(std::string("cannot load libcurl: ") + (why ? why : "unknown error"));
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

}  // namespace

const CurlLibrary& curlLibrary() {
    // A failed load is not remembered as a value: the exception leaves the static uninitialised,
    // so the next caller tries again (and reports the same reason).
    static const CurlLibrary library = load();
    return library;
}

}  // namespace gavelink
