#pragma once

#include <curl/curl.h>

#include <stdexcept>
#include <string>

namespace gavelink {

// The libcurl functions this program calls. The library, with the thirty libraries it brings
// (TLS, Kerberos, LDAP, SSH...), is loaded the first time a relay URL is read or a push is sent,
// not with the application: most starts never need it, and loading it is a quarter of the time
// to the first window.
struct CurlLibrary {
    CURLcode (*globalInit)(long flags);
    const char* (*easyStrerror)(CURLcode code);
    CURL* (*easyInit)();
    CURLcode (*easySetopt)(CURL* curl, CURLoption option, ...);
    CURLcode (*easyPerform)(CURL* curl);
    CURLcode (*easyGetinfo)(CURL* curl, CURLINFO info, ...);
    void (*easyCleanup)(CURL* curl);
    curl_slist* (*slistAppend)(curl_slist* list, const char* text);
    void (*slistFreeAll)(curl_slist* list);
    CURLU* (*url)();
    void (*urlCleanup)(CURLU* url);
    CURLUcode (*urlSet)(CURLU* url, CURLUPart part, const char* content, unsigned int flags);
    CURLUcode (*urlGet)(const CURLU* url, CURLUPart part, char** content, unsigned int flags);
    const char* (*urlStrerror)(CURLUcode code);
    void (*free)(void* pointer);
};

// The library, or one of its functions, cannot be found on this computer.
struct CurlLibraryUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Loads libcurl once, from any thread. Throws CurlLibraryUnavailable naming what is missing when
// the library or one of its functions cannot be found.
const CurlLibrary& curlLibrary();

namespace curl_library_testing {
// Loads the library from `path` from now on (the usual soname when empty): the next use loads it
// again, and a library loaded before stays valid for whoever holds it.
void setLibraryPath(std::string path);
}  // namespace curl_library_testing

}  // namespace gavelink
