/* A C program as a user writes it against the installed library: builds an insert, processes a
 * block, sets a parameter, and reads the message of a failed construction. Exit 0 when every
 * call answers as the header says. */
#include <orvella.h>

#include <stdio.h>
#include <string.h>

int main(void) {
    OvInsert *insert = ov_insert_new("tape-machine", 256, 48000.0);
    if (insert == NULL) {
        fprintf(stderr, "ov_insert_new failed: %s\n", ov_last_error());
        return 1;
    }
    float left[256], right[256];
    for (int i = 0; i < 256; ++i) left[i] = right[i] = (float)(i % 32) / 32.0f - 0.5f;
    const int processed = ov_insert_process(insert, left, right, 256);
    const int taken = ov_insert_set_param(insert, "mix", 0.5);
    const int refused = ov_insert_set_param(insert, "no-such-key", 0.5);
    ov_insert_free(insert);

    const int unknown_is_null = ov_insert_new("no-such-kind", 256, 48000.0) == NULL;
    const char *message = ov_last_error();
    const int message_ok = strcmp(message, "\"no-such-kind\" is not an effect this engine runs") == 0;

    printf("process %d, set mix %d, set unknown key %d, unknown kind: %s\n", processed, taken, refused, message);
    return processed == 0 && taken == 0 && refused == -6 && unknown_is_null && message_ok ? 0 : 1;
}
