/* The main program the Linux benchmarks pack: returns 0 at once, or with `wait` sleeps until it
 * is killed (the launcher's memory while it waits for its program). */
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "wait") == 0) for (;;) pause();
    return 0;
}
