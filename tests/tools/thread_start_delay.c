// LD_PRELOAD shim: every new thread sleeps before it runs its start routine (1 s, or the milliseconds in
// DEDAR_THREAD_START_DELAY_MS). Work that a program hands to a thread it never waits for then runs late,
// often during or after the program's exit, which makes such races show up on every run.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>

typedef int (*CreateFunction)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

struct DelayedStart {
    void* (*routine)(void*);
    void* argument;
};

static long delayMilliseconds(void) {
    const char* text = getenv("DEDAR_THREAD_START_DELAY_MS");
    return text != NULL ? strtol(text, NULL, 10) : 1000;
}

static void* startLate(void* opaque) {
    struct DelayedStart start = *(struct DelayedStart*)opaque;
    free(opaque);
    const long ms = delayMilliseconds();
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0) {
    }
    return start.routine(start.argument);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                   void* argument) {
    static CreateFunction realCreate = NULL;
    if (realCreate == NULL) realCreate = (CreateFunction)dlsym(RTLD_NEXT, "pthread_create");
    struct DelayedStart* start = malloc(sizeof *start);
    if (start == NULL) return realCreate(thread, attributes, routine, argument);
    start->routine = routine;
    start->argument = argument;
    const int result = realCreate(thread, attributes, startLate, start);
    if (result != 0) free(start);
    return result;
}
