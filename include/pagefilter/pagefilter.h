/* pagefilter: the whitespace stage and the body filter stage of HTML pages,
 * in memory, for C and for every language that binds to C. The output is
 * byte for byte what the pagefilter program writes to "abcx2_" (or "abcx1_"
 * when the body mode is 7) for the same page and modes, however the input is
 * cut into chunks. No function lets an exception or a signal out; each
 * reports failure by its status. */
#ifndef PAGEFILTER_H
#define PAGEFILTER_H

#include <stddef.h>

#include "pagefilter/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses. Every function that can fail returns one of them. */
enum {
  PAGEFILTER_OK = 0,
  PAGEFILTER_ERROR_MODE = 1,         /* a whitespace mode not in 0-3 or a body mode not in 4-7 */
  PAGEFILTER_ERROR_ARGUMENT = 2,     /* a null pointer where one is needed */
  PAGEFILTER_ERROR_BUFFER_SIZE = 3,  /* the output buffer is too short; *output_size is the size needed */
  PAGEFILTER_ERROR_MEMORY = 4,       /* memory could not be allocated */
  PAGEFILTER_ERROR_STATE = 5,        /* write or finish on a finished or interrupted filter: reset it */
  PAGEFILTER_ERROR_SINK = 6,         /* the sink returned non-zero: the call stopped there */
  PAGEFILTER_ERROR_INTERNAL = 7      /* anything else; not expected */
};

/* Mode numbers as in "config.ini": whitespace 0 collapse space runs, 1 drop
 * tabs, 2 both, 3 skip the stage; body 4 strip comments, 5 join lines, 6 both,
 * 7 skip the stage. */

/* A streaming filter. Opaque; one thread at a time. */
typedef struct pagefilter_filter pagefilter_filter;

/* Receives a piece of output. `data` is valid only during the call. Returns
 * 0 to go on; any other value stops the write or finish, which then returns
 * PAGEFILTER_ERROR_SINK, and the filter must be reset before further use. */
typedef int (*pagefilter_sink)(void* context, const unsigned char* data, size_t size);

/* Makes a filter in *filter (NULL on failure). */
PAGEFILTER_API int pagefilter_create(int whitespace_mode, int body_mode, pagefilter_filter** filter);

/* Filters `size` bytes at `data` (NULL allowed when size is 0), handing the
 * output to `sink` as it is made. Chunks of any size; those of less than
 * 16 KB are gathered into blocks of 64 KB first, and their output comes with
 * a later write or with finish. */
PAGEFILTER_API int pagefilter_write(pagefilter_filter* filter, const void* data, size_t size,
                                    pagefilter_sink sink, void* context);

/* Hands what is held back to `sink`; then the filter is finished, and write
 * and finish return PAGEFILTER_ERROR_STATE until it is reset. */
PAGEFILTER_API int pagefilter_finish(pagefilter_filter* filter, pagefilter_sink sink, void* context);

/* Back to the state of a new filter with the same modes. */
PAGEFILTER_API int pagefilter_reset(pagefilter_filter* filter);

/* Frees the filter; NULL is ignored. */
PAGEFILTER_API void pagefilter_destroy(pagefilter_filter* filter);

/* Filters a whole page into `output`, which has room for `output_capacity`
 * bytes (`output` may be NULL when that is 0), and sets *output_size to the
 * size of the output. The output is never longer than the page, so a buffer
 * of `page_size` bytes always suffices. When the buffer is shorter than the
 * output, returns PAGEFILTER_ERROR_BUFFER_SIZE, with *output_size the size
 * needed and the buffer holding the output's first bytes. Bytes of the
 * buffer past the output may be overwritten. */
PAGEFILTER_API int pagefilter_filter_page(int whitespace_mode, int body_mode, const void* page,
                                          size_t page_size, void* output, size_t output_capacity,
                                          size_t* output_size);

/* A short English description of a status; never NULL. */
PAGEFILTER_API const char* pagefilter_error_string(int status);

/* The library's version, "1.0.0". */
PAGEFILTER_API const char* pagefilter_version(void);

#ifdef __cplusplus
}
#endif

#endif /* PAGEFILTER_H */
