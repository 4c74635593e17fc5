/* A tiny application of the installed library. */
#include <chronolib.h>
#include <stdio.h>

int main(void) {
    printf("%s\n", TDC_perror(TDC_NotInitialized));
    return 0;
}
