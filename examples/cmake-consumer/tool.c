/* A program of the consumer's, packed as it is (MAIN_PROGRAM): it knows nothing of the launcher,
   opens its data file by a relative path, as a program started from its own folder does
   (START_IN_APP), and returns the number given as its first argument. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    char line[256] = "<missing>";
    FILE* file = fopen("data\\message.txt", "r");
    if (file != NULL) {
        if (fgets(line, sizeof line, file) == NULL) line[0] = 0;
        fclose(file);
    }
    line[strcspn(line, "\r\n")] = 0;
    printf("tool: %s\n", line);
    return argc > 1 ? atoi(argv[1]) : 0;
}
