// Preloaded into the helper to stand for plugin code that prints to standard output. Serve
// set-up reads the parent process id once, after it has moved standard output aside, so the
// noise is made from there: through write(2) on descriptor 1 and through buffered stdio.
// With ORVELLA_NOISE_CHILD set it also starts a long-lived child process, as a plugin might,
// and names it on standard error, to show that the child does not hold the protocol pipe.
// With ORVELLA_NOISE_CRASH_AT_EXIT set, its static destructor crashes, like a plugin library
// whose teardown does not survive running at process exit.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

extern char** environ;

__attribute__((destructor)) static void crash_at_exit(void) {
    if (getenv("ORVELLA_NOISE_CRASH_AT_EXIT")) abort();
}

pid_t getppid(void) {
    static const char raw[] = "plugin noise through write\n";
    (void)!write(1, raw, sizeof raw - 1);
    printf("plugin noise through stdio\n");
    fflush(stdout);

    if (getenv("ORVELLA_NOISE_CHILD")) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char* argv[] = {"sleep", "60", NULL};
        pid_t child = -1;
        if (posix_spawn(&child, "/bin/sleep", &actions, NULL, argv, environ) == 0)
            fprintf(stderr, "noise child %d\n", (int)child);
        posix_spawn_file_actions_destroy(&actions);
    }

    pid_t (*real_getppid)(void) = NULL;
    *(void**)&real_getppid = dlsym(RTLD_NEXT, "getppid");
    return real_getppid ? real_getppid() : 0;
}
