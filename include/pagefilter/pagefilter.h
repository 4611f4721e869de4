/* pagefilter: filters HTML pages in memory, for C and for every language that
 * binds to C.
 *
 * Two stages run over a page, in this order. The whitespace stage collapses
 * runs of spaces, drops tabs, or both. The body filter stage copies the page
 * up to and including the line that holds its first <BODY> tag, and after
 * that strips HTML comments, joins short lines into lines of more than 300
 * bytes, or both. A mode for each stage says what it does; the modes and
 * their numbers are in <pagefilter/modes.h>. All work is on bytes: no
 * character encoding is assumed. The output for a page is the same however
 * the page is cut into chunks, and the same as the pagefilter programs give
 * for that page and those modes.
 *
 * No function lets an exception or a signal out; each reports failure by its
 * status. Distinct filters may be used from distinct threads at once; one
 * filter is used by one thread at a time. pagefilter_filter_page may be
 * called from any number of threads at once. */
#ifndef PAGEFILTER_H
#define PAGEFILTER_H

#include <stddef.h>

#include "pagefilter/export.h"
#include "pagefilter/modes.h"
#include "pagefilter/version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses. Every function that can fail returns one of them:
 *   PAGEFILTER_OK = 0
 *   PAGEFILTER_ERROR_MODE = 1         a whitespace mode not in 0-3, a body mode not in 4-7 or an unknown profile
 *   PAGEFILTER_ERROR_ARGUMENT = 2     a null pointer where one is needed, or an output inside the page
 *   PAGEFILTER_ERROR_BUFFER_SIZE = 3  the output buffer is too short; *output_size is the size needed
 *   PAGEFILTER_ERROR_MEMORY = 4       memory could not be allocated
 *   PAGEFILTER_ERROR_STATE = 5        write or finish on a finished or interrupted filter: reset it
 *   PAGEFILTER_ERROR_SINK = 6         the sink returned non-zero: the call stopped there
 *   PAGEFILTER_ERROR_INTERNAL = 7     anything else; not expected
 * One row per status, its constant and its number, for the bindings that
 * name them (the npm package's error codes are made from it). */
#define PAGEFILTER_STATUSES(ROW)       \
  ROW(PAGEFILTER_OK, 0)                \
  ROW(PAGEFILTER_ERROR_MODE, 1)        \
  ROW(PAGEFILTER_ERROR_ARGUMENT, 2)    \
  ROW(PAGEFILTER_ERROR_BUFFER_SIZE, 3) \
  ROW(PAGEFILTER_ERROR_MEMORY, 4)      \
  ROW(PAGEFILTER_ERROR_STATE, 5)       \
  ROW(PAGEFILTER_ERROR_SINK, 6)        \
  ROW(PAGEFILTER_ERROR_INTERNAL, 7)
#define PAGEFILTER_STATUS_CONSTANT_(constant, number) constant = number,
enum { PAGEFILTER_STATUSES(PAGEFILTER_STATUS_CONSTANT_) };
#undef PAGEFILTER_STATUS_CONSTANT_

/* A streaming filter for one page at a time. Opaque. */
typedef struct pagefilter_filter pagefilter_filter;

/* Receives a piece of output. `data` is valid only during the call. Returns
 * 0 to go on; any other value stops the write or finish, which then returns
 * PAGEFILTER_ERROR_SINK, and the filter must be reset before further use. */
typedef int (*pagefilter_sink)(void* context, const unsigned char* data, size_t size);

/* Makes a filter in *filter (NULL on failure), for pages in these modes
 * (PAGEFILTER_WHITESPACE_..., PAGEFILTER_BODY_...), applied as the
 * pagefilter program applies them (PAGEFILTER_PROFILE_EXACT). */
PAGEFILTER_API int pagefilter_create(int whitespace_mode, int body_mode, pagefilter_filter** filter);

/* The same with a profile: PAGEFILTER_PROFILE_EXACT, or PAGEFILTER_PROFILE_SAFE
 * to apply the modes only where they change nothing that a reader of the
 * page sees (see <pagefilter/modes.h>). */
PAGEFILTER_API int pagefilter_create_profile(int whitespace_mode, int body_mode, int profile,
                                             pagefilter_filter** filter);

/* Filters the next `size` bytes of the page at `data` (NULL allowed when size
 * is 0), handing the output to `sink` as it is made. Chunks of any size;
 * those of less than 16 KB are gathered into blocks of 64 KB first, and their
 * output comes with a later write, flush or finish. */
PAGEFILTER_API int pagefilter_write(pagefilter_filter* filter, const void* data, size_t size,
                                    pagefilter_sink sink, void* context);

/* Hands the output of the gathered small chunks to `sink` now. Bytes that
 * only later input can settle (a "<!-" that may begin a comment) stay held
 * back; the page goes on with the next write. */
PAGEFILTER_API int pagefilter_flush(pagefilter_filter* filter, pagefilter_sink sink, void* context);

/* Ends the page: hands everything still held back to `sink`. Then the filter
 * is finished, and write, flush and finish return PAGEFILTER_ERROR_STATE
 * until it is reset. */
PAGEFILTER_API int pagefilter_finish(pagefilter_filter* filter, pagefilter_sink sink, void* context);

/* Back to the state of a new filter with the same modes, for the next page. */
PAGEFILTER_API int pagefilter_reset(pagefilter_filter* filter);

/* Frees the filter; NULL is ignored. */
PAGEFILTER_API void pagefilter_destroy(pagefilter_filter* filter);

/* Filters a whole page into `output`, which has room for `output_capacity`
 * bytes (`output` may be NULL when that is 0), and sets *output_size to the
 * size of the output. The output is never longer than the page, so a buffer
 * of `page_size` bytes always suffices. When the buffer is shorter than the
 * output, returns PAGEFILTER_ERROR_BUFFER_SIZE, with *output_size the size
 * needed and the buffer holding the output's first bytes. Bytes of the
 * buffer past the output may be overwritten.
 *
 * The buffer may be the page's own memory: `output` == `page` filters the
 * page in place, and a buffer that starts before the page and runs into it
 * works too. A buffer that starts inside the page, after its first byte, is
 * refused with PAGEFILTER_ERROR_ARGUMENT. */
PAGEFILTER_API int pagefilter_filter_page(int whitespace_mode, int body_mode, const void* page,
                                          size_t page_size, void* output, size_t output_capacity,
                                          size_t* output_size);

/* The same with a profile (PAGEFILTER_PROFILE_EXACT or PAGEFILTER_PROFILE_SAFE). */
PAGEFILTER_API int pagefilter_filter_page_profile(int whitespace_mode, int body_mode, int profile,
                                                  const void* page, size_t page_size, void* output,
                                                  size_t output_capacity, size_t* output_size);

/* A short English description of a status; never NULL. */
PAGEFILTER_API const char* pagefilter_error_string(int status);

/* The version of the library that is running, as PAGEFILTER_VERSION_STRING
 * and PAGEFILTER_VERSION_NUMBER give that of the headers. */
PAGEFILTER_API const char* pagefilter_version(void);
PAGEFILTER_API unsigned pagefilter_version_number(void);

/* The instruction set whose kernels the library runs on this processor,
 * chosen once: "avx512", "avx2", "sse2", "neon" or "scalar". */
PAGEFILTER_API const char* pagefilter_kernels(void);

#ifdef __cplusplus
}
#endif

#endif /* PAGEFILTER_H */
