/* What the pagefilter library exports. Every other symbol of the shared
 * library is hidden. Callers that link the static library define
 * PAGEFILTER_STATIC (the CMake target and pkg-config --static do it). */
#ifndef PAGEFILTER_EXPORT_H
#define PAGEFILTER_EXPORT_H

#if defined(PAGEFILTER_STATIC)
#define PAGEFILTER_API
#elif defined(_WIN32) || defined(__CYGWIN__)
#if defined(PAGEFILTER_BUILDING_LIBRARY)
#define PAGEFILTER_API __declspec(dllexport)
#else
#define PAGEFILTER_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define PAGEFILTER_API __attribute__((visibility("default")))
#else
#define PAGEFILTER_API
#endif

#endif /* PAGEFILTER_EXPORT_H */
