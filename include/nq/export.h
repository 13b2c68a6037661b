/* NQ_API marks what the shared library exports; everything else in it stays hidden. */
#ifndef NQ_EXPORT_H
#define NQ_EXPORT_H

#if defined(NQ_STATIC)
#define NQ_API
#elif defined(_WIN32)
#if defined(NQ_BUILDING_LIBRARY)
#define NQ_API __declspec(dllexport)
#else
#define NQ_API __declspec(dllimport)
#endif
#else
#define NQ_API __attribute__((visibility("default")))
#endif

#endif
