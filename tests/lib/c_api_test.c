/* The C interface, compiled as C: every status but the internal error, the
 * short buffer, the sink that stops (the expected outputs below are the
 * README's mode descriptions worked by hand). */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pagefilter/pagefilter.h"

static int failures = 0;

#define CHECK(condition)                                                    \
  do {                                                                      \
    if (!(condition)) {                                                     \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                           \
    }                                                                       \
  } while (0)

struct collected {
  unsigned char bytes[4096];
  size_t size;
  int calls;
  int refuse_after; /* calls accepted before the sink stops the output; -1: never */
};

static int collect(void* context, const unsigned char* data, size_t size) {
  struct collected* out = (struct collected*)context;
  if (out->refuse_after >= 0 && out->calls >= out->refuse_after) return 1;
  ++out->calls;
  if (out->size + size > sizeof out->bytes) return 1;
  memcpy(out->bytes + out->size, data, size);
  out->size += size;
  return 0;
}

/* Modes 2 and 6 on a page that ends in a held opener. */
static const char page[] = "<head>\n<body>\n a  b\t<!-- c -->d\n<!-";
static const char filtered[] = "<head>\n<body>\n a bd<!-";

static int same(const struct collected* out, const char* expected) {
  return out->size == strlen(expected) && memcmp(out->bytes, expected, out->size) == 0;
}

/* A flush hands over what small chunks left waiting, all but a held opener,
 * and the page goes on; a flush with nothing waiting hands nothing. */
static void flushing(void) {
  pagefilter_filter* filter = NULL;
  struct collected out = {{0}, 0, 0, -1};
  const size_t held = 3; /* the "<!-" at the end of the page */
  CHECK(pagefilter_create(PAGEFILTER_WHITESPACE_BOTH, PAGEFILTER_BODY_BOTH, &filter) == PAGEFILTER_OK);
  CHECK(pagefilter_write(filter, page, 10, collect, &out) == PAGEFILTER_OK);
  CHECK(pagefilter_write(filter, page + 10, sizeof page - 1 - 10, collect, &out) == PAGEFILTER_OK);
  CHECK(out.size == 0); /* small chunks wait */
  CHECK(pagefilter_flush(filter, collect, &out) == PAGEFILTER_OK);
  CHECK(out.size == strlen(filtered) - held && memcmp(out.bytes, filtered, out.size) == 0);
  CHECK(pagefilter_flush(filter, collect, &out) == PAGEFILTER_OK);
  CHECK(out.size == strlen(filtered) - held);
  CHECK(pagefilter_finish(filter, collect, &out) == PAGEFILTER_OK);
  CHECK(same(&out, filtered));
  CHECK(pagefilter_flush(filter, collect, &out) == PAGEFILTER_ERROR_STATE);
  CHECK(pagefilter_flush(NULL, collect, &out) == PAGEFILTER_ERROR_ARGUMENT);
  CHECK(pagefilter_flush(filter, NULL, &out) == PAGEFILTER_ERROR_ARGUMENT);
  pagefilter_destroy(filter);
}

static void streaming(void) {
  pagefilter_filter* filter = NULL;
  struct collected out = {{0}, 0, 0, -1};
  size_t i;
  int status;
  CHECK(pagefilter_create(2, 6, &filter) == PAGEFILTER_OK && filter != NULL);
  /* One byte at a time, with empty writes in between. */
  for (i = 0; i < sizeof page - 1; ++i) {
    CHECK(pagefilter_write(filter, page + i, 1, collect, &out) == PAGEFILTER_OK);
    CHECK(pagefilter_write(filter, NULL, 0, collect, &out) == PAGEFILTER_OK);
  }
  CHECK(pagefilter_finish(filter, collect, &out) == PAGEFILTER_OK);
  CHECK(same(&out, filtered));

  /* Finished: nothing more until reset; then it is a new filter. */
  CHECK(pagefilter_write(filter, "x", 1, collect, &out) == PAGEFILTER_ERROR_STATE);
  CHECK(pagefilter_finish(filter, collect, &out) == PAGEFILTER_ERROR_STATE);
  CHECK(pagefilter_reset(filter) == PAGEFILTER_OK);
  out.size = 0;
  CHECK(pagefilter_write(filter, page, sizeof page - 1, collect, &out) == PAGEFILTER_OK);
  CHECK(pagefilter_finish(filter, collect, &out) == PAGEFILTER_OK);
  CHECK(same(&out, filtered));

  /* A sink that stops: the call says so, and the filter needs a reset. A
   * short chunk may be held for later: finish calls the sink at the latest. */
  CHECK(pagefilter_reset(filter) == PAGEFILTER_OK);
  out.size = 0;
  out.calls = 0;
  out.refuse_after = 0;
  status = pagefilter_write(filter, page, sizeof page - 1, collect, &out);
  if (status == PAGEFILTER_OK) status = pagefilter_finish(filter, collect, &out);
  CHECK(status == PAGEFILTER_ERROR_SINK);
  CHECK(out.size == 0);
  out.refuse_after = -1;
  CHECK(pagefilter_write(filter, page, sizeof page - 1, collect, &out) == PAGEFILTER_ERROR_STATE);
  CHECK(pagefilter_reset(filter) == PAGEFILTER_OK);
  CHECK(pagefilter_write(filter, page, sizeof page - 1, collect, &out) == PAGEFILTER_OK);
  CHECK(pagefilter_finish(filter, collect, &out) == PAGEFILTER_OK);
  CHECK(same(&out, filtered));
  pagefilter_destroy(filter);
  pagefilter_destroy(NULL);
}

static void arguments_and_modes(void) {
  pagefilter_filter* filter = (pagefilter_filter*)&failures; /* must be cleared */
  struct collected out = {{0}, 0, 0, -1};
  unsigned char buffer[8];
  size_t size = 99;
  CHECK(pagefilter_create(4, 6, &filter) == PAGEFILTER_ERROR_MODE && filter == NULL);
  CHECK(pagefilter_create(2, 3, &filter) == PAGEFILTER_ERROR_MODE && filter == NULL);
  CHECK(pagefilter_create(-1, 8, &filter) == PAGEFILTER_ERROR_MODE);
  CHECK(pagefilter_create(2, 6, NULL) == PAGEFILTER_ERROR_ARGUMENT);
  CHECK(pagefilter_filter_page(2, 8, "x", 1, buffer, sizeof buffer, &size) == PAGEFILTER_ERROR_MODE);

  CHECK(pagefilter_write(NULL, "x", 1, collect, &out) == PAGEFILTER_ERROR_ARGUMENT);
  CHECK(pagefilter_finish(NULL, collect, &out) == PAGEFILTER_ERROR_ARGUMENT);
  CHECK(pagefilter_reset(NULL) == PAGEFILTER_ERROR_ARGUMENT);
  CHECK(pagefilter_create(3, 7, &filter) == PAGEFILTER_OK);
  CHECK(pagefilter_write(filter, NULL, 1, collect, &out) == PAGEFILTER_ERROR_ARGUMENT);
  CHECK(pagefilter_write(filter, "x", 1, NULL, NULL) == PAGEFILTER_ERROR_ARGUMENT);
  CHECK(pagefilter_finish(filter, NULL, NULL) == PAGEFILTER_ERROR_ARGUMENT);
  /* Refused arguments leave the filter usable. */
  CHECK(pagefilter_write(filter, "a\t b", 4, collect, &out) == PAGEFILTER_OK);
  CHECK(pagefilter_finish(filter, collect, &out) == PAGEFILTER_OK);
  CHECK(same(&out, "a\t b"));
  pagefilter_destroy(filter);

  CHECK(pagefilter_filter_page(2, 6, NULL, 1, buffer, sizeof buffer, &size) == PAGEFILTER_ERROR_ARGUMENT);
  CHECK(pagefilter_filter_page(2, 6, "x", 1, NULL, 1, &size) == PAGEFILTER_ERROR_ARGUMENT);
  CHECK(pagefilter_filter_page(2, 6, "x", 1, buffer, sizeof buffer, NULL) == PAGEFILTER_ERROR_ARGUMENT);
}

static void one_call(void) {
  unsigned char buffer[sizeof page + 80];
  size_t size = 0;
  const size_t needed = strlen(filtered);

  /* A buffer as long as the page always suffices. */
  CHECK(pagefilter_filter_page(2, 6, page, sizeof page - 1, buffer, sizeof page - 1, &size) == PAGEFILTER_OK);
  CHECK(size == needed && memcmp(buffer, filtered, size) == 0);

  /* Short: the size needed, and the output's first bytes. */
  memset(buffer, '#', sizeof buffer);
  CHECK(pagefilter_filter_page(2, 6, page, sizeof page - 1, buffer, 5, &size) ==
        PAGEFILTER_ERROR_BUFFER_SIZE);
  CHECK(size == needed);
  CHECK(memcmp(buffer, filtered, 5) == 0 && buffer[5] == '#');
  CHECK(pagefilter_filter_page(2, 6, page, sizeof page - 1, NULL, 0, &size) == PAGEFILTER_ERROR_BUFFER_SIZE);
  CHECK(size == needed);
  CHECK(pagefilter_filter_page(2, 6, page, sizeof page - 1, buffer, needed - 1, &size) ==
        PAGEFILTER_ERROR_BUFFER_SIZE);
  CHECK(size == needed);
  /* Exactly the size needed. */
  CHECK(pagefilter_filter_page(2, 6, page, sizeof page - 1, buffer, needed, &size) == PAGEFILTER_OK);
  CHECK(size == needed && memcmp(buffer, filtered, size) == 0);

  /* Unchanged modes, and an empty page. */
  CHECK(pagefilter_filter_page(3, 7, page, sizeof page - 1, buffer, 3, &size) == PAGEFILTER_ERROR_BUFFER_SIZE);
  CHECK(size == sizeof page - 1 && memcmp(buffer, page, 3) == 0);
  CHECK(pagefilter_filter_page(2, 6, NULL, 0, NULL, 0, &size) == PAGEFILTER_OK && size == 0);
}

/* The profiles: a page on which they differ (worked by hand from the
 * profile's description in pagefilter.h and modes.h), through both forms,
 * and a profile that is neither refused as a mode is. */
static const char profile_page[] = "<head>\n<body>\n<pre>a  b\tc</pre>\nd\te  f<!-- g -->\n";
static const char exact_filtered[] = "<head>\n<body>\n<pre>a bc</pre>de f";
static const char safe_filtered[] = "<head>\n<body>\n<pre>a  b\tc</pre> d e f\n";

static void profiles(void) {
  static const struct {
    int profile;
    const char* expected;
  } cases[] = {{PAGEFILTER_PROFILE_EXACT, exact_filtered}, {PAGEFILTER_PROFILE_SAFE, safe_filtered}};
  const size_t page_size = sizeof profile_page - 1;
  unsigned char buffer[sizeof profile_page];
  size_t size = 0;
  size_t c;
  size_t i;
  for (c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    pagefilter_filter* filter = NULL;
    struct collected out = {{0}, 0, 0, -1};
    const size_t needed = strlen(cases[c].expected);
    CHECK(pagefilter_create_profile(2, 6, cases[c].profile, &filter) == PAGEFILTER_OK && filter != NULL);
    /* One byte at a time: every construct is cut. */
    for (i = 0; i < page_size; ++i) {
      CHECK(pagefilter_write(filter, profile_page + i, 1, collect, &out) == PAGEFILTER_OK);
    }
    CHECK(pagefilter_finish(filter, collect, &out) == PAGEFILTER_OK);
    CHECK(same(&out, cases[c].expected));
    /* A reset filter keeps its profile. */
    CHECK(pagefilter_reset(filter) == PAGEFILTER_OK);
    out.size = 0;
    CHECK(pagefilter_write(filter, profile_page, page_size, collect, &out) == PAGEFILTER_OK);
    CHECK(pagefilter_finish(filter, collect, &out) == PAGEFILTER_OK);
    CHECK(same(&out, cases[c].expected));
    pagefilter_destroy(filter);

    CHECK(pagefilter_filter_page_profile(2, 6, cases[c].profile, profile_page, page_size, buffer, sizeof buffer,
                                         &size) == PAGEFILTER_OK);
    CHECK(size == needed && memcmp(buffer, cases[c].expected, size) == 0);
    CHECK(pagefilter_filter_page_profile(2, 6, cases[c].profile, profile_page, page_size, buffer, needed - 1,
                                         &size) == PAGEFILTER_ERROR_BUFFER_SIZE);
    CHECK(size == needed);
  }
  /* The exact profile is what the calls without one apply. */
  CHECK(pagefilter_filter_page(2, 6, profile_page, page_size, buffer, sizeof buffer, &size) == PAGEFILTER_OK);
  CHECK(size == strlen(exact_filtered) && memcmp(buffer, exact_filtered, size) == 0);

  /* An unknown profile is refused like an unknown mode, and no filter is
   * made; so are bad modes with a good profile. */
  for (c = 0; c < 3; ++c) {
    static const int unknown[] = {-1, 2, 256};
    pagefilter_filter* filter = (pagefilter_filter*)&failures; /* must be cleared */
    CHECK(pagefilter_create_profile(2, 6, unknown[c], &filter) == PAGEFILTER_ERROR_MODE && filter == NULL);
    CHECK(pagefilter_filter_page_profile(2, 6, unknown[c], profile_page, page_size, buffer, sizeof buffer,
                                         &size) == PAGEFILTER_ERROR_MODE);
  }
  {
    pagefilter_filter* filter = (pagefilter_filter*)&failures;
    CHECK(pagefilter_create_profile(4, 6, PAGEFILTER_PROFILE_SAFE, &filter) == PAGEFILTER_ERROR_MODE &&
          filter == NULL);
    CHECK(pagefilter_filter_page_profile(2, 8, PAGEFILTER_PROFILE_SAFE, profile_page, page_size, buffer,
                                         sizeof buffer, &size) == PAGEFILTER_ERROR_MODE);
    CHECK(pagefilter_create_profile(2, 6, PAGEFILTER_PROFILE_SAFE, NULL) == PAGEFILTER_ERROR_ARGUMENT);
  }
}

/* A page of several blocks with something for every mode in every line. */
static void make_big_page(unsigned char* bytes, size_t size) {
  static const char line[] = "  text\t\tand  more <!-- c --> <b>x</b>\r\n";
  static const char head[] = "<html><head>\t<title> t </title></head>\n<body>\n";
  size_t at = 0;
  memcpy(bytes, head, sizeof head - 1);
  for (at = sizeof head - 1; at < size; ++at) bytes[at] = (unsigned char)line[at % (sizeof line - 1)];
}

/* The output into the page's own memory gives the bytes of a separate
 * buffer in every mode pair, one stage or both, and so does a buffer that
 * starts before the page; one that starts inside it is refused. */
static void in_place(void) {
  enum { kSize = 300000, kBefore = 100 };
  static unsigned char original[kSize];
  static unsigned char expected[kSize];
  static unsigned char memory[kSize + kBefore];
  int whitespace, body;
  size_t expected_size = 0, size = 0;
  make_big_page(original, kSize);
  for (whitespace = 0; whitespace <= 3; ++whitespace) {
    for (body = 4; body <= 7; ++body) {
      CHECK(pagefilter_filter_page(whitespace, body, original, kSize, expected, kSize, &expected_size) ==
            PAGEFILTER_OK);
      memcpy(memory, original, kSize);
      CHECK(pagefilter_filter_page(whitespace, body, memory, kSize, memory, kSize, &size) == PAGEFILTER_OK);
      CHECK(size == expected_size && memcmp(memory, expected, size) == 0);
      memcpy(memory + kBefore, original, kSize);
      CHECK(pagefilter_filter_page(whitespace, body, memory + kBefore, kSize, memory, kSize + kBefore, &size) ==
            PAGEFILTER_OK);
      CHECK(size == expected_size && memcmp(memory, expected, size) == 0);
    }
  }
  memcpy(memory, original, kSize);
  CHECK(pagefilter_filter_page(2, 6, memory, kSize, memory + 1, kSize, &size) == PAGEFILTER_ERROR_ARGUMENT);
  CHECK(memcmp(memory, original, kSize) == 0);
}

/* Present when the library runs under the address sanitizer, whose own
 * allocator ends the process instead of failing an allocation. */
extern void __asan_init(void) __attribute__((weak));

/* In a child whose address space is capped just above what it already
 * uses, the filter's areas cannot be allocated: the call reports it, and
 * the process goes on to exit normally. */
static void out_of_memory(void) {
  static unsigned char big_page[1 << 20];
  pid_t child;
  int wait_status = 0;
  if (__asan_init) {
    printf("memory status not checked under the address sanitizer\n");
    return;
  }
  memset(big_page, ' ', sizeof big_page);
  fflush(NULL);
  child = fork();
  CHECK(child >= 0);
  if (child == 0) {
    unsigned long pages = 0;
    struct rlimit limit;
    unsigned char output[16];
    size_t size = 0;
    int status;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (statm == NULL || fscanf(statm, "%lu", &pages) != 1) _exit(2);
    fclose(statm);
    limit.rlim_cur = limit.rlim_max = (rlim_t)(pages * (unsigned long)sysconf(_SC_PAGESIZE) + 64 * 1024);
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    status = pagefilter_filter_page(2, 6, big_page, sizeof big_page, output, sizeof output, &size);
    _exit(status == PAGEFILTER_ERROR_MEMORY ? 0 : 10 + status);
  }
  CHECK(waitpid(child, &wait_status, 0) == child);
  CHECK(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0);
}

static void strings(void) {
  int status;
  CHECK(strcmp(pagefilter_version(), PAGEFILTER_PROJECT_VERSION) == 0);
  CHECK(strcmp(PAGEFILTER_VERSION_STRING, PAGEFILTER_PROJECT_VERSION) == 0);
  CHECK(pagefilter_version_number() == PAGEFILTER_VERSION_NUMBER);
  for (status = PAGEFILTER_OK; status <= PAGEFILTER_ERROR_INTERNAL; ++status) {
    const char* text = pagefilter_error_string(status);
    CHECK(text != NULL && text[0] != '\0');
    CHECK(strcmp(text, pagefilter_error_string(-1)) != 0);
    if (status > PAGEFILTER_OK) CHECK(strcmp(text, pagefilter_error_string(status - 1)) != 0);
  }
  CHECK(pagefilter_error_string(PAGEFILTER_ERROR_INTERNAL + 1) != NULL);
}

int main(void) {
  /* First, while the allocator holds no memory that earlier calls freed: in
   * the capped child, an area can then only come from new address space. */
  out_of_memory();
  streaming();
  flushing();
  arguments_and_modes();
  one_call();
  profiles();
  in_place();
  strings();
  if (failures == 0) printf("all checks passed\n");
  return failures == 0 ? 0 : 1;
}
