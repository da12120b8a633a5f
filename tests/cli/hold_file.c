/* Holds a file open as another Windows program would (an editor, a viewer):
 * opened with no sharing, so that nothing may replace or delete it, until a
 * line (or the end) arrives on standard input. Says "held" once it is. */
#include <stdio.h>
#include <windows.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fputs("usage: tarvik_hold_file PATH\n", stderr);
        return 2;
    }
    HANDLE file = CreateFileA(argv[1], GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "tarvik_hold_file: cannot open %s (%lu)\n", argv[1], GetLastError());
        return 1;
    }
    puts("held");
    fflush(stdout);
    char line[16];
    (void)fgets(line, sizeof line, stdin);
    CloseHandle(file);
    return 0;
}
