/* Builds an insert through the shared library from plain C, as a foreign caller would. */
#include <stdio.h>
#include <string.h>

#include "orvella.h"

int main(void) {
    float left[256], right[256];
    for (int i = 0; i < 256; ++i) left[i] = right[i] = (float)i / 256.0f;
    /* The 256-frame call below exceeds the 128 frames given here, yet must succeed and leave the
       samples unchanged. */
    OvInsert *insert = ov_insert_new("tuner", 128, 48000.0);
    if (insert == NULL) { fprintf(stderr, "ov_insert_new failed: %s\n", ov_last_error()); return 1; }
    if (ov_insert_process(insert, left, right, 256) != 0) return 2;
    if (left[255] != 255.0f / 256.0f) return 3;
    if (ov_insert_set_param(insert, "gain", 1.0) != -6) return 4;
    ov_insert_free(insert);
    /* A failed creation returns NULL and leaves its reason in ov_last_error, which the next check
       compares. */
    if (ov_insert_new("no-such-kind", 128, 48000.0) != NULL) return 5;
    if (strcmp(ov_last_error(), "\"no-such-kind\" is not an effect this engine runs") != 0) return 6;
    puts("c interface ok");
    return 0;
}
