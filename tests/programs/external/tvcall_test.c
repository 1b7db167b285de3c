/* A user's shared library for the external-call tests: one routine per
   passing mechanism, a 15-argument routine, a wide result, text results and
   the TarvexInit export with its string callback. */
#include <stdint.h>
#include <string.h>

typedef void (*set_string_fn)(void *descriptor, const char *text, int32_t length);

static set_string_fn set_string;
static int64_t init_calls;

/* The first two fields of the system's string descriptor. */
struct descriptor_head {
  int64_t length;
  char *text;
};

void TarvexInit(set_string_fn callback) {
  set_string = callback;
  init_calls++;
}

int64_t tv_init_calls(void) { return init_calls; }

int64_t tv_add3(int64_t a, int64_t b, int64_t c) { return (int32_t)a + (int32_t)b + (int32_t)c; }

int64_t tv_sum15(int64_t a1, int64_t a2, int64_t a3, int64_t a4, int64_t a5, int64_t a6, int64_t a7,
                 int64_t a8, int64_t a9, int64_t a10, int64_t a11, int64_t a12, int64_t a13, int64_t a14,
                 int64_t a15) {
  return a1 + a2 * 2 + a3 * 3 + a4 * 4 + a5 * 5 + a6 * 6 + a7 * 7 + a8 * 8 + a9 * 9 + a10 * 10 + a11 * 11 +
         a12 * 12 + a13 * 13 + a14 * 14 + a15 * 15;
}

int64_t tv_wide(void) { return ((int64_t)1 << 32) + 5; }

/* INTEGER by reference: adds 1 to the caller's variable. */
int64_t tv_bump(int32_t *p) { return ++*p; }

/* REAL by reference: the whole part of the 16-byte REAL. */
int64_t tv_real_whole(const int64_t *real) { return real[0]; }

/* STRING by reference: a C string of the text; 1 when a NUL ends it right
   after the given length. Upper-cases it in place. */
int64_t tv_upcase(char *text, int64_t length) {
  if (!text) return -1;
  for (int64_t i = 0; i < length; ++i)
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = (char)(text[i] - 32);
  return text[length] == '\0' ? 1 : 0;
}

/* An empty argument arrives as a null pointer. */
int64_t tv_is_null(const void *p) { return p == 0 ? 1 : 0; }

/* STRING by descriptor: its length read from the descriptor. */
int64_t tv_desc_length(const struct descriptor_head *d) { return d->length; }

/* Sets the descriptor's text through the callback TarvexInit received. */
int64_t tv_set_text(void *descriptor) {
  if (!set_string) return 0;
  set_string(descriptor, "set by the library", 18);
  return 1;
}

const char *tv_greeting(void) { return "hello from the library"; }

const char *tv_no_text(void) { return 0; }
